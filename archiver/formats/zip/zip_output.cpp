/*
 * Keeps the tail of the output in memory: buffer_ belongs at file offset start_, and Flush writes
 * it there and moves start_ on. Patch and MoveBack therefore tell apart places already in the file
 * from those still buffered. Since a move back can leave old bytes beyond the new end, end_
 * records the farthest end for Finish to cut down from.
 */
#include "archiver/formats/zip/zip_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archiver/files/fd_io.h"

namespace {

constexpr std::size_t kBufferSize = 1 << 20;
// Copies of at least this much go through the kernel, past the buffer.
constexpr std::uint64_t kLargeCopy = 1 << 20;

}  // namespace

ZipOutput::ZipOutput(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }

bool ZipOutput::Fail() {
  // A failure that left errno at 0 becomes EIO, because errno_ being 0 means that nothing failed.
  if (errno_ == 0)
    errno_ = errno != 0 ? errno : EIO;
  buffer_.clear();
  return false;
}

bool ZipOutput::Flush() {
  if (buffer_.empty() || Failed())
    return !Failed();
  if (!PwriteFully(fd_, buffer_.data(), buffer_.size(), start_))
    return Fail();
  start_ += buffer_.size();
  end_ = std::max(end_, start_);
  buffer_.clear();
  return true;
}

void ZipOutput::Write(const void* data, std::size_t size) {
  if (Failed())
    return;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    std::size_t room = kBufferSize - buffer_.size();
    if (room == 0) {
      if (!Flush())
        return;
      room = kBufferSize;
    }
    std::size_t count = std::min(room, size);
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    bytes += count;
    size -= count;
  }
}

void ZipOutput::Patch(std::uint64_t at, std::string_view bytes) {
  if (Failed())
    return;
  // Splits the bytes at start_. With start_ 1000, 30 bytes at 990 put 10 into the file and 20 at
  // the front of the buffer. The range must lie before Position(); nothing here checks it.
  std::size_t before = static_cast<std::size_t>(
      std::min<std::uint64_t>(bytes.size(), at < start_ ? start_ - at : 0));
  if (before > 0 && !PwriteFully(fd_, bytes.data(), before, at)) {
    Fail();
    return;
  }
  if (before < bytes.size())
    std::memcpy(buffer_.data() + (at + before - start_), bytes.data() + before,
                bytes.size() - before);
}

void ZipOutput::MoveBack(std::uint64_t to) {
  if (Failed())
    return;
  if (to >= start_) {
    buffer_.resize(static_cast<std::size_t>(to - start_));
    return;
  }
  end_ = std::max(end_, Position());
  buffer_.clear();
  start_ = to;
}

bool ZipOutput::Copy(int from, std::uint64_t offset, std::uint64_t size) {
  if (Failed())
    return true;
  if (size >= kLargeCopy) {
    // Write errors return true, since false blames the source; the caller learns of them from
    // Failed() or Finish.
    if (!Flush())
      return true;
    // PwriteFully leaves the descriptor's own offset alone, but CopyFully is given no position to
    // write at.
    if (lseek(fd_, static_cast<off_t>(start_), SEEK_SET) < 0) {
      Fail();
      return true;
    }
    CopyEnd end = CopyFully(from, offset, size, fd_);
    if (end == CopyEnd::kWriteError) {
      Fail();
      return true;
    }
    if (end != CopyEnd::kDone)
      return false;
    start_ += size;
    end_ = std::max(end_, start_);
    return true;
  }
  std::size_t at = buffer_.size();
  buffer_.resize(at + static_cast<std::size_t>(size));
  ssize_t got = PreadFully(from, buffer_.data() + at,
                           static_cast<std::size_t>(size), offset);
  if (got != static_cast<ssize_t>(size)) {
    buffer_.resize(at);
    return false;
  }
  // A small copy can carry the buffer past kBufferSize. Flushing at once keeps the subtraction in
  // Write from wrapping around.
  if (buffer_.size() >= kBufferSize)
    Flush();
  return true;
}

bool ZipOutput::Finish(std::string* error) {
  end_ = std::max(end_, Position());
  std::uint64_t size = Position();
  if (Flush() && end_ > size && ftruncate(fd_, static_cast<off_t>(size)) != 0)
    Fail();
  if (!Failed())
    return true;
  *error = std::string("cannot write the new archive: ") +
           std::strerror(errno_);
  return false;
}
