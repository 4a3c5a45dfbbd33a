#include "archiver/formats/sevenzip/coders/spill_buffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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
  unlink(path.c_str());
  return fd;
}

}  // namespace

SpillBuffer::SpillBuffer(SpillBuffer&& other) noexcept
    : memory_(std::move(other.memory_)), fd_(other.fd_), size_(other.size_) {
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
  if (fd_ < 0) {
    fd_ = OpenSpillFile(error);
    if (fd_ < 0 || !WriteFully(fd_, memory_.data(), memory_.size(), error))
      return false;
    std::vector<std::uint8_t>().swap(memory_);
  }
  return WriteFully(fd_, data, size, error);
}

bool SpillBuffer::ReadBack(std::uint64_t offset, std::uint8_t* buffer,
                           std::size_t size, std::string* error) {
  while (size > 0) {
    ssize_t got = pread(fd_, buffer, size, static_cast<off_t>(offset));
    if (got <= 0) {
      if (got < 0 && errno == EINTR)
        continue;
      *error = std::string("cannot read a temporary file back: ") +
               (got < 0 ? std::strerror(errno) : "it is shorter");
      return false;
    }
    buffer += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

bool WriteFully(int fd, const std::uint8_t* data, std::size_t size,
                std::string* error) {
  while (size > 0) {
    ssize_t done = write(fd, data, size);
    if (done < 0 && errno == EINTR)
      continue;
    if (done <= 0) {
      *error = std::string("cannot write: ") +
               (done < 0 ? std::strerror(errno) : "no space");
      return false;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace sevenzip
