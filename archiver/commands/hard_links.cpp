/*
 * Tracks the names that one extraction wrote and the hard links that share a file, and makes,
 * moves or removes those links on disk. Target turns a stored link target into the path in use
 * now, and Link joins a new name to it, which needs an earlier Placed for that target. When data
 * comes late, Relink moves the group over to the name that holds it; if that data failed,
 * DropEmpty clears away the empty names. The maps share the text from Key as their key.
 */
#include "archiver/commands/hard_links.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archiver/files/pending_file.h"

namespace {

// Each part gets a closing slash, so {"a", "b"} gives "a/b/" while {"ab"} gives "ab/": as long as
// no part holds a slash, different paths have different keys.
std::string Key(const PathParts& parts) {
  std::string key;
  for (const std::string& part : parts)
    key += part + '/';
  return key;
}

std::string Shown(const PathParts& parts) {
  std::string key = Key(parts);
  key.pop_back();
  return key;
}

// "absolute path" reads "its link target is an absolute path".
std::string AboutTarget(const std::string& reason) {
  bool vowel = !reason.empty() &&
               std::strchr("aeiou", reason[0]) != nullptr;
  return std::string("its link target is ") + (vowel ? "an " : "a ") + reason;
}

// Reads errno, so it has to come right after the failed call, before another call can change it.
Result SystemFailure(const std::string& what, std::string* error) {
  *error = what + ": " + std::strerror(errno);
  return Result::kWriteError;
}

// The descriptor of a folder, closed when the scope ends.
struct Folder {
  int fd = -1;
  ~Folder() {
    if (fd >= 0)
      close(fd);
  }
};

}  // namespace

bool HoldsGroupData(const Entry& entry) {
  return entry.type == EntryType::kHardlink && entry.size > 0;
}

Result HardLinks::Target(const std::string& stored, PathParts* target,
                         std::string* error) const {
  std::string reason;
  if (!SafeParts(stored, target, &reason)) {
    *error = AboutTarget(reason);
    return Result::kUnsafe;
  }
  // With flat_ only the last part counts, {"a", "b"} becoming {"b"}. This comes before Resolve,
  // which looks the shortened path up by its key.
  if (flat_)
    *target = {target->back()};
  *target = Resolve(*target);
  return Result::kSuccess;
}

PathParts HardLinks::Resolve(const PathParts& target) const {
  auto found = placed_.find(Key(target));
  return found != placed_.end() ? found->second : target;
}

void HardLinks::Placed(const PathParts& stored, const PathParts& placed) {
  placed_[Key(stored)] = placed;
  written_.insert(Key(placed));
}

void HardLinks::Removed(const PathParts& placed) {
  written_.erase(Key(placed));
}

// placed_ keeps its entry after Removed, so written_ has to be asked as well. placed is left
// untouched when the answer is false.
bool HardLinks::Wrote(const PathParts& stored, PathParts* placed) const {
  auto found = placed_.find(Key(stored));
  if (found == placed_.end() || written_.count(Key(found->second)) == 0)
    return false;
  *placed = found->second;
  return true;
}

Result HardLinks::Link(const PathParts& target, const PathParts& link,
                       int folder, const std::string& temp,
                       std::string* error) {
  if (written_.count(Key(target)) == 0) {
    *error = "its link target " + Shown(target) + " was not extracted";
    return Result::kSkipped;
  }
  Folder target_folder;
  Result result = output_.OpenFolder(target, target.size() - 1, false,
                                     &target_folder.fd, error);
  if (result == Result::kSuccess)
    result = CheckSymbolicTarget(target_folder.fd, target.back(), link, error);
  if (result != Result::kSuccess)
    return result;
  // Flag 0 keeps linkat from following a symbolic link at target: the new name joins the link
  // itself, which is what CheckSymbolicTarget has just judged.
  if (linkat(target_folder.fd, target.back().c_str(), folder, temp.c_str(),
             0) != 0)
    return SystemFailure("cannot link to " + Shown(target), error);
  groups_[Key(target)].push_back(link);
  return Result::kSuccess;
}

