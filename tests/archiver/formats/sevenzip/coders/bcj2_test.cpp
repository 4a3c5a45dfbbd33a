// The BCJ2 decoder on streams worked out by hand. The range-coder bytes
// are what a binary range coder (11-bit probabilities starting at 1024,
// five flushing shifts) writes for one decision: 00 7F FF FC 00 for a 1,
// five zeros for a 0.
#include <gtest/gtest.h>

#include "archiver/formats/sevenzip/coders/decoders.h"
#include "memory_source.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kOne = {0x00, 0x7F, 0xFF, 0xFC, 0x00};
const Bytes kZero = {0x00, 0x00, 0x00, 0x00, 0x00};

struct Case {
  const char* what;
  Bytes main, call, jump, flags, expected;
};

Result Decode(const Case& c, std::uint64_t size, Bytes* out, std::size_t step,
              std::string* error) {
  sevenzip::Sources inputs;
  inputs.push_back(Memory(c.main, step));
  inputs.push_back(Memory(c.call, step));
  inputs.push_back(Memory(c.jump, step));
  inputs.push_back(Memory(c.flags, step));
  auto source = sevenzip::MakeBcj2Decoder(std::move(inputs), size);
  return ReadAll(*source, out, step, error);
}

TEST(Bcj2, RestoresRelativeAddresses) {
  const Case cases[] = {
      // CALL at 0: absolute 0x15 minus the end of the instruction (5).
      {"call", {0xE8}, {0x00, 0x00, 0x00, 0x15}, {}, kOne,
       {0xE8, 0x10, 0x00, 0x00, 0x00}},
      // A CALL left as it was: its bytes stay in the main stream.
      {"call kept", {0xE8, 0x10, 0x00, 0x00, 0x00}, {}, {}, kZero,
       {0xE8, 0x10, 0x00, 0x00, 0x00}},
      // JMP takes its address from the jump stream; a negative offset.
      {"jump", {0x90, 0xE9}, {}, {0x00, 0x00, 0x00, 0x02}, kOne,
       {0x90, 0xE9, 0xFC, 0xFF, 0xFF, 0xFF}},
      // Jcc (0F 8x) likewise.
      {"jcc", {0x0F, 0x84}, {}, {0x00, 0x00, 0x01, 0x06}, kOne,
       {0x0F, 0x84, 0x00, 0x01, 0x00, 0x00}},
      // Plain bytes need no decision at all.
      {"plain", {0x01, 0x02, 0x0F, 0x03}, {}, {}, kZero,
       {0x01, 0x02, 0x0F, 0x03}},
      // An opcode as the last byte of the output takes no decision.
      {"opcode last", {0x55, 0xE8}, {}, {}, kZero, {0x55, 0xE8}},
  };
  for (const Case& c : cases) {
    for (std::size_t step : {1, 3, 64}) {
      Bytes out;
      std::string error;
      EXPECT_EQ(Decode(c, c.expected.size(), &out, step, &error),
                Result::kSuccess)
          << c.what << ": " << error;
      EXPECT_EQ(out, c.expected) << c.what << " step " << step;
    }
  }
}

TEST(Bcj2, CutOffStreamsAreDamage) {
  const Case cases[] = {
      {"no address", {0xE8}, {0x00, 0x00}, {}, kOne, {}},
      {"no flags", {0xE8, 0x00}, {}, {}, {0x00, 0x00}, {}},
      {"short main", {0x01}, {}, {}, kZero, {}},
  };
  for (const Case& c : cases) {
    Bytes out;
    std::string error;
    EXPECT_EQ(Decode(c, 5, &out, 64, &error), Result::kDamaged) << c.what;
  }
}

}  // namespace
