// A canonical Huffman code of Deflate's kind (lengths up to 15 bits), for
// the decoder of our own (Deflate64): a table for the codes of up to
// kFastBits bits, a walk over the counts for the longer ones.
#pragma once

#include <array>
#include <cstdint>

class HuffmanCode {
 public:
  static constexpr int kMaxBits = 15;
  static constexpr int kFastBits = 9;
  static constexpr int kMaxSymbols = 320;

  // False for lengths that over-subscribe the code. An incomplete code
  // is taken; a code it lacks is damage when it is met.
  bool Build(const std::uint8_t* lengths, int count);

  // Decodes the symbol at the front of bits (available of them valid,
  // first bit lowest): its number and *used its length; -1 when the bits
  // are no code, -2 when more bits are needed to tell.
  int Decode(std::uint64_t bits, int available, int* used) const {
    const Fast& fast = fast_[bits & ((1u << kFastBits) - 1)];
    if (fast.length != 0 && fast.length <= available) {
      *used = fast.length;
      return fast.symbol;
    }
    return DecodeSlowly(bits, available, used);
  }

 private:
  int DecodeSlowly(std::uint64_t bits, int available, int* used) const;

  struct Fast {
    std::int16_t symbol = -1;
    std::uint8_t length = 0;
  };
  std::array<Fast, 1 << kFastBits> fast_{};
  std::array<std::uint16_t, kMaxBits + 1> counts_{};
  std::array<std::uint16_t, kMaxSymbols> symbols_{};
};
