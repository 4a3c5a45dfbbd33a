/*
 * Reads header fields from a byte range it does not own, keeping position_ at or below size_. Each
 * read checks what remains before it moves, and the larger reads are built from ReadByte and
 * ReadBytes. A read made of several parts may fail after using up some bytes, so a failure should
 * end the parse.
 */
#include "archiver/formats/sevenzip/container/byte_reader.h"

namespace sevenzip {

bool ByteReader::ReadByte(std::uint8_t* value) {
  if (position_ >= size_)
    return false;
  *value = data_[position_++];
  return true;
}

bool ByteReader::ReadNumber(std::uint64_t* value) {
  std::uint8_t first;
  if (!ReadByte(&first))
    return false;
  // For 81 02, the first mask is set, so 02 becomes the low byte; the next is clear, so the first
  // byte's remaining bits, 1, go above it: 2 | 1 << 8 = 258.
  std::uint64_t result = 0;
  for (int extra = 0; extra < 8; ++extra) {
    std::uint8_t mask = 0x80 >> extra;
    if ((first & mask) == 0) {
      std::uint64_t high = first & (mask - 1);
      *value = result | (high << (8 * extra));
      return true;
    }
    std::uint8_t byte;
    if (!ReadByte(&byte))
      return false;
    result |= std::uint64_t{byte} << (8 * extra);
  }
  *value = result;
  // Reached when the first byte is FF: the value is all eight bytes after it.
  return true;
}

bool ByteReader::ReadUInt32(std::uint32_t* value) {
  const std::uint8_t* bytes;
  if (!ReadBytes(4, &bytes))
    return false;
  *value =
      bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t{bytes[3]} << 24;
  return true;
}

bool ByteReader::ReadUInt64(std::uint64_t* value) {
  std::uint32_t low, high;
  if (!ReadUInt32(&low) || !ReadUInt32(&high))
    return false;
  *value = low | std::uint64_t{high} << 32;
  return true;
}

bool ByteReader::ReadBytes(std::size_t count, const std::uint8_t** bytes) {
  // Comparing with what remains, not adding to position_, keeps a huge count from overflowing.
  if (count > remaining())
    return false;
  *bytes = data_ + position_;
  position_ += count;
  return true;
}

bool ByteReader::Skip(std::uint64_t count) {
  if (count > remaining())
    return false;
  position_ += count;
  return true;
}

bool ByteReader::ReadBits(std::uint64_t count, std::vector<bool>* bits) {
  // This also keeps the rounding below from wrapping and limits the size of the vector.
  if (count > std::uint64_t{remaining()} * 8)
    return false;
  const std::uint8_t* bytes;
  if (!ReadBytes((count + 7) / 8, &bytes))
    return false;
  bits->assign(count, false);
  for (std::uint64_t i = 0; i < count; ++i)
    (*bits)[i] = (bytes[i / 8] & (0x80 >> (i % 8))) != 0;
  return true;
}

bool ByteReader::ReadOptionalBits(std::uint64_t count,
                                  std::vector<bool>* bits) {
  std::uint8_t all_set;
  if (!ReadByte(&all_set))
    return false;
  if (all_set == 0)
    return ReadBits(count, bits);
  // Every item is then stored, so each needs at least one byte.
  if (count > remaining())
    return false;
  bits->assign(count, true);
  return true;
}

bool ByteReader::Split(std::uint64_t count, ByteReader* part) {
  const std::uint8_t* bytes;
  // The check precedes the narrowing of count to size_t. The part points into the same bytes.
  if (count > remaining() || !ReadBytes(count, &bytes))
    return false;
  *part = ByteReader(bytes, count);
  return true;
}

}  // namespace sevenzip
