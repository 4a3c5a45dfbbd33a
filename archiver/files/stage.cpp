#include "archiver/files/stage.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "archiver/files/pending_file.h"

namespace {

// Names read from a folder at a time: removing and moving names while the
// folder is read is left to a fresh reading.
constexpr std::size_t kNamesAtOnce = 1024;
// Names tried for the stage before giving up.
constexpr int kAttempts = 100;
constexpr char kSuffix[] = ".stage";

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

// ".qh-PID-N.stage".
bool IsStageName(std::string_view name) {
  constexpr std::string_view kPrefix = ".qh-";
  std::string_view suffix = kSuffix;
  if (name.size() <= kPrefix.size() + suffix.size() ||
      name.substr(0, kPrefix.size()) != kPrefix ||
      name.substr(name.size() - suffix.size()) != suffix)
    return false;
  std::string_view middle = name.substr(
      kPrefix.size(), name.size() - kPrefix.size() - suffix.size());
  std::size_t dash = middle.find('-');
  auto digits = [](std::string_view part) {
    return !part.empty() &&
           part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return dash != std::string_view::npos && digits(middle.substr(0, dash)) &&
         digits(middle.substr(dash + 1));
}

// The stages in root that no live run holds: the lock is free, and the
// name is still the folder locked.
void RemoveStaleStages(int root) {
  int fd = openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    if (fd >= 0)
      close(fd);
    return;
  }
  std::vector<std::string> stale;
  while (dirent* item = readdir(dir)) {
    if (!IsStageName(item->d_name))
      continue;
    int stage = openat(root, item->d_name,
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat held, now;
    if (stage >= 0 && flock(stage, LOCK_EX | LOCK_NB) == 0 &&
        fstat(stage, &held) == 0 &&
        fstatat(root, item->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == held.st_dev && now.st_ino == held.st_ino)
      stale.push_back(item->d_name);
    if (stage >= 0)
      close(stage);
  }
  closedir(dir);
  for (const std::string& name : stale)
    RemoveTree(root, name);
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
  RemoveStaleStages(root);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    name_ = TemporaryName(kSuffix);
    if (mkdirat(root, name_.c_str(), 0700) == 0) {
      // Locked just after it appears: a cleaner that comes in between
      // removes it, and this run then fails to write there, harmlessly.
      fd_ = openat(root, name_.c_str(),
                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0)
        return Result::kSuccess;
      Close();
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
