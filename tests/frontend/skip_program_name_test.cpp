/*
 * Checks that SkipProgramName steps over the program name and the blanks behind it. A leading
 * quote lets the name hold blanks, and text stuck to the closing quote still belongs to it.
 */
#include <gtest/gtest.h>

#include <string>

#include "frontend/run_sequence.h"

namespace {

TEST(SkipProgramNameTest, FindsTheArgumentText) {
  const struct {
    const char* command_line;
    const char* arg_text;
  } cases[] = {
      {"", ""},
      {"qh", ""},
      {"qh   ", ""},
      {"qh \t ", ""},
      {"qh   l a.zip", "l a.zip"},
      {"qh\tl a.zip", "l a.zip"},
      {"qh \t l a.zip", "l a.zip"},
      {"\"C:\\Program Files\\QH.EXE\" t a.zip", "t a.zip"},
      {"\"qh\"abc def", "def"},
      {"\"qh\"", ""},
      {"\"qh\"   ", ""},
      {"\"never closed l a.zip", ""},
      {"\"", ""},
      {"\"\" l a.zip", "l a.zip"},
      {"qh l  \"a b.zip\"  ", "l  \"a b.zip\"  "},
      {"q\"h l", "l"},
      {" l a.zip", "a.zip"},
      {"\tx", ""},
      {"qh \x81\x5C", "\x81\x5C"},
  };
  // Each expected text is the tail of its line, which gives its address: "qh   l a.zip" has 12
  // bytes and the tail 7, so the pointer must be 5 bytes in.
  for (const auto& c : cases) {
    const char* arg_text = SkipProgramName(c.command_line);
    EXPECT_STREQ(arg_text, c.arg_text) << "command line [" << c.command_line << "]";
    // The argument text is a pointer into the command line, not a copy.
    EXPECT_EQ(arg_text, c.command_line + std::string(c.command_line).size() -
                            std::string(c.arg_text).size());
  }
}

}  // namespace
