/*
 * Builds a canonical Huffman code from its symbols' lengths and decodes by it. Build fills a table
 * indexed by the next kFastBits bits, and also counts_ and symbols_, from which DecodeSlowly finds
 * a code of any length when the table has no usable entry.
 */
#include "archiver/deflate/huffman_code.h"

namespace {

std::uint32_t Reversed(std::uint32_t code, int length) {
  std::uint32_t reversed = 0;
  for (int i = 0; i < length; ++i, code >>= 1)
    reversed = reversed << 1 | (code & 1);
  return reversed;
}

}  // namespace

bool HuffmanCode::Build(const std::uint8_t* lengths, int count) {
  counts_.fill(0);
  fast_.fill(Fast{});
  for (int symbol = 0; symbol < count; ++symbol)
    ++counts_[lengths[symbol]];
  // Length 0 marks an unused symbol; counting those would shift the first code computed below.
  counts_[0] = 0;
  int left = 1;
  for (int length = 1; length <= kMaxBits; ++length) {
    // left is the number of codes still free at this length: three codes of length 1 give 2 - 3 =
    // -1 and fail.
    left = (left << 1) - counts_[length];
    if (left < 0)
      return false;
  }
  std::array<std::uint16_t, kMaxBits + 2> offsets{};
  for (int length = 1; length <= kMaxBits; ++length)
    offsets[length + 1] = offsets[length] + counts_[length];
  // The canonical codes: consecutive within a length, shortest first.
  std::array<std::uint32_t, kMaxBits + 1> next{};
  std::uint32_t code = 0;
  for (int length = 1; length <= kMaxBits; ++length) {
    code = (code + counts_[length - 1]) << 1;
    next[length] = code;
  }
  for (int symbol = 0; symbol < count; ++symbol) {
    int length = lengths[symbol];
    if (length == 0)
      continue;
    symbols_[offsets[length]++] = static_cast<std::uint16_t>(symbol);
    if (length > kFastBits)
      continue;
    std::uint32_t reversed = Reversed(next[length]++, length);
    // Each slot whose low bits are the code gets the symbol: a 2-bit code fills 128 of 512.
    for (std::uint32_t fill = reversed; fill < fast_.size();
         fill += 1u << length)
      fast_[fill] = {static_cast<std::int16_t>(symbol),
                     static_cast<std::uint8_t>(length)};
  }
  return true;
}

// Bit by bit: codes of one length are consecutive numbers from first.
int HuffmanCode::DecodeSlowly(std::uint64_t bits, int available,
                              int* used) const {
  int code = 0, first = 0, index = 0;
  for (int length = 1; length <= kMaxBits; ++length) {
    if (length > available)
      return -2;
    code |= static_cast<int>(bits >> (length - 1) & 1);
    int count = counts_[length];
    if (code - first < count) {
      *used = length;
      return symbols_[index + code - first];
    }
    // For lengths 1, 2, 2 and bits 11, index becomes 1 and first 2; then code 3 picks symbols_[2].
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}
