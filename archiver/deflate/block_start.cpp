#include "archiver/deflate/block_start.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::array<std::uint8_t, 19> kLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
constexpr int kCodeBits = 7;  // of the code lengths' code

// Eight bytes from `at` on, those past the end as zeros.
std::uint64_t Load(const std::uint8_t* data, std::size_t size,
                   std::size_t at) {
  std::uint64_t bits = 0;
  if (at + 8 <= size) {
    std::memcpy(&bits, data + at, 8);
    return bits;
  }
  for (std::size_t i = 0; at + i < size; ++i)
    bits |= std::uint64_t{data[at + i]} << (8 * i);
  return bits;
}

// Reads bits from any bit of a buffer, first bit lowest; ok turns false
// once a read passes the buffer's end.
class BitCursor {
 public:
  BitCursor(const std::uint8_t* data, std::size_t size, std::uint64_t bit)
      : data_(data), size_(size), bit_(bit) {}

  std::uint32_t Peek(int count) const {
    return static_cast<std::uint32_t>(Load(data_, size_, bit_ / 8) >>
                                      (bit_ % 8)) &
           ((1u << count) - 1);
  }
  void Skip(int count) {
    bit_ += static_cast<std::uint64_t>(count);
    ok_ = ok_ && bit_ <= 8 * static_cast<std::uint64_t>(size_);
  }
  std::uint32_t Take(int count) {
    std::uint32_t bits = Peek(count);
    Skip(count);
    return bits;
  }
  bool ok() const { return ok_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::uint64_t bit_;
  bool ok_ = true;
};

enum class Fill { kComplete, kSingle, kEmpty };

// Whether lengths make a code zlib takes: complete, or (where allowed)
// one code of one bit, or none.
bool Sound(const std::uint8_t* lengths, int count, Fill allowed) {
  std::array<int, 16> counts{};
  for (int i = 0; i < count; ++i)
    ++counts[lengths[i]];
  int left = 1, used = 0;
  for (int length = 1; length < 16; ++length) {
    left = 2 * left - counts[length];
    used += counts[length];
    if (left < 0)
      return false;
  }
  if (left == 0)
    return true;
  if (used == 0)
    return allowed == Fill::kEmpty;
  return allowed != Fill::kComplete && used == 1 && counts[1] == 1;
}

// The code lengths' code as a table of kCodeBits bits: symbol and length
// by the next bits. The code is complete, so every entry is set.
struct CodeTable {
  std::array<std::uint8_t, 1 << kCodeBits> symbol{}, length{};
};

CodeTable BuildTable(const std::array<std::uint8_t, 19>& lengths) {
  CodeTable table;
  std::uint32_t code = 0;
  for (int length = 1; length <= kCodeBits; ++length) {
    for (int symbol = 0; symbol < 19; ++symbol) {
      if (lengths[symbol] != length)
        continue;
      std::uint32_t reversed = 0;
      for (int i = 0; i < length; ++i)
        reversed |= ((code >> i) & 1) << (length - 1 - i);
      for (std::uint32_t fill = reversed; fill < (1u << kCodeBits);
           fill += 1u << length) {
        table.symbol[fill] = static_cast<std::uint8_t>(symbol);
        table.length[fill] = static_cast<std::uint8_t>(length);
      }
      ++code;
    }
    code <<= 1;
  }
  return table;
}

// Reads the literal/length and distance code lengths; false where the
// repeats break the rules.
bool ReadLengths(BitCursor* bits, const CodeTable& table, int total,
                 std::uint8_t* lengths) {
  for (int n = 0; n < total && bits->ok();) {
    std::uint32_t next = bits->Peek(kCodeBits);
    int symbol = table.symbol[next];
    bits->Skip(table.length[next]);
    if (symbol < 16) {
      lengths[n++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    if (symbol == 16 && n == 0)
      return false;
    std::uint8_t value = symbol == 16 ? lengths[n - 1] : 0;
    int repeat = symbol == 16   ? 3 + static_cast<int>(bits->Take(2))
                 : symbol == 17 ? 3 + static_cast<int>(bits->Take(3))
                                : 11 + static_cast<int>(bits->Take(7));
    if (n + repeat > total)
      return false;
    for (; repeat > 0; --repeat)
      lengths[n++] = value;
  }
  return bits->ok();
}

// The space four code lengths of three bits take in a code of up to 7
// bits, in 128ths, by the 12 bits that hold them.
struct SpaceTable {
  SpaceTable() {
    for (int bits = 0; bits < 4096; ++bits) {
      for (int i = 0; i < 4; ++i) {
        int length = (bits >> (3 * i)) & 7;
        space[bits] += length == 0 ? 0 : 128 >> length;
      }
    }
  }
  std::array<std::uint16_t, 4096> space{};
};

// The code lengths' code of a dynamic header whose first 57 bits are in
// head: whether the lengths given there can make a complete code (the
// first 13 of them are there; a longer list must not be full yet). Most
// chance matches fail here, before DynamicHeaderAt reads on.
bool CodeLengthsMayFit(std::uint64_t head) {
  static const SpaceTable table;
  int count = 4 + static_cast<int>((head >> 13) & 15);
  int given = std::min(count, 13);
  std::uint64_t lengths =
      (head >> 17) & ((std::uint64_t{1} << (3 * given)) - 1);
  int space = table.space[lengths & 4095] +
              table.space[(lengths >> 12) & 4095] +
              table.space[(lengths >> 24) & 4095] +
              table.space[(lengths >> 36) & 7];
  return count <= 13 ? space == 128 : space <= 128;
}

bool DynamicHeaderAt(const std::uint8_t* data, std::size_t size,
                     std::uint64_t bit, bool final_allowed) {
  BitCursor bits(data, size, bit);
  std::uint32_t head = bits.Take(13);
  if ((head & 6) != 4 || (!final_allowed && (head & 1)))
    return false;
  int literals = 257 + static_cast<int>((head >> 3) & 31);
  int distances = 1 + static_cast<int>(head >> 8);
  if (literals > 286 || distances > 30)
    return false;
  int code_lengths = 4 + static_cast<int>(bits.Take(4));
  std::array<std::uint8_t, 19> code{};
  int space = 0;  // taken by the codes, in 128ths: all of it when complete
  for (int i = 0; i < code_lengths; ++i) {
    int length = static_cast<int>(bits.Take(3));
    code[kLengthOrder[i]] = static_cast<std::uint8_t>(length);
    space += length == 0 ? 0 : 128 >> length;
  }
  if (!bits.ok() || space != 128)
    return false;
  std::array<std::uint8_t, 286 + 30> lengths{};
  if (!ReadLengths(&bits, BuildTable(code), literals + distances,
                   lengths.data()))
    return false;
  return lengths[256] != 0 &&
         Sound(lengths.data(), literals, Fill::kSingle) &&
         Sound(lengths.data() + literals, distances, Fill::kEmpty);
}

bool StoredLengthAt(const std::uint8_t* data, std::size_t size,
                    std::size_t at, std::size_t* length) {
  if (at + 4 > size)
    return false;
  *length = data[at] | static_cast<std::size_t>(data[at + 1]) << 8;
  std::size_t complement = data[at + 2] | std::size_t{data[at + 3]} << 8;
  return (*length ^ complement) == 0xffff;
}

// What follows a stored block must be a block header too.
bool HeaderAt(const std::uint8_t* data, std::size_t size, std::size_t at) {
  if (at >= size)
    return false;
  std::size_t length = 0;
  switch ((data[at] >> 1) & 3) {
    case 0:
      return (data[at] >> 3) == 0 &&
             StoredLengthAt(data, size, at + 1, &length);
    case 1: return true;
    case 2: return DynamicHeaderAt(data, size, 8 * std::uint64_t{at}, true);
    default: return false;
  }
}

// A stored block whose length is at byte `at`: its header (three zero
// bits, not the final block) and the padding after it in the byte before.
bool StoredAt(const std::uint8_t* data, std::size_t size, std::size_t at) {
  std::size_t length = 0;
  return (data[at - 1] >> 5) == 0 && StoredLengthAt(data, size, at, &length) &&
         HeaderAt(data, size, at + 4 + length);
}

}  // namespace

std::optional<BlockStart> FindBlockStart(const std::uint8_t* data,
                                         std::size_t size, std::size_t from,
                                         std::size_t to) {
  for (std::size_t byte = from; byte < to && byte < size; ++byte) {
    std::uint64_t bits = Load(data, size, byte);
    for (int skip = 0; skip < 8; ++skip) {
      // Not the final block, dynamic, at most 286 and 30 codes: the
      // header's first bits, tested here before the whole of it.
      std::uint64_t head = bits >> skip;
      if ((head & 7) != 4 || ((head >> 3) & 31) > 29 ||
          ((head >> 8) & 31) > 29 || !CodeLengthsMayFit(head))
        continue;
      if (DynamicHeaderAt(data, size, 8 * std::uint64_t{byte} + skip, false))
        return BlockStart{byte + 1, skip};
    }
    if (byte + 1 < size && StoredAt(data, size, byte + 1))
      return BlockStart{byte + 1, BlockStart::kStored};
  }
  return std::nullopt;
}