// A hard link to a symbolic link is a symbolic link at the new place.
Result HardLinks::CheckSymbolicTarget(int folder, const std::string& name,
                                      const PathParts& link,
                                      std::string* error) const {
  struct stat info;
  if (!Lookup(folder, name, &info) || !S_ISLNK(info.st_mode))
    return Result::kSuccess;
  // One byte more than the reported length: a text that fills the whole buffer may have been cut
  // short, and is refused below instead of being judged by its first part.
  std::string text(static_cast<std::size_t>(info.st_size) + 1, '\0');
  ssize_t length = readlinkat(folder, name.c_str(), text.data(), text.size());
  if (length < 0 || static_cast<std::size_t>(length) >= text.size())
    return SystemFailure("cannot read the link " + name, error);
  text.resize(static_cast<std::size_t>(length));
  std::string reason;
  if (SafeLinkTarget(link, text, &reason))
    return Result::kSuccess;
  *error = "hard link to a symbolic link: here it would be a " + reason;
  return Result::kUnsafe;
}

// With a written, b linked to it and c bringing the data, first a and then b become links to c,
// and the group grows from {b} to {b, c}. The first failure ends the round and leaves c out of the
// group. If a was not written, nothing is replaced and c is only added.
Result HardLinks::Relink(const PathParts& target, const PathParts& placed,
                         std::string* error) {
  waiting_.erase(Key(target));
  std::vector<PathParts>& group = groups_[Key(target)];
  if (written_.count(Key(target)) > 0) {
    Result result = Replace(placed, target, error);
    for (std::size_t i = 0; i < group.size() && result == Result::kSuccess;
         ++i)
      result = Replace(placed, group[i], error);
    if (result != Result::kSuccess)
      return result;
  }
  group.push_back(placed);
  return Result::kSuccess;
}

// name, a regular file this run wrote, becomes a link to from.
Result HardLinks::Replace(const PathParts& from, const PathParts& name,
                          std::string* error) {
  if (from == name)
    return Result::kSuccess;
  Folder from_folder, name_folder;
  Result result = output_.OpenFolder(from, from.size() - 1, false,
                                     &from_folder.fd, error);
  if (result == Result::kSuccess)
    result = output_.OpenFolder(name, name.size() - 1, false,
                                &name_folder.fd, error);
  if (result != Result::kSuccess)
    return result;
  struct stat info;
  if (!Lookup(name_folder.fd, name.back(), &info) || !S_ISREG(info.st_mode))
    return Result::kSuccess;
  std::string temp = TemporaryName();
  // linkat does not overwrite an existing name, so the link gets a temporary name in the same
  // folder, and renameat then puts it over the old file in one step.
  if (linkat(from_folder.fd, from.back().c_str(), name_folder.fd, temp.c_str(),
             0) != 0)
    return SystemFailure("cannot link " + Shown(name), error);
  if (renameat(name_folder.fd, temp.c_str(), name_folder.fd,
               name.back().c_str()) != 0) {
    // The message is built before unlinkat, which may change errno.
    Result failed = SystemFailure("cannot link " + Shown(name), error);
    unlinkat(name_folder.fd, temp.c_str(), 0);
    return failed;
  }
  return Result::kSuccess;
}

void HardLinks::AwaitsData(const PathParts& placed) {
  waiting_[Key(placed)] = placed;
}

std::vector<PathParts> HardLinks::Waiting() const {
  std::vector<PathParts> targets;
  for (const auto& [key, target] : waiting_)
    targets.push_back(target);
  return targets;
}

std::vector<PathParts> HardLinks::DropEmpty(const PathParts& target) {
  waiting_.erase(Key(target));
  std::vector<PathParts> names;
  if (written_.count(Key(target)) > 0)
    names.push_back(target);
  auto group = groups_.find(Key(target));
  if (group != groups_.end()) {
    names.insert(names.end(), group->second.begin(), group->second.end());
    groups_.erase(group);
  }
  std::vector<PathParts> removed;
  for (const PathParts& name : names)
    if (RemoveEmpty(name)) {
      written_.erase(Key(name));
      removed.push_back(name);
    }
  return removed;
}

// The tests stop at the first that fails, and their order matters: Lookup needs the open folder,
// and info must be filled before its type and size are read. A name that holds data by now stays.
bool HardLinks::RemoveEmpty(const PathParts& name) {
  Folder folder;
  std::string error;
  struct stat info;
  return output_.OpenFolder(name, name.size() - 1, false, &folder.fd,
                            &error) == Result::kSuccess &&
         Lookup(folder.fd, name.back(), &info) && S_ISREG(info.st_mode) &&
         info.st_size == 0 && unlinkat(folder.fd, name.back().c_str(), 0) == 0;
}
