#include "archiver/files/temp_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::string RandomTag() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static unsigned counter = 0;
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != sizeof bytes) {
    unsigned value = static_cast<unsigned>(getpid()) * 7919u + ++counter;
    for (unsigned char& b : bytes)
      b = static_cast<unsigned char>(value >>= 3);
  }
  std::string tag;
  for (unsigned char b : bytes)
    tag += kLetters[b % (sizeof kLetters - 1)];
  return tag;
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = read(from, buffer, sizeof buffer);
    if (got == 0)
      return true;
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      *error = SystemError("cannot read", path);
      return false;
    }
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(to, buffer + done, got - done);
      if (put < 0 && errno == EINTR)
        continue;
      if (put < 0) {
        *error = SystemError("cannot write", path);
        return false;
      }
      done += put;
    }
  }
}

}  // namespace

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {
  other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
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
  // Cut so that the tag fits within a file name's 255 bytes.
  std::string stem = folder + "/" + BaseName(archive).substr(0, 200) + ".qh-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = stem + RandomTag() + ".tmp";
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      path_ = path;
      return true;
    }
    if (errno != EEXIST)
      break;
  }
  *error = SystemError("cannot make a temporary file in", folder);
  return false;
}

bool TempFile::Finish(std::string* error) {
  if (fsync(fd_) != 0) {
    *error = SystemError("cannot flush", path_);
    return false;
  }
  int fd = std::exchange(fd_, -1);
  if (close(fd) != 0) {
    *error = SystemError("cannot close", path_);
    return false;
  }
  return true;
}

bool TempFile::CommitOver(const std::string& target, mode_t mode,
                          std::string* error) {
  if (chmod(path_.c_str(), mode) != 0) {
    *error = SystemError("cannot set the mode of", path_);
    return false;
  }
  if (rename(path_.c_str(), target.c_str()) == 0) {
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
  bool copied = beside.Create(FolderOf(target), target, error) &&
                CopyAll(from, beside.fd(), error, beside.path()) &&
                beside.Finish(error);
  close(from);
  if (!copied || !beside.CommitOver(target, mode, error))
    return false;
  Discard();
  return true;
}
