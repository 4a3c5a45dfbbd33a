// The x86 branch converter with four inputs. The main stream holds the
// code with the addresses of converted CALL (E8), JMP (E9) and Jcc
// (0F 8x) instructions taken out; a binary range coder says, for each such
// opcode, whether its address was converted, and the absolute addresses
// follow, big-endian, in the call stream (E8) or the jump stream (others).
#include <array>
#include <vector>

#include "archiver/formats/sevenzip/coders/decoders.h"

namespace sevenzip {
namespace {

// One input read a byte at a time through a block buffer.
class ByteInput {
 public:
  explicit ByteInput(std::unique_ptr<ByteSource> source)
      : source_(std::move(source)), buffer_(kInputBlock) {}

  // Refills the buffer only once it is used up. An empty refill is an error here, since callers
  // ask for a byte only when the format requires one.
  Result Next(std::uint8_t* byte, std::string* error) {
    if (at_ == size_) {
      if (Result result =
              source_->Read(buffer_.data(), buffer_.size(), &size_, error);
          result != Result::kSuccess)
        return result;
      at_ = 0;
      if (size_ == 0)
        return CutOff(error);
    }
    *byte = buffer_[at_++];
    return Result::kSuccess;
  }

 private:
  std::unique_ptr<ByteSource> source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t at_ = 0, size_ = 0;
};

constexpr std::uint32_t kTop = 1u << 24;
constexpr int kProbabilityBits = 11;
constexpr int kMoveBits = 5;

class Bcj2Decoder : public ByteSource {
 public:
  Bcj2Decoder(Sources inputs, std::uint64_t size)
      : main_(std::move(inputs[0])),
        call_(std::move(inputs[1])),
        jump_(std::move(inputs[2])),
        flags_(std::move(inputs[3])),
        left_(size) {
    // 1024 of 2048: both values of a bit start out equally likely.
    probabilities_.fill(1 << (kProbabilityBits - 1));
  }

  Result Read(std::uint8_t* data, std::size_t capacity, std::size_t* got,
              std::string* error) override {
    *got = 0;
    if (!started_) {
      if (Result result = StartRangeCoder(error); result != Result::kSuccess)
        return result;
    }
    // Emit takes bytes off left_ as soon as they are decoded, so left_ can be 0 while pending_
    // still holds some for the caller. Both have to be tested.
    while (*got < capacity && (pending_at_ < pending_size_ || left_ > 0)) {
      if (pending_at_ == pending_size_) {
        if (Result result = Step(error); result != Result::kSuccess)
          return result;
      }
      data[(*got)++] = pending_[pending_at_++];
    }
    return Result::kSuccess;
  }

 private:
  Result StartRangeCoder(std::string* error) {
    started_ = true;
    // Five bytes go into a 32-bit code_, so the first one is shifted out again. It is the leading
    // byte the encoder's cache_ starts with.
    for (int i = 0; i < 5; ++i) {
      std::uint8_t byte = 0;
      if (Result result = flags_.Next(&byte, error); result != Result::kSuccess)
        return result;
      code_ = code_ << 8 | byte;
    }
    return Result::kSuccess;
  }

  static bool IsBranch(std::uint8_t previous, std::uint8_t byte) {
    // The first mask accepts E8 and E9, the second 80 to 8F after a 0F.
    return (byte & 0xFE) == 0xE8 || (previous == 0x0F && (byte & 0xF0) == 0x80);
  }

