#include "archiver/files/archive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "archiver/files/temp_file.h"

namespace {

bool WaitForLock(int fd) {
  while (flock(fd, LOCK_EX) != 0)
    if (errno != EINTR)
      return false;
  return true;
}

// Whether path still names what the locked descriptor holds: the file
// itself, or, for a folder locked on behalf of a missing archive, nothing.
bool StillNames(const std::string& path, const struct stat& held,
                bool missing) {
  struct stat now;
  if (stat(path.c_str(), &now) != 0)
    return missing && errno == ENOENT;
  return !missing && now.st_dev == held.st_dev && now.st_ino == held.st_ino;
}

}  // namespace

ArchiveLock::~ArchiveLock() {
  if (fd_ >= 0)
    close(fd_);
}

void ArchiveLock::Acquire(const std::string& path) {
  for (;;) {
    // O_NONBLOCK: a fifo in the archive's place must not hang the open.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    bool missing = fd < 0 && errno == ENOENT;
    if (missing)
      fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
      return;
    struct stat held;
    if (fstat(fd, &held) != 0 || (!missing && !S_ISREG(held.st_mode)) ||
        !WaitForLock(fd)) {
      close(fd);
      return;
    }
    if (StillNames(path, held, missing)) {
      fd_ = fd;
      return;
    }
    close(fd);  // replaced or made while we waited: lock what is there now
  }
}
