/*
 * Splits x86 code into four streams, holding back a branch opcode until its four address bytes
 * have arrived. Write passes other bytes straight to the main stream and hands a complete branch
 * to Step, which picks the streams and codes one flag through EncodeBit and ShiftLow. Finish must
 * come last, after exactly the number of bytes given to the constructor, since the tests near the
 * end rely on that size.
 */
#include "archiver/formats/sevenzip/coders/bcj2_encoder.h"

namespace sevenzip {

namespace {

constexpr std::uint32_t kTop = 1u << 24;
constexpr int kProbabilityBits = 11;
constexpr int kMoveBits = 5;

bool IsBranch(std::uint8_t previous, std::uint8_t byte) {
  return (byte & 0xFE) == 0xE8 || (previous == 0x0F && (byte & 0xF0) == 0x80);
}

}  // namespace

Bcj2Encoder::Bcj2Encoder(std::uint64_t size) : size_(size) {
  probabilities_.fill(1 << (kProbabilityBits - 1));
}

// Moves the top byte of low_ towards the output. A later addition may still carry into bytes
// already produced, so cache_ and a run of 0xFF bytes, counted by cache_size_, are held until the
// carry is known. With a carry, a held 12 FF FF goes out as 13 00 00.
void Bcj2Encoder::ShiftLow() {
  if (static_cast<std::uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
    std::uint8_t carry = static_cast<std::uint8_t>(low_ >> 32);
    std::uint8_t byte = cache_;
    do {
      streams[3].push_back(static_cast<std::uint8_t>(byte + carry));
      byte = 0xFF;
    } while (--cache_size_ != 0);
    cache_ = static_cast<std::uint8_t>(low_ >> 24);
  }
  ++cache_size_;
  low_ = (low_ & 0x00FFFFFF) << 8;
}

void Bcj2Encoder::EncodeBit(int index, bool bit) {
  std::uint16_t& probability = probabilities_[index];
  std::uint32_t bound = (range_ >> kProbabilityBits) * probability;
  if (!bit) {
    range_ = bound;
    probability += ((1 << kProbabilityBits) - probability) >> kMoveBits;
  } else {
    low_ += bound;
    range_ -= bound;
    probability -= probability >> kMoveBits;
  }
  while (range_ < kTop) {
    range_ <<= 8;
    ShiftLow();
  }
}

// One branch opcode at held_[0] with the bytes behind it: converted when
// its four address bytes are all there and point inside the data.
void Bcj2Encoder::Step() {
  std::uint8_t byte = held_[0];
  // With five bytes held and position_ at 105, the opcode is at 100.
  std::uint64_t at = position_ - held_.size();  // of the opcode
  streams[0].push_back(byte);
  int index = byte == 0xE8 ? previous_ : byte == 0xE9 ? 256 : 257;
  // Finish may call with fewer than five bytes held; `room` is then false and keeps the loop from
  // reading past them.
  bool room = at + 5 <= size_;
  std::uint32_t relative = 0;
  for (int i = 4; i >= 1 && room; --i)
    relative = relative << 8 | held_[i];
  std::uint32_t absolute = relative + static_cast<std::uint32_t>(at + 5);
  bool convert = room && absolute < size_;
  if (at + 1 < size_)
    EncodeBit(index, convert);
  // Only the opcode leaves held_. The bytes behind it are looked at again, as one of them may
  // itself start a branch.
  if (!convert) {
    previous_ = byte;
    held_.erase(held_.begin());
    return;
  }
  std::vector<std::uint8_t>& out = byte == 0xE8 ? streams[1] : streams[2];
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(absolute >> shift));
  previous_ = held_[4];
  held_.erase(held_.begin(), held_.begin() + 5);
}

void Bcj2Encoder::Write(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    held_.push_back(data[i]);
    ++position_;
    // Bytes behind a branch wait until its address is complete.
    while (!held_.empty()) {
      if (!IsBranch(previous_, held_[0])) {
        streams[0].push_back(held_[0]);
        previous_ = held_[0];
        held_.erase(held_.begin());
      } else if (held_.size() >= 5) {
        Step();
      } else {
        break;
      }
    }
  }
}

void Bcj2Encoder::Finish() {
  while (!held_.empty()) {
    if (IsBranch(previous_, held_[0])) {
      Step();
    } else {
      streams[0].push_back(held_[0]);
      previous_ = held_[0];
      held_.erase(held_.begin());
    }
  }
  // Pushes out the cached byte and the four bytes of low_, so the decoder can always fill its
  // 32-bit code.
  for (int i = 0; i < 5; ++i)
    ShiftLow();
}

}  // namespace sevenzip
