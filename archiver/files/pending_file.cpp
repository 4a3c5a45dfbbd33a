/*
 * Keeps a file out of sight until it is whole. Create opens it in the folder, unnamed where /proc
 * and the file system allow it and under a temporary name otherwise; Write fills it by offset, and
 * Commit settles size and times before Name closes it and gives it its final name. unnamed_ and
 * temp_name_ record which form the file has, so that Abandon, run by the destructor, knows whether
 * there is a name to remove. The folder descriptor is borrowed and has to stay open as long as the
 * object lives.
 */
#include "archiver/files/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "archiver/files/fd_io.h"

namespace {

Result WriteFailure(const std::string& what, std::string* error) {
  *error = what + ": " + std::strerror(errno);
  return Result::kWriteError;
}

// Where an unnamed file is linked from. Without /proc (a bare chroot),
// files get temporary names.
std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool ProcServes() {
  static const bool serves = access("/proc/self/fd", X_OK) == 0;
  return serves;
}

// The file systems that refuse O_TMPFILE say so with one of these.
bool Refused(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace

// The counter is atomic, so two threads never draw the same number; process 42 starts with
// ".qh-42-0.part".
std::string TemporaryName(const char* suffix) {
  static std::atomic<unsigned> counter{0};
  static const std::string prefix = ".qh-" + std::to_string(getpid()) + "-";
  return prefix + std::to_string(counter++) + suffix;
}

PendingFile::~PendingFile() { Abandon(); }

Result PendingFile::Create(int folder, unsigned mode, std::string* error) {
  folder_ = folder;
  if (ProcServes()) {
    fd_ = openat(folder, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, mode & 0777);
    unnamed_ = fd_ >= 0;
    // Only a refusal of O_TMPFILE falls through to a temporary name; an error such as a full disk
    // ends the attempt here.
    if (fd_ < 0 && !Refused(errno))
      return WriteFailure("cannot create a file", error);
  }
  if (unnamed_)
    return Result::kSuccess;
  temp_name_ = TemporaryName();
  fd_ = openat(folder, temp_name_.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
               mode & 0777);
  if (fd_ < 0) {
    // The name was not made by this object: kept, it would have Abandon remove a file that belongs
    // to someone else.
    temp_name_.clear();
    return WriteFailure("cannot create a file", error);
  }
  return Result::kSuccess;
}

bool PendingFile::Write(std::int64_t offset, const void* data,
                        std::size_t size) {
  if (!PwriteFully(fd_, data, size, static_cast<std::uint64_t>(offset)))
    return false;
  // Writes may come in any order: 50 bytes at 200 and then 100 at 0 leave end_ at 250.
  end_ = std::max(end_, offset + static_cast<std::int64_t>(size));
  return true;
}

// A negative size means unknown and leaves the length as written. With data ending at 4096 and a
// size of 10000, ftruncate adds the last 5904 bytes as zeros. The times come after it, since a
// change of length would move the modification time.
Result PendingFile::Commit(const std::string& name, std::int64_t size,
                           bool has_time, std::time_t mtime, long mtime_ns,
                           std::string* error) {
  timespec times[2] = {{mtime, mtime_ns}, {mtime, mtime_ns}};
  // A hole at the end is written as the size.
  if ((size >= 0 && size != end_ && ftruncate(fd_, size) != 0) ||
      (has_time && futimens(fd_, times) != 0))
    return WriteFailure("cannot finish " + name, error);
  return Name(name, error);
}

// Linked in where the name is free; otherwise through a temporary name
// renamed over the one taken.
Result PendingFile::Name(const std::string& name, std::string* error) {
  if (unnamed_) {
    std::string from = ProcPath(fd_);
    if (linkat(AT_FDCWD, from.c_str(), folder_, name.c_str(),
               AT_SYMLINK_FOLLOW) == 0) {
      unnamed_ = false;
      int fd = fd_;
      fd_ = -1;
      if (close(fd) == 0)
        return Result::kSuccess;
      // The message is made before unlinkat, which may change errno.
      Result result = WriteFailure("cannot write " + name, error);
      unlinkat(folder_, name.c_str(), 0);
      return result;
    }
    if (errno != EEXIST)
      return WriteFailure("cannot write " + name, error);
    std::string temp = TemporaryName();
    if (linkat(AT_FDCWD, from.c_str(), folder_, temp.c_str(),
               AT_SYMLINK_FOLLOW) != 0)
      return WriteFailure("cannot write " + name, error);
    // Recorded once the link exists: from here on Abandon removes it if the close or the rename
    // fails.
    temp_name_ = temp;
    unnamed_ = false;
  }
  // Closed before the rename, so that a write error reported only by close leaves the file already
  // called name untouched.
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0 || renameat(folder_, temp_name_.c_str(), folder_,
                                 name.c_str()) != 0)
    return WriteFailure("cannot write " + name, error);
  temp_name_.clear();
  return Result::kSuccess;
}

void PendingFile::Abandon() {
  if (fd_ >= 0)
    close(fd_);
  fd_ = -1;
  if (!temp_name_.empty())
    unlinkat(folder_, temp_name_.c_str(), 0);
}
