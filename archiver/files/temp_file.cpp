/*
 * Builds a file under a temporary name and renames it over its target, with an flock to tell live
 * files from abandoned ones. Callers go through Create, write to fd(), then call Finish and
 * CommitOver; Finish has to come first, because CommitOver flushes the folder but not this file's
 * data. A non-empty path_ means that there is a name to remove, so Discard, which the destructor
 * runs, deletes the file until a commit clears path_. RemoveStaleTempFiles relies on the same
 * prefix, tag length and suffix as Create, so a change to the name's form has to reach both.
 */
#include "archiver/files/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "archiver/files/fd_io.h"

namespace {

constexpr std::size_t kTagLength = 6;
constexpr std::string_view kSuffix = ".tmp";

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::string RandomTag() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static unsigned counter = 0;
  unsigned char bytes[kTagLength] = {};
  // Early after boot getrandom may have nothing ready; rather than wait, the process id and a
  // counter supply the bytes.
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != sizeof bytes) {
    unsigned value = static_cast<unsigned>(getpid()) * 7919u + ++counter;
    for (unsigned char& b : bytes)
      b = static_cast<unsigned char>(value >>= 3);
  }
  std::string tag;
  // Leaving out the terminating null makes 62 letters: byte 200 gives index 14, an 'O'.
  for (unsigned char b : bytes)
    tag += kLetters[b % (sizeof kLetters - 1)];
  return tag;
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What every temporary name of archive starts with, cut so that the tag
// fits within a file name's 255 bytes.
std::string TempPrefix(const std::string& archive) {
  // At most 200 + 4 bytes here and 6 + 4 more for tag and suffix, 214 in all. Archives whose names
  // agree in their first 200 bytes share a prefix.
  return BaseName(archive).substr(0, 200) + ".qh-";
}

bool IsTempName(std::string_view name, const std::string& prefix) {
  // The length is tested first, which keeps the substr calls in range. With the prefix "a.zip.qh-"
  // only names of 9 + 6 + 4 = 19 bytes pass; the letters of the tag are not looked at.
  return name.size() == prefix.size() + kTagLength + kSuffix.size() &&
         name.substr(0, prefix.size()) == prefix &&
         name.substr(name.size() - kSuffix.size()) == kSuffix;
}

// An unnamed file in folder, locked, to be given its name once locked; -1
// where the file system has no unnamed files.
int OpenLockedUnnamed(const std::string& folder) {
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // The lock belongs to the open file, so it is still held when the file gets its name.
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Names the unnamed file fd as path: 0, or the errno of the failure.
int NameUnnamed(int fd, const std::string& path) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  // linkat fails with EEXIST rather than replace a name, which lets Create try another tag.
  return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(),
                AT_SYMLINK_FOLLOW) == 0
             ? 0
             : errno;
}

bool SyncFolder(const std::string& folder, std::string* error) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = SystemError("cannot open folder", folder);
    return false;
  }
  bool synced = fsync(fd) == 0;
  if (!synced)
    *error = SystemError("cannot flush folder", folder);
  close(fd);
  return synced;
}

bool CopyAll(int from, int to, std::string* error, const std::string& path) {
  switch (CopyFully(from, 0, kToTheEnd, to)) {
    case CopyEnd::kDone:
    case CopyEnd::kShort: return true;
    case CopyEnd::kReadError: *error = SystemError("cannot read", path); break;
    case CopyEnd::kWriteError: *error = SystemError("cannot write", path); break;
  }
  return false;
}

}  // namespace

// "a.zip" gives ".", "/a.zip" gives "/" and "x/y/a.zip" gives "x/y".
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {
  // A moved-from string may still hold text, and the other object would then unlink the file it
  // gave away.
  other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  // Without this test, assigning a file to itself would delete it in Discard.
  if (this != &other) {
    Discard();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

TempFile::~TempFile() { Discard(); }

void TempFile::Discard() {
  if (fd_ >= 0)
    close(fd_);
  if (!path_.empty())
    unlink(path_.c_str());
  fd_ = -1;
  path_.clear();
}

bool TempFile::Create(const std::string& folder, const std::string& archive,
                      std::string* error) {
  Discard();
  std::string stem = folder + "/" + TempPrefix(archive);
  int unnamed = OpenLockedUnnamed(folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = stem + RandomTag() + std::string(kSuffix);
    int failure = 0;
    if (unnamed >= 0) {
      failure = NameUnnamed(unnamed, path);
      if (failure == 0)
        std::swap(fd_, unnamed);
    } else {
      // Locked just after it appears: a cleaner that comes in between
      // removes it, and this writer then fails its commit, harmlessly.
      fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      failure = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    }
    if (fd_ >= 0) {
      path_ = path;
      return true;
    }
    // A taken name is worth another tag. Another failure gives up the unnamed file and goes on by
    // plain open, or ends the loop if that was already in use.
    if (failure == EEXIST)
      continue;
    if (unnamed < 0)
      break;
    close(unnamed);  // no /proc, or links refused: name it the plain way
    unnamed = -1;
  }
  if (unnamed >= 0)
    close(unnamed);
  *error = SystemError("cannot make a temporary file in", folder);
  return false;
}

bool TempFile::Finish(std::string* error) {
  if (fsync(fd_) != 0) {
    *error = SystemError("cannot flush", path_);
    return false;
  }
  return true;
}

bool TempFile::CommitOver(const std::string& target, mode_t mode,
                          std::string* error) {
  // Done before the rename, so that target does not show up with the private mode 0600.
  if (chmod(path_.c_str(), mode) != 0) {
    *error = SystemError("cannot set the mode of", path_);
    return false;
  }
  if (rename(path_.c_str(), target.c_str()) == 0) {
    // Cleared before the folder is flushed: even if that fails, target is in place and no
    // temporary name is left to remove.
    path_.clear();
    return SyncFolder(FolderOf(target), error);
  }
  if (errno != EXDEV) {
    *error = SystemError("cannot rename the temporary file over", target);
    return false;
  }
  // Another file system: a second temporary file beside the target.
  TempFile beside;
  int from = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) {
    *error = SystemError("cannot reopen", path_);
    return false;
  }
  // The copy goes through the same steps, but in target's own folder, where a rename need not
  // cross file systems. If one of them fails, beside removes its copy as it goes out of scope.
  bool copied = beside.Create(FolderOf(target), target, error) &&
                CopyAll(from, beside.fd(), error, beside.path()) &&
                beside.Finish(error);
  close(from);
  if (!copied || !beside.CommitOver(target, mode, error))
    return false;
  Discard();
  return true;
}

void RemoveStaleTempFiles(const std::string& folder,
                          const std::string& archive) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr)
    return;
  std::string prefix = TempPrefix(archive);
  while (dirent* item = readdir(dir)) {
    if (!IsTempName(item->d_name, prefix))
      continue;
    // O_NONBLOCK keeps a fifo of that name from hanging the open. The lock taken below conflicts
    // with one held through any other open of the file, so a live TempFile of this same process is
    // spared too.
    int fd = openat(dirfd(dir), item->d_name,
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat held, now;
    // A live writer holds its lock; the name must still be the file locked.
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
        fstatat(dirfd(dir), item->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == held.st_dev && now.st_ino == held.st_ino)
      unlinkat(dirfd(dir), item->d_name, 0);
    if (fd >= 0)
      close(fd);
  }
  closedir(dir);
}
