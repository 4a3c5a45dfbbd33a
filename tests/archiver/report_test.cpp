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
      // Too little room for the count keeps the summary alone: lines are
      // never cut.
      {60, 10, "line 0\r\nline 1\r\n... 8 lines left out ...\r\ntotal 10\r\n"},
      {61, 10,
       "line 0\r\nline 1\r\nline 2\r\n... 7 lines left out ...\r\n"
       "total 10\r\n"},
      {69, 10,
       "line 0\r\nline 1\r\nline 2\r\nline 3\r\n"
       "... 6 lines left out ...\r\ntotal 10\r\n"},
      {40, 10, "... 10 lines left out ...\r\ntotal 10\r\n"},
      {20, 10, "total 10\r\n"},
      {10, 10, ""},
      {1, 10, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Written(Lines(c.size, c.lines), c.size), c.expected)
        << "size " << c.size;
}

TEST(Report, ExactFitNeedsRoomForTheNul) {
  // 8 + 8 + 9 = 25 bytes of text.
  EXPECT_EQ(Written(Lines(26, 2), 26), "line 0\r\nline 1\r\ntotal 2\r\n");
  EXPECT_EQ(Written(Lines(25, 2), 25), "total 2\r\n");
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

// Every line ends with CR LF: nothing was cut inside a line.
void ExpectWholeLines(const std::string& text) {
  EXPECT_TRUE(text.empty() || text.substr(text.size() - 2) == "\r\n") << text;
}

TEST(Report, FailuresAreKeptBeforeSuccesses) {
  Report report(200);
  report.Line("Testing archive: big.zip");
  for (int i = 0; i < 1000; ++i)
    report.Line(i == 700 ? "FAILED  entry 700: CRC" : "OK      entry " +
                                                          std::to_string(i));
  report.Line("Refused     ../up");
  report.Summary("1 of 1000 entries FAILED");
  std::string text = Written(report, 200);
  EXPECT_EQ(text,
            "Testing archive: big.zip\r\nOK      entry 0\r\n"
            "OK      entry 1\r\nOK      entry 2\r\nOK      entry 3\r\n"
            "FAILED  entry 700: CRC\r\nRefused     ../up\r\n"
            "... 995 lines left out ...\r\n1 of 1000 entries FAILED\r\n");
}

TEST(Report, ClosingWarningsOverflowKeepTheLastSummary) {
  // a's warnings are closing lines; so is the summary that follows them.
  for (std::size_t size : {200, 1000, 32768}) {
    Report report(size);
    report.Line("Adding   a.txt");
    for (int i = 0; i < 3000; ++i)
      report.Summary("Warning: no file matches name" + std::to_string(i));
    report.Summary("x.zip (zip): 1 added, 0 updated, 0 deleted, 0 kept");
    std::string text = Written(report, size);
    ExpectWholeLines(text);
    EXPECT_NE(text.find("Warning: no file matches name0\r\n"),
              std::string::npos);
    EXPECT_NE(text.find(" lines left out ...\r\nWarning: no file matches "
                        "name0\r\n"),
              std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 52),
              "x.zip (zip): 1 added, 0 updated, 0 deleted, 0 kept\r\n");
  }
}

TEST(Report, FailuresPastTheBufferKeepTheFirstOnes) {
  Report report(120);
  for (int i = 0; i < 100000; ++i)
    report.Line("FAILED  e" + std::to_string(i));
  report.Summary("done");
  EXPECT_EQ(Written(report, 120),
            "FAILED  e0\r\nFAILED  e1\r\nFAILED  e2\r\nFAILED  e3\r\n"
            "FAILED  e4\r\nFAILED  e5\r\n... 99994 lines left out ...\r\n"
            "done\r\n");
}

TEST(Report, PrintableMasksWhatDrivesATerminalOrReordersText) {
  const std::pair<const char*, const char*> cases[] = {
      {"a\r\nb\x1B[2J\x7F\xE6\x97\xA5", "a??b?[2J?\xE6\x97\xA5"},
      // U+009B (CSI) and U+0085, U+0080, U+009F: C1 controls.
      {"x\xC2\x9B" "2J\xC2\x85\xC2\x80\xC2\x9F", "x?2J???"},
      // U+202E and its kin, the isolates U+2066..2069, LRM, RLM, ALM.
      {"red\xE2\x80\xAEtxt.exe", "red?txt.exe"},
      {"\xE2\x80\xAA\xE2\x80\xAD\xE2\x81\xA6\xE2\x81\xA9", "????"},
      {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "???"},
      // Neighbours that stay: U+00A0, U+00E9, U+2029's kin U+2028 is not a
      // mark; U+2065 and U+206A are left as they are.
      {"\xC2\xA0\xC3\xA9\xE2\x80\xA9\xE2\x81\xA5\xE2\x81\xAA",
       "\xC2\xA0\xC3\xA9\xE2\x80\xA9\xE2\x81\xA5\xE2\x81\xAA"},
      // A sequence cut at the end of the name stays as it is.
      {"end\xC2", "end\xC2"},
  };
  for (const auto& [name, shown] : cases)
    EXPECT_EQ(Printable(name), shown) << name;
}

TEST(Report, ZeroSizeWritesNothing) {
  char canary = '#';
  Lines(0, 3).WriteTo(&canary, 0);
  EXPECT_EQ(canary, '#');
}

}  // namespace
