// The x86 branch converter with four outputs: the code without the
// addresses of converted CALL (E8), JMP (E9) and Jcc (0F 8x) instructions
// (s0), those addresses made absolute, big-endian, for calls (s1) and the
// others (s2), and a binary range coder's bits saying which instructions
// were converted (s3). An address is converted when it points inside the
// data, where the same targets repeat and compress well.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace sevenzip {

class Bcj2Encoder {
 public:
  // size: the whole input's length, known beforehand.
  explicit Bcj2Encoder(std::uint64_t size);

  // Appends to the four outputs; input comes in order, in any pieces.
  void Write(const std::uint8_t* data, std::size_t size);
  // The held back bytes and the range coder's last bytes.
  void Finish();

  // s0 to s3; the caller takes their bytes and clears them as it goes.
  std::array<std::vector<std::uint8_t>, 4> streams;

 private:
  void Step();
  void EncodeBit(int index, bool bit);
  void ShiftLow();

  std::uint64_t size_;
  std::uint64_t position_ = 0;  // of the next input byte
  std::uint8_t previous_ = 0;
  std::vector<std::uint8_t> held_;  // a branch and up to 4 bytes behind it
  std::array<std::uint16_t, 258> probabilities_;
  std::uint64_t low_ = 0;
  std::uint32_t range_ = 0xFFFFFFFF;
  std::uint8_t cache_ = 0;
  std::uint64_t cache_size_ = 1;
};

}  // namespace sevenzip
