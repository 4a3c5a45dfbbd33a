/*
 * Collects appended bytes in a vector until they would pass a limit, then moves them to a
 * temporary file, where later bytes follow. The descriptor tells which of the two holds the data:
 * negative means the vector. Append order is kept throughout, so a drain can read the file back
 * from offset 0.
 */
#include "archiver/formats/sevenzip/coders/spill_buffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "archiver/files/fd_io.h"

namespace sevenzip {

namespace {

constexpr std::size_t kInMemory = 4 << 20;

int OpenSpillFile(std::string* error) {
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder != nullptr && *folder ? folder : "/tmp") +
                     "/qh-7z-XXXXXX";
  int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot make a temporary file in " + path + ": " +
             std::strerror(errno);
    return -1;
  }
  // With its name gone the file lives only through fd, and its space is freed once that closes,
  // even if the process dies.
  unlink(path.c_str());
  return fd;
}

}  // namespace

SpillBuffer::SpillBuffer(SpillBuffer&& other) noexcept
    : memory_(std::move(other.memory_)), fd_(other.fd_), size_(other.size_) {
  // Otherwise both objects would close the same descriptor.
  other.fd_ = -1;
  other.size_ = 0;
}

SpillBuffer& SpillBuffer::operator=(SpillBuffer&& other) noexcept {
  if (this != &other) {
    Free();
    memory_ = std::move(other.memory_);
    fd_ = other.fd_;
    size_ = other.size_;
    other.fd_ = -1;
    other.size_ = 0;
  }
  return *this;
}

SpillBuffer::~SpillBuffer() { Free(); }

void SpillBuffer::Free() {
  // The swap releases the storage, which clear() would keep. size_ stays, so size() still gives
  // the total after a drain.
  std::vector<std::uint8_t>().swap(memory_);
  if (fd_ >= 0)
    close(fd_);
  fd_ = -1;
}

bool SpillBuffer::Append(const std::uint8_t* data, std::size_t size,
                         std::string* error) {
  size_ += size;
  if (fd_ < 0 && memory_.size() + size <= kInMemory) {
    memory_.insert(memory_.end(), data, data + size);
    return true;
  }
  // Held bytes go first to keep the order: with 3 MiB held, appending 2 MiB writes the 3, then the
  // 2.
  if (fd_ < 0) {
    fd_ = OpenSpillFile(error);
    if (fd_ < 0 || !WriteBytes(fd_, memory_.data(), memory_.size(), error))
      return false;
    std::vector<std::uint8_t>().swap(memory_);
  }
  return WriteBytes(fd_, data, size, error);
}

bool SpillBuffer::ReadBack(std::uint64_t offset, std::uint8_t* buffer,
                           std::size_t size, std::string* error) {
  ssize_t got = PreadFully(fd_, buffer, size, offset);
  if (got == static_cast<ssize_t>(size))
    return true;
  *error = std::string("cannot read a temporary file back: ") +
           (got < 0 ? std::strerror(errno) : "it is shorter");
  return false;
}

bool WriteBytes(int fd, const std::uint8_t* data, std::size_t size,
                std::string* error) {
  if (::WriteFully(fd, data, size))
    return true;
  *error = std::string("cannot write: ") + std::strerror(errno);
  return false;
}

}  // namespace sevenzip
