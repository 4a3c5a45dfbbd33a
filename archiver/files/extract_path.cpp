/*
 * Judges stored names and link targets by their text alone, without touching the disk. Each check
 * puts its reason in the caller's string and returns false through one helper, so a refusal reads
 * as a single return statement.
 */
#include "archiver/files/extract_path.h"

#include <cctype>

#include "archiver/language/path_parts.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The cast matters for bytes above 127, as in UTF-8 names: isalpha is undefined for a negative
// char.
bool HasDriveLetter(std::string_view path) {
  return path.size() >= 2 &&
         std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

bool Refuse(const char* why, std::string* reason) {
  *reason = why;
  return false;
}

}  // namespace

bool SafeParts(std::string_view stored, PathParts* parts,
               std::string* reason) {
  parts->clear();
  if (!stored.empty() && IsSeparator(stored[0]))
    return Refuse("absolute path", reason);
  if (HasDriveLetter(stored))
    return Refuse("path with a drive letter", reason);
  for (std::string_view part : SplitPath(stored)) {
    if (part == "..")
      return Refuse("path with a .. part", reason);
    parts->emplace_back(part);
  }
  if (parts->empty())
    return Refuse("empty name", reason);
  return true;
}

bool NamesOutputFolder(std::string_view stored) {
  return !stored.empty() && !IsSeparator(stored[0]) && SplitPath(stored).empty();
}

bool SafeLinkTarget(const PathParts& link, std::string_view target,
                    std::string* reason) {
  if (target.empty())
    return Refuse("link without a target", reason);
  if (IsSeparator(target[0]) || HasDriveLetter(target))
    return Refuse("link to an absolute path", reason);
  // For a link at a/b/l depth starts at 2, so ../../x passes and ../../../x is refused at the
  // third climb. The link needs at least one part, or the subtraction wraps around.
  std::size_t depth = link.size() - 1;
  bool named = false;
  for (std::string_view part : SplitPath(target)) {
    if (part != "..") {
      named = true;
    } else if (named) {
      return Refuse("link target with .. after a name", reason);
    } else if (depth == 0) {
      return Refuse("link pointing outside the output folder", reason);
    } else {
      --depth;
    }
  }
  return true;
}

std::string NumberedName(const std::string& name, int n) {
  std::size_t dot = name.rfind('.');
  // Only the last dot counts, so a.tar.gz gives a.tar_1.gz; a leading dot starts no extension, so
  // .bashrc gives .bashrc_1.
  if (dot == std::string::npos || dot == 0)
    dot = name.size();
  return name.substr(0, dot) + "_" + std::to_string(n) + name.substr(dot);
}
