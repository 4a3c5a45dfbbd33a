/*
 * Checks that MatchWildcard compares a pattern with the whole name, where a star takes any run of
 * characters, even none, and a question mark takes exactly one UTF-8 character.
 */
#include "archiver/language/wildcard.h"

#include <gtest/gtest.h>

namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

// In ?a* against bar, the question mark takes b, a matches itself and the star takes r. Against
// abc the second character is b, so it fails.
TEST(MatchWildcard, Table) {
  const MatchCase cases[] = {
      {"*", "anything.txt", true},
      {"*", "noext", true},
      {"*", "", true},
      {"*.*", "noext", false},
      {"*.*", "a.b", true},
      {"*.*", ".hidden", true},
      {"*.txt", "notes.txt", true},
      {"*.txt", "notes.txt.bak", false},
      {"*.txt", "notes.TXT", false},
      {"?a*", "bar", true},
      {"?a*", "abc", false},
      {"?a*", "a", false},
      {"*1*", "file1.doc", true},
      {"*1*", "file.doc", false},
      {"*.*.*", "a.b.c", true},
      {"*.*.*", "a.b", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "a\xC3\xA9" "c", true},    // one two-byte character
      {"?", "\xE6\x97\xA5", true},       // one three-byte character
      {"??", "\xE6\x97\xA5", false},
      {"*\xE6\x97\xA5*", "x\xE6\x97\xA5y", true},
      {"readme", "readme", true},
      {"readme", "readme2", false},
      {"", "", true},
      {"", "a", false},
      {"**a**b", "xxaxxb", true},
      {"*a*b", "xxaxx", false},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.matches)
        << c.pattern << " vs " << c.name;
}

// No b exists in the name, so a matcher that tried each way of sharing 5000 characters among 200
// stars would in practice never finish.
TEST(MatchWildcard, ManyStarsStayFast) {
  std::string pattern(200, '*');
  pattern += "b";
  EXPECT_FALSE(MatchWildcard(pattern, std::string(5000, 'a')));
}

}  // namespace