  // Decodes the next output byte, or a converted address, into pending_.
  Result Step(std::string* error) {
    std::uint8_t byte = 0;
    if (Result result = main_.Next(&byte, error); result != Result::kSuccess)
      return result;
    Emit(&byte, 1);
    std::uint8_t previous = previous_;
    previous_ = byte;
    // A branch opcode as the very last byte has no flag in the stream. The encoder skips the bit
    // in the same case, and the two must agree or all later bits go out of step.
    if (!IsBranch(previous, byte) || left_ == 0)
      return Result::kSuccess;
    // E8 has a probability for each preceding byte (0 to 255), E9 shares one and the Jcc opcodes
    // another, hence 258 entries.
    int index = byte == 0xE8 ? previous : byte == 0xE9 ? 256 : 257;
    bool converted;
    if (Result result = DecodeBit(index, &converted, error);
        result != Result::kSuccess)
      return result;
    if (!converted)
      return Result::kSuccess;
    // Emitting four bytes with fewer left would wrap left_ below zero.
    if (left_ < 4)
      return Damaged("the data is damaged", error);
    std::uint32_t address = 0;
    ByteInput& addresses = byte == 0xE8 ? call_ : jump_;
    for (int i = 0; i < 4; ++i) {
      std::uint8_t part = 0;
      if (Result result = addresses.Next(&part, error);
          result != Result::kSuccess)
        return result;
      address = address << 8 | part;
    }
    // position_ is already past the opcode, so adding 4 gives the end of the instruction. For an
    // opcode at 100, position_ is 101 and an absolute 512 becomes 512 - 105 = 407. The subtraction
    // wraps modulo 2^32, which yields backward targets.
    address -= static_cast<std::uint32_t>(position_ + 4);
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
      bytes[i] = static_cast<std::uint8_t>(address >> (8 * i));
    Emit(bytes, 4);
    // The next opcode test must see the last byte that was output, not the opcode.
    previous_ = bytes[3];
    return Result::kSuccess;
  }

  // Step runs only when pending_ is drained, so the indexes restart at 0 with the opcode, and an
  // address after it fills the array's five bytes at most.
  void Emit(const std::uint8_t* bytes, std::size_t count) {
    if (pending_at_ == pending_size_)
      pending_at_ = pending_size_ = 0;
    for (std::size_t i = 0; i < count; ++i)
      pending_[pending_size_++] = bytes[i];
    position_ += count;
    left_ -= count;
  }

  // Splits range_ in proportion to the probability of a 0 bit, then moves that probability 1/32 of
  // the way towards the bit seen: from 1024 it goes to 1056 after a 0 and to 992 after a 1.
  Result DecodeBit(int index, bool* bit, std::string* error) {
    std::uint16_t& probability = probabilities_[index];
    std::uint32_t bound = (range_ >> kProbabilityBits) * probability;
    *bit = code_ >= bound;
    if (!*bit) {
      range_ = bound;
      probability += ((1 << kProbabilityBits) - probability) >> kMoveBits;
    } else {
      range_ -= bound;
      code_ -= bound;
      probability -= probability >> kMoveBits;
    }
    // One byte is enough: the probabilities stay within 31 to 2017, so range_ never falls below
    // 2^16 here and a single shift brings it back to kTop or more.
    if (range_ < kTop) {
      std::uint8_t byte = 0;
      if (Result result = flags_.Next(&byte, error); result != Result::kSuccess)
        return result;
      range_ <<= 8;
      code_ = code_ << 8 | byte;
    }
    return Result::kSuccess;
  }

  ByteInput main_, call_, jump_, flags_;
  std::uint64_t left_;
  std::uint64_t position_ = 0;  // of the next output byte
  std::uint8_t previous_ = 0;
  std::array<std::uint16_t, 258> probabilities_;
  std::uint32_t range_ = 0xFFFFFFFF, code_ = 0;
  bool started_ = false;
  std::array<std::uint8_t, 5> pending_{};
  std::size_t pending_at_ = 0, pending_size_ = 0;
};

}  // namespace

// The inputs must be four, in the order main, calls, jumps, flags.
std::unique_ptr<ByteSource> MakeBcj2Decoder(Sources inputs, std::uint64_t size) {
  return std::make_unique<Bcj2Decoder>(std::move(inputs), size);
}

}  // namespace sevenzip
