/*
 * Checks how the front end puts its command together: AppendText joins text onto a NUL-terminated
 * buffer, CommandFits limits the argument text, and BuildCommand places that text behind the
 * prefix already in CommandBuffer.
 */
#include "frontend/archiver_binding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(AppendTextTest, CopiesTheSourceBehindTheDestinationsText) {
  char buffer[16] = "-bd ";
  // The filler starts behind the NUL at index 4, so the test can see that the new NUL lands at
  // index 5 and index 6 stays untouched.
  std::fill(buffer + 5, buffer + sizeof buffer, '#');
  AppendText(buffer, "l");
  EXPECT_EQ(std::string(buffer, 7), std::string("-bd l\0#", 7));
  AppendText(buffer, "");
  EXPECT_STREQ(buffer, "-bd l");
}

TEST(AppendTextTest, ReadsAtMost32767SourceBytes) {
  std::vector<char> source(40000, 'y');
  source.back() = '\0';
  std::vector<char> destination(40000, '#');
  destination[0] = '\0';
  AppendText(destination.data(), source.data());
  EXPECT_EQ(std::string(destination.data()), std::string(32767, 'y'));
}

TEST(CommandFitsTest, TakesAtMost519Bytes) {
  EXPECT_TRUE(CommandFits("l"));
  EXPECT_TRUE(CommandFits(std::string(519, 'a').c_str()));
  EXPECT_FALSE(CommandFits(std::string(520, 'a').c_str()));
  EXPECT_FALSE(CommandFits(std::string(32767, 'a').c_str()));
}

TEST(CommandBufferTest, StartsWithThePrefixAnd519BytesFillIt) {
  // Has to come before BuildCommand, which changes this global buffer.
  EXPECT_STREQ(CommandBuffer, "-bd ");
  std::string arg_text(519, 'a');
  BuildCommand(arg_text.c_str());
  EXPECT_EQ(std::string(CommandBuffer), "-bd " + arg_text);
  EXPECT_EQ(CommandBuffer[kCommandBufferSize - 1], '\0');
}

}  // namespace
