/*
 * Checks how text is cut into tokens, for a command line and for the text of a list. Good input is
 * compared token by token, and an unclosed quote must fail with a message.
 */
#include "archiver/language/command_line.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
  const char* line;
  std::vector<std::string> tokens;
};

TEST(SplitCommandLine, BlanksSeparateAndQuotesGroup) {
  // Quotes group without ending a token, so a"b c"d is the one token ab cd, and an empty pair
  // still yields an empty token. Backslashes are kept as they are.
  const SplitCase cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"-bd l a.zip", {"-bd", "l", "a.zip"}},
      {"  l\t\ta.zip  ", {"l", "a.zip"}},
      {"x \"my archive.zip\" -o\"out dir\"",
       {"x", "my archive.zip", "-oout dir"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\" x", {"", "x"}},
      {"\"Dir\\Program files\\*\"", {"Dir\\Program files\\*"}},
      {"\xE6\x97\xA5\xE6\x9C\xAC.zip", {"\xE6\x97\xA5\xE6\x9C\xAC.zip"}},
  };
  for (const SplitCase& c : cases) {
    std::vector<std::string> tokens;
    std::string error;
    EXPECT_TRUE(SplitCommandLine(c.line, &tokens, &error)) << c.line;
    EXPECT_EQ(tokens, c.tokens) << c.line;
  }
}

TEST(SplitCommandLine, AnOpenQuoteIsAnError) {
  // The last line has three quotes: the first two pair up and the third stays open.
  for (const char* line : {"l \"a.zip", "\"", "l a\"b\"c\""}) {
    std::vector<std::string> tokens;
    std::string error;
    EXPECT_FALSE(SplitCommandLine(line, &tokens, &error)) << line;
    EXPECT_NE(error, "");
  }
}

TEST(SplitListText, LineEndsSeparateToo) {
  std::vector<std::string> tokens;
  std::string error;
  ASSERT_TRUE(SplitListText("\"My programs\\*.cpp\"\r\nSrc\\*.cpp\n\ta b\n",
                            &tokens, &error));
  EXPECT_EQ(tokens, (std::vector<std::string>{"My programs\\*.cpp",
                                              "Src\\*.cpp", "a", "b"}));
}

}  // namespace
