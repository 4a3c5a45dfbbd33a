// Bounds-checked reading of header bytes: every read fails instead of
// going past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sevenzip {

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {}

  bool ReadByte(std::uint8_t* value);
  // The header's variable-length number: the count of leading one bits of
  // the first byte says how many little-endian bytes follow.
  bool ReadNumber(std::uint64_t* value);
  bool ReadUInt32(std::uint32_t* value);
  bool ReadUInt64(std::uint64_t* value);
  bool ReadBytes(std::size_t count, const std::uint8_t** bytes);
  bool Skip(std::uint64_t count);
  // `count` bits, the first in the high bit of the first byte.
  bool ReadBits(std::uint64_t count, std::vector<bool>* bits);
  // A bit vector preceded by its "all are set" byte.
  bool ReadOptionalBits(std::uint64_t count, std::vector<bool>* bits);
  // A reader over the next `count` bytes, which this reader skips.
  bool Split(std::uint64_t count, ByteReader* part);

  std::size_t remaining() const { return size_ - position_; }
  std::size_t position() const { return position_; }
  const std::uint8_t* data() const { return data_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

}  // namespace sevenzip
