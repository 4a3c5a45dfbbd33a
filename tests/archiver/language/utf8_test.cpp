/*
 * Checks IsUtf8 with the empty string, plain and multi-byte text up to the highest code point, and
 * with near misses that must be refused, such as overlong forms, surrogates and cut sequences.
 */
#include "archiver/language/utf8.h"

#include <gtest/gtest.h>

#include <string>

TEST(Utf8Test, TakesWellFormedTextOnly) {
  struct Case {
    // Filled from literals, so a NUL byte would end the text early.
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain.txt", true},
      {"\xE8\xA1\xA8\xE7\xA4\xBA.txt", true},  // 表示.txt
      {"\xF0\x9F\x98\x80", true},              // U+1F600
      {"\xF4\x8F\xBF\xBF", true},              // U+10FFFF
      {"\x95\x5C", false},                     // CP932, not UTF-8
      {"caf\x82", false},
      {"\xC0\xAF", false},                     // overlong '/'
      {"\xE0\x80\xAF", false},                 // overlong '/'
      {"\xED\xA0\x80", false},                 // a surrogate
      {"\xF4\x90\x80\x80", false},             // past U+10FFFF
      {"\xE8\xA1", false},                     // cut short
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsUtf8(c.bytes), c.valid) << c.bytes;
}
