/*
 * Reads one file for storing while comparing it with the size and modification time held in item_.
 * Open checks them at the start; after that the file is read in sequence with Read, which counts
 * its bytes in read_, or by position with ReadAt, which leaves that count alone. Both repeat the
 * check on reaching the end, so a caller that stops earlier goes without the last one.
 */
#include "archiver/files/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archiver/files/fd_io.h"

bool SourceFile::Unchanged(std::string* error) const {
  struct stat info;
  if (fstat(fd_, &info) != 0) {
    *error = "cannot read " + item_.Path() + ": " + std::strerror(errno);
    return false;
  }
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
  std::int64_t mtime_ns =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
      info.st_mtim.tv_nsec;
  if (!S_ISREG(info.st_mode) || mtime_ns != item_.mtime_ns ||
      static_cast<std::uint64_t>(info.st_size) != item_.size) {
    *error = item_.Path() + " changed while it was being stored";
    return false;
  }
  return true;
}

bool SourceFile::Open(std::string* error) {
  Close();
  read_ = 0;
  std::string path = item_.Path();
  // O_NOFOLLOW makes the open fail if a link has taken the file's place.
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd_ < 0) {
    *error = errno == ENOENT ? path + " vanished before it was stored"
                             : "cannot open " + path + ": " +
                                   std::strerror(errno);
    return false;
  }
  return Unchanged(error);
}

ssize_t SourceFile::Read(void* buffer, std::size_t size, std::string* error) {
  ssize_t got = ReadFully(fd_, buffer, size);
  if (got < 0) {
    *error = "cannot read " + item_.Path() + ": " + std::strerror(errno);
    return -1;
  }
  read_ += static_cast<std::uint64_t>(got);
  // Found with 10 bytes, a file fails here once 12 have been read, or when it ends after 8.
  if (read_ > item_.size || (got == 0 && read_ != item_.size)) {
    *error = item_.Path() + " changed size while it was being stored";
    return -1;
  }
  if (got == 0 && !Unchanged(error))
    return -1;
  return got;
}

bool SourceFile::ReadAt(std::uint64_t offset, std::size_t size, char* buffer,
                        std::string* error) {
  ssize_t got = PreadFully(fd_, buffer, size, offset);
  if (got < 0) {
    *error = "cannot read " + item_.Path() + ": " + std::strerror(errno);
    return false;
  }
  if (static_cast<std::size_t>(got) < size) {
    *error = item_.Path() + " changed size while it was being stored";
    return false;
  }
  if (offset + size < item_.size)
    return true;
  // Found with 100 bytes, a file read for 40 at offset 60 gets here and is asked for byte 100:
  // getting one means that it grew.
  char extra;
  if (PreadFully(fd_, &extra, 1, offset + size) != 0) {
    *error = item_.Path() + " changed size while it was being stored";
    return false;
  }
  return Unchanged(error);
}

void SourceFile::Close() {
  if (fd_ >= 0)
    close(fd_);
  fd_ = -1;
}
