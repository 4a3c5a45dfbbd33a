#include "archiver/report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The report as a buffer of size bytes receives it, with a canary behind.
std::string Written(const Report& report, std::size_t size) {
  std::string buffer(size + 1, '#');
  report.WriteTo(buffer.data(), size);
  EXPECT_EQ(buffer[size], '#') << "wrote past the buffer";
  std::size_t length = strnlen(buffer.data(), size);
  EXPECT_LT(length, size) << "no NUL within the buffer";
  return buffer.substr(0, length);
}

Report Lines(std::size_t capacity, int count) {
  Report report(capacity);
  for (int i = 0; i < count; ++i)
    report.Line("line " + std::to_string(i));
  report.Summary("total " + std::to_string(count));
  return report;
}

TEST(Report, FitsWhole) {
  EXPECT_EQ(Written(Lines(100, 2), 100),
            "line 0\r\nline 1\r\ntotal 2\r\n");
}

TEST(Report, TruncationKeepsHeadCountAndSummary) {
  struct Case {
    std::size_t size;
    int lines;
    const char* expected;
  };
  const Case cases[] = {
      // 8 bytes a line; the omission line 26 or 27 bytes; the summary 10.
      // Too little room even for the tail cuts the tail.
      {60, 10, "line 0\r\nline 1\r\n... 8 lines left out ...\r\ntotal 10\r\n"},
      {61, 10,
       "line 0\r\nline 1\r\nline 2\r\n... 7 lines left out ...\r\n"
       "total 10\r\n"},
      {69, 10,
       "line 0\r\nline 1\r\nline 2\r\nline 3\r\n"
       "... 6 lines left out ...\r\ntotal 10\r\n"},
      {40, 10, "... 10 lines left out ...\r\ntotal 10\r\n"},
      {20, 10, "... 10 lines left o"},
      {1, 10, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Written(Lines(c.size, c.lines), c.size), c.expected)
        << "size " << c.size;
}

TEST(Report, ExactFitNeedsRoomForTheNul) {
  // 8 + 8 + 9 = 25 bytes of text.
  EXPECT_EQ(Written(Lines(26, 2), 26), "line 0\r\nline 1\r\ntotal 2\r\n");
  EXPECT_EQ(Written(Lines(25, 2), 25), "... 2 lines left out ...");
}

TEST(Report, OneLeftOutSaysLine) {
  Report report(40);
  report.Line(std::string(50, 'x'));
  report.Summary("end");
  EXPECT_EQ(Written(report, 40), "... 1 line left out ...\r\nend\r\n");
}

TEST(Report, MemoryStaysWithinTheBufferSize) {
  Report report(64);
  for (int i = 0; i < 1000000; ++i)
    report.Line("a line of some length");
  report.Summary("done");
  EXPECT_EQ(Written(report, 64),
            "a line of some length\r\n... 999999 lines left out ...\r\n"
            "done\r\n");
}

TEST(Report, PrintableReplacesControlBytes) {
  EXPECT_EQ(Printable("a\r\nb\x1B[2J\x7F\xE6\x97\xA5"),
            "a??b?[2J?\xE6\x97\xA5");
}

TEST(Report, ZeroSizeWritesNothing) {
  char canary = '#';
  Lines(0, 3).WriteTo(&canary, 0);
  EXPECT_EQ(canary, '#');
}

}  // namespace
