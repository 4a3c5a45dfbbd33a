/*
 * Checks the buffered console output through the fake WriteFile, which records each call as one
 * string in writes. The tests therefore see not only which bytes go out but also where a flush
 * divides them. The buffer and the record are global, so each test begins by emptying both.
 */
#include "console/output_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_platform.h"

namespace {

using Writes = std::vector<std::string>;

class OutputWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Flushing comes first because it may itself record a write; the other way round, an earlier
    // test's leftovers would appear in this one.
    FlushOut();
    fake_platform::writes.clear();
  }
  const Writes& writes() { return fake_platform::writes; }
};

// CR and LF are both control bytes and each causes a flush, so LF goes out alone.
TEST_F(OutputWriterTest, LineEndFlushesTwice) {
  PutText("ab");
  PutNewLine();
  EXPECT_EQ(writes(), (Writes{"ab\r", "\n"}));
}

TEST_F(OutputWriterTest, FullBufferFlushesAndKeepsTheRestPending) {
  std::string plain(5000, 'x');
  PutText(plain.c_str());
  ASSERT_EQ(writes().size(), 1u);
  EXPECT_EQ(writes()[0], std::string(4096, 'x'));
  // 5000 - 4096 = 904 bytes are still waiting.
  EXPECT_EQ(OutCursor - OutBuffer, 904);
  FlushOut();
  ASSERT_EQ(writes().size(), 2u);
  EXPECT_EQ(writes()[1], std::string(904, 'x'));
  EXPECT_EQ(OutCursor, OutBuffer);
}

TEST_F(OutputWriterTest, EveryControlByteFlushesAndNoOtherByteDoes) {
  for (int byte = 1; byte < 256; ++byte) {
    fake_platform::writes.clear();
    PutChar('a');
    PutChar(static_cast<char>(byte));
    if (byte < 0x20) {
      EXPECT_EQ(writes(), (Writes{std::string{'a', static_cast<char>(byte)}}))
          << "byte " << byte;
    } else {
      EXPECT_TRUE(writes().empty()) << "byte " << byte;
      // Nothing was flushed for this byte, so the two pending characters must go out before the
      // next round.
      FlushOut();
    }
  }
  fake_platform::writes.clear();
  PutChar('\0');
  // The counted constructor is needed here, as a literal "\0" would give an empty string.
  EXPECT_EQ(writes(), (Writes{std::string(1, '\0')}));
}

TEST_F(OutputWriterTest, DoubleByteCharacterSplitsOnlyAtAFullBuffer) {
  // The 4095 bytes leave room for just one more, so the lead byte fills the buffer and the trail
  // byte waits for the next write.
  std::string text(4095, 'x');
  text += "\x81\x5C";
  PutText(text.c_str());
  ASSERT_EQ(writes().size(), 1u);
  EXPECT_EQ(writes()[0].back(), '\x81');
  FlushOut();
  EXPECT_EQ(writes().back(), "\x5C");
}

TEST_F(OutputWriterTest, NothingPendingMakesNoWrite) {
  FlushOut();
  PutText("");
  FlushOut();
  // A call with a count of zero would still be recorded, as an empty string, so this shows that no
  // call was made.
  EXPECT_TRUE(writes().empty());
}

TEST_F(OutputWriterTest, Decimal5) {
  const struct {
    std::uint16_t value;
    const char* digits;
  } cases[] = {{313, "00313"}, {0, "00000"}, {65535, "65535"}, {7, "00007"},
               {10000, "10000"}, {9999, "09999"}};
  for (const auto& c : cases) {
    PutDecimal5(c.value);
    // Digits cause no flush by themselves.
    FlushOut();
    EXPECT_EQ(writes().back(), c.digits);
  }
}

TEST_F(OutputWriterTest, Hex8) {
  const struct {
    std::uint32_t value;
    const char* digits;
  } cases[] = {{0, "00000000"},           {10, "0000000A"},
               {255, "000000FF"},         {0xFFFFFFFFu, "FFFFFFFF"},
               {0x8019, "00008019"},      {0x12345678, "12345678"},
               {0xABCDEF01, "ABCDEF01"},  {0x80000000u, "80000000"}};
  for (const auto& c : cases) {
    PutHex8(c.value);
    FlushOut();
    EXPECT_EQ(writes().back(), c.digits);
  }
}

}  // namespace
