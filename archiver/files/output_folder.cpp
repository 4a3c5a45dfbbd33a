/*
 * Walks stored paths folder by folder through descriptors, starting at the root or at the stage,
 * and records each folder on the way in FolderStates. Open comes first; Parent and OpenFolder then
 * serve the entries, with Parent remembering the last folder for runs of neighbouring files.
 * FinishFolders belongs after the last write, since a later one would move the times it sets.
 */
#include "archiver/files/output_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "archiver/files/fd_io.h"

namespace {

// Takes its message from errno, so nothing that may change errno can come between the failed call
// and this one.
Result WriteFailure(const std::string& what, std::string* error) {
  *error = what + ": " + std::strerror(errno);
  return Result::kWriteError;
}

// Creates the path's folders one by one, as mkdir -p does, noting those
// it made.
bool MakeFolders(const std::string& path, std::vector<std::string>* made) {
  // Runs one past the last character so that the full path is a prefix too: /out/a gives /out,
  // then /out/a. Starting at 1 skips the empty prefix before a leading slash.
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/')
      continue;
    std::string prefix = path.substr(0, at);
    if (mkdir(prefix.c_str(), 0777) == 0)
      made->push_back(prefix);
    else if (errno != EEXIST)
      return false;
  }
  return true;
}

}  // namespace

OutputFolder::~OutputFolder() {
  // parent_ is often just root_ itself, and closing the same number twice could close a descriptor
  // opened elsewhere in between.
  if (parent_ >= 0 && parent_ != root_)
    close(parent_);
  if (root_ >= 0)
    close(root_);
}

Result OutputFolder::Open(const std::string& path, std::string* error) {
  struct stat info;
  // Asked before MakeFolders, after which the folder exists either way. Fresh relies on the
  // answer.
  root_made_ = stat(path.c_str(), &info) != 0;
  if (!MakeFolders(path, &made_))
    return WriteFailure("cannot create output folder " + path, error);
  root_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_ < 0)
    return WriteFailure("cannot open output folder " + path, error);
  parent_ = root_;
  return Result::kSuccess;
}

Result OutputFolder::OpenFolder(const PathParts& parts, std::size_t count,
                                bool create, int* fd, std::string* error) {
  // A duplicate, because the loop closes current at each step and must not close the root's or the
  // stage's own descriptor. With count 0 the caller gets this duplicate.
  int current = dup(parts.empty() ? root_ : Top(parts[0]));
  std::string key;
  for (std::size_t i = 0; i < count && current >= 0; ++i) {
    const char* part = parts[i].c_str();
    bool made = create && mkdirat(current, part, kFillingMode) == 0;
    if (create && !made && errno != EEXIST) {
      close(current);
      return WriteFailure("cannot create folder " + parts[i], error);
    }
    int next = openat(current, part,
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Lookup and close may overwrite errno, and the message below needs the one from openat.
    int open_errno = errno;
    struct stat info;
    // The failed open alone does not tell a link from a plain file or a missing folder, so the
    // item itself is looked at.
    bool is_link = next < 0 && Lookup(current, part, &info) &&
                   S_ISLNK(info.st_mode);
    close(current);
    if (is_link) {
      *error = "path goes through the symbolic link " + parts[i];
      return Result::kUnsafe;
    }
    errno = open_errno;
    if (next < 0)
      return WriteFailure("cannot open folder " + parts[i], error);
    current = next;
    key += parts[i] + '/';
    Visited(parts, i + 1, made, current, key);
  }
  if (current < 0)
    return WriteFailure("cannot open output folder", error);
  *fd = current;
  return Result::kSuccess;
}

// Notes the state of a folder on its first visit, before anything is
// written into it.
void OutputFolder::Visited(const PathParts& parts, std::size_t count,
                           bool made, int fd, const std::string& key) {
  // Only the first visit counts: by a later one, this run's own writes may have changed the
  // folder's time.
  if (states_.Known(key))
    return;
  PathParts folder(parts.begin(), parts.begin() + count);
  struct stat info;
  if (made)
    states_.Made(key, folder);
  else if (fstat(fd, &info) == 0)
    states_.Found(key, folder, info);
}

void OutputFolder::StoredFolder(const PathParts& parts, int fd,
                                unsigned mode, bool has_mtime,
                                std::time_t mtime, long mtime_ns,
                                bool replace) {
  states_.Stored(parts, fd, mode, has_mtime, mtime, mtime_ns, replace);
}

void OutputFolder::FinishFolders() {
  for (const FolderStates::Final& final : states_.Finals()) {
    int fd = -1;
    std::string error;
    // Nothing is created at this stage; a folder that no longer opens is passed over and the rest
    // still get their modes and times.
    if (OpenFolder(final.parts, final.parts.size(), false, &fd, &error) !=
        Result::kSuccess)
      continue;
    if (final.set_mode)
      fchmod(fd, final.mode);
    timespec times[2] = {final.time, final.time};
    if (final.set_time)
      futimens(fd, times);
    close(fd);
  }
}

Result OutputFolder::Parent(const PathParts& parts, bool create, int* fd,
                            std::string* error) {
  if (parts.size() == 1) {
    *fd = Top(parts[0]);
    return Result::kSuccess;
  }
  PathParts wanted(parts.begin(), parts.end() - 1);
  if (wanted != parent_parts_) {
    // The cache goes back to the root before the new folder is opened, so a failure leaves no
    // closed descriptor in parent_. The empty parent_parts_ then matches no later request, as
    // wanted has at least one part here.
    if (parent_ != root_)
      close(parent_);
    parent_ = root_;
    parent_parts_.clear();
    int opened = -1;
    Result result = OpenFolder(parts, wanted.size(), create, &opened, error);
    if (result != Result::kSuccess)
      return result;
    parent_ = opened;
    parent_parts_ = std::move(wanted);
  }
  *fd = parent_;
  return Result::kSuccess;
}

bool OutputFolder::Fresh(const PathParts& parts) const {
  std::size_t depth = parts.size() - 1;
  if (states_.Known(FolderStates::Key(parts, parts.size())))
    return false;
  // At the top no record exists for the output folder itself, so a name is fresh if it is staged
  // or if the folder was missing before Open. Deeper down, a/b/c depends on whether this run made
  // a/b.
  if (depth == 0)
    return Stages(parts[0]) || root_made_;
  return states_.WasMade(FolderStates::Key(parts, depth));
}

// Staged names start in the stage, so everything below such a name is created and reopened there
// and not in the root.
int OutputFolder::Top(const std::string& top) const {
  return Stages(top) ? stage_.fd() : root_;
}

Result OutputFolder::StartStaging(std::string* error) {
  return stage_.Create(root_, error);
}

Result OutputFolder::Publish(std::string* error) {
  return stage_.Publish(error);
}

// The deepest first, each only if empty.
void OutputFolder::Discard() {
  stage_.Discard();
  for (auto made = made_.rbegin(); made != made_.rend(); ++made)
    rmdir(made->c_str());
  // Forgotten once tried, so a second call does not remove a folder that someone has made at the
  // same path since.
  made_.clear();
}

bool Lookup(int folder, const std::string& name, struct stat* info) {
  return fstatat(folder, name.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0;
}
