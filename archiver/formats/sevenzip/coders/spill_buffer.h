// Packed bytes waiting to be written: in memory up to a few mebibytes,
// then in an unlinked file in $TMPDIR, so that a folder compressed ahead
// of the writer never holds much memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sevenzip {

class SpillBuffer {
 public:
  SpillBuffer() = default;
  SpillBuffer(SpillBuffer&& other) noexcept;
  SpillBuffer& operator=(SpillBuffer&& other) noexcept;
  ~SpillBuffer();

  bool Append(const std::uint8_t* data, std::size_t size, std::string* error);
  std::uint64_t size() const { return size_; }
  // Hands the bytes to sink in order, then frees them.
  template <typename Sink>
  bool Drain(Sink sink, std::string* error);

 private:
  bool ReadBack(std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
                std::string* error);
  void Free();

  std::vector<std::uint8_t> memory_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

template <typename Sink>
bool SpillBuffer::Drain(Sink sink, std::string* error) {
  if (fd_ < 0) {
    bool ok = sink(memory_.data(), memory_.size());
    Free();
    return ok;
  }
  std::vector<std::uint8_t> buffer(1 << 20);
  for (std::uint64_t offset = 0; offset < size_;) {
    std::size_t chunk = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer.size(), size_ - offset));
    if (!ReadBack(offset, buffer.data(), chunk, error) ||
        !sink(buffer.data(), chunk))
      return false;
    offset += chunk;
  }
  Free();
  return true;
}

// Every byte written to fd, or false with error saying why not.
bool WriteBytes(int fd, const std::uint8_t* data, std::size_t size,
                std::string* error);

}  // namespace sevenzip
