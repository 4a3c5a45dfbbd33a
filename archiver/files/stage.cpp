#include "archiver/files/stage.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "archiver/files/pending_file.h"

namespace {

// Names read from a folder at a time: removing and moving names while the
// folder is read is left to a fresh reading.
constexpr std::size_t kNamesAtOnce = 1024;
// Names tried for the stage before giving up.
constexpr int kAttempts = 100;

// Up to kNamesAtOnce names in folder, "." and ".." left out.
std::vector<std::string> SomeNames(int folder) {
  std::vector<std::string> names;
  int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    if (fd >= 0)
      close(fd);
    return names;
  }
  while (names.size() < kNamesAtOnce) {
    dirent* entry = readdir(dir);
    if (entry == nullptr)
      break;
    std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(std::move(name));
  }
  closedir(dir);
  return names;
}

// Calls act on every name in folder, reading it afresh after each round,
// until it is empty or a round changes nothing.
template <typename Act>
void ForEachName(int folder, const Act& act) {
  for (;;) {
    std::vector<std::string> names = SomeNames(folder);
    bool changed = false;
    for (const std::string& name : names)
      changed = act(name) || changed;
    if (names.empty() || !changed)
      return;
  }
}

// Removes name in folder and, for a folder, all it holds; links are
// removed, never followed.
bool RemoveTree(int folder, const std::string& name) {
  if (unlinkat(folder, name.c_str(), 0) == 0)
    return true;
  if (errno != EISDIR)
    return false;
  int fd = openat(folder, name.c_str(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return false;
  ForEachName(fd, [fd](const std::string& inner) {
    return RemoveTree(fd, inner);
  });
  close(fd);
  return unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

Stage::~Stage() { Close(); }

void Stage::Close() {
  if (fd_ >= 0)
    close(fd_);
  fd_ = -1;
}

// Private to this run (0700), as the folders it makes while it fills them.
Result Stage::Create(int root, std::string* error) {
  root_ = root;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    name_ = TemporaryName();
    if (mkdirat(root, name_.c_str(), 0700) == 0) {
      fd_ = openat(root, name_.c_str(),
                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd_ >= 0)
        return Result::kSuccess;
      unlinkat(root, name_.c_str(), AT_REMOVEDIR);
      break;
    }
    if (errno != EEXIST)
      break;
  }
  *error = "cannot create a folder to extract into: " +
           std::string(std::strerror(errno));
  return Result::kWriteError;
}

bool Stage::Takes(const std::string& name) const {
  if (name == taken_)
    return true;
  struct stat info;
  if (fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
      fstatat(root_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
    return false;
  taken_ = name;
  return true;
}

Result Stage::Publish(std::string* error) {
  Result result = Result::kSuccess;
  ForEachName(fd_, [&](const std::string& name) {
    if (renameat2(fd_, name.c_str(), root_, name.c_str(),
                  RENAME_NOREPLACE) == 0)
      return true;
    if (result == Result::kSuccess) {
      *error = "cannot move " + name + " into place: " + std::strerror(errno);
      result = Result::kWriteError;
    }
    return RemoveTree(fd_, name);
  });
  Close();
  unlinkat(root_, name_.c_str(), AT_REMOVEDIR);
  return result;
}

void Stage::Discard() {
  Close();
  RemoveTree(root_, name_);
}
