/*
 * Tests paths by their text alone, without looking at the disk, and says in words which rule is
 * broken. The checks for disk and network names serve paths on disk and names in the archive
 * alike.
 */
#include "archiver/language/name_rules.h"

#include <cctype>

#include "archiver/language/path_parts.h"
#include "archiver/language/wildcard.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool HasDiskName(std::string_view path) {
  // The cast matters: isalpha is undefined for negative char values.
  return path.size() >= 2 && path[1] == ':' &&
         std::isalpha(static_cast<unsigned char>(path[0]));
}

bool HasNetworkName(std::string_view path) {
  // "\\srv" and "/\srv" count, "//tmp" does not.
  return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
         (path[0] == '\\' || path[1] == '\\');
}

bool CheckPathOnDisk(std::string_view path, std::string* problem) {
  // The text lacks its subject, which the caller puts in front. For "\\srv\a" it quotes "\\srv".
  if (HasDiskName(path))
    *problem = "may not name a disk (" + std::string(path.substr(0, 2)) + ")";
  else if (HasNetworkName(path))
    *problem = "may not name a network folder (" +
               std::string(path.substr(0, path.find_first_of("/\\", 2))) +
               ")";
  else
    return true;
  *problem += "; write a path of this system";
  return false;
}

bool CheckNameToArchive(std::string_view name, std::string* problem) {
  if (HasDiskName(name)) {
    *problem = "a name may not hold a disk name: " + std::string(name);
    return false;
  }
  // One leading separator is enough, which covers network names too.
  if (!name.empty() && IsSeparator(name[0])) {
    *problem = "a name may not be a network name or start at the root: " +
               std::string(name);
    return false;
  }
  if (!name.empty() && IsSeparator(name.back())) {
    *problem = "a name may not end with a separator: " + std::string(name);
    return false;
  }
  std::vector<std::string_view> parts = SplitPath(name);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == "..") {
      *problem = "a name may not climb out with \"..\": " + std::string(name);
      return false;
    }
    if (i + 1 < parts.size() && HasWildcard(parts[i])) {
      *problem = "wildcards may stand in the last part of a name only: " +
                 std::string(name);
      return false;
    }
  }
  return true;
}
