/*
 * Checks when a token that starts with a slash is read as a switch and when it stays a path. Most
 * tests parse a whole line and look at the options or the error; the last one asks IsSlashSwitch
 * directly. Position decides: /yes.zip in front can be the archive, while /tmp behind the archive
 * is read as -t with a bad value.
 */
#include "archiver/language/slash_switch.h"

#include <gtest/gtest.h>

#include "archiver/language/command_line.h"
#include "archiver/language/options.h"

namespace {

// Returns the outcome instead of checking it, so tests of good and of bad lines can share it. The
// error text comes from whichever of the two stages failed.
bool Parse(const std::string& line, Options* options, std::string* error) {
  std::vector<std::string> tokens;
  return SplitCommandLine(line, &tokens, error) &&
         ParseOptions(tokens, options, error);
}

TEST(SlashSwitch, TakenForASwitchWhereItReadsAsOne) {
  struct Case {
    const char* line;
    bool yes;
    Recurse recurse;
    // nullopt means that the line held no overwrite switch, which differs from any mode chosen by
    // one.
    std::optional<Overwrite> overwrite;
  };
  // Letter case does not matter and one token may hold several switches: /R-Y turns recursion off
  // and sets yes, and /aoA gives kAll.
  const Case cases[] = {
      {"x archive.zip /y", true, Recurse::kOn, std::nullopt},
      {"l archive.zip /r-", false, Recurse::kOff, std::nullopt},
      {"x archive.zip /R-Y /aoA", true, Recurse::kOff, Overwrite::kAll},
      {"/y x archive.zip", true, Recurse::kOn, std::nullopt},
      {"x /r- archive.zip /aos", false, Recurse::kOff, Overwrite::kSkip},
  };
  for (const Case& c : cases) {
    Options o;
    std::string error;
    ASSERT_TRUE(Parse(c.line, &o, &error)) << c.line << ": " << error;
    EXPECT_EQ(o.archive, "archive.zip") << c.line;
    // A slash token taken as a switch must not be left among the names as well.
    EXPECT_TRUE(o.names.empty()) << c.line;
    EXPECT_EQ(o.yes, c.yes) << c.line;
    EXPECT_EQ(o.recurse, c.recurse) << c.line;
    EXPECT_EQ(o.overwrite, c.overwrite) << c.line;
  }
}

// Paths from the root that do not read as switches stay names.
TEST(SlashSwitch, PathsFromTheRootStayNames) {
  struct Case {
    const char* line;
    const char* archive;
    const char* name;  // the one name, or nullptr for none
  };
  // A second slash keeps /o/tmp/out a name although it begins like -o.
  const Case cases[] = {
      {"l /tmp/a.zip", "/tmp/a.zip", nullptr},
      {"l /a.zip", "/a.zip", nullptr},
      {"l /t.zip", "/t.zip", nullptr},
      {"l /yes.zip", "/yes.zip", nullptr},
      {"x a.zip /etc", "a.zip", "/etc"},
      {"x a.zip /o/tmp/out", "a.zip", "/o/tmp/out"},
      {"x a.zip /./y", "a.zip", "/./y"},
  };
  for (const Case& c : cases) {
    Options o;
    std::string error;
    ASSERT_TRUE(Parse(c.line, &o, &error)) << c.line << ": " << error;
    EXPECT_EQ(o.archive, c.archive) << c.line;
    // ASSERT rather than EXPECT, since names[0] below must not be read from an empty list.
    ASSERT_EQ(o.names.size(), c.name ? 1u : 0u) << c.line;
    if (c.name) {
      EXPECT_EQ(o.names[0].text, c.name) << c.line;
    }
  }
}

// After the archive a token that begins with a switch's name is that
// switch, so a bad value is an error rather than a name matching nothing.
TEST(SlashSwitch, ABadValueAfterTheArchiveIsAnError) {
  struct Case {
    const char* line;
    // A part of the error message, enough to show that the right switch or token was blamed.
    const char* named;
  };
  // In the last row /y is a whole switch even before the archive, so it is used up and no archive
  // name remains.
  const Case cases[] = {
      {"x a.zip /aox", "switch -ao takes a, s, u or t: /aox"},
      {"x a.zip /r1", "/r1"},
      {"a a.zip /tmp", "switch -t names no known archive type"},
      {"x a.zip /oc:", "switch -o may not name a disk (c:)"},
      {"l /y", "no archive name"},
  };
  for (const Case& c : cases) {
    Options o;
    std::string error;
    EXPECT_FALSE(Parse(c.line, &o, &error)) << c.line;
    EXPECT_NE(error.find(c.named), std::string::npos)
        << c.line << " gave: " << error;
  }
}

// The second argument tells whether the archive name has already been seen.
TEST(SlashSwitch, OnlyATokenWithOneSlashAtItsStart) {
  EXPECT_TRUE(IsSlashSwitch("/y", false));
  EXPECT_TRUE(IsSlashSwitch("/y", true));
  EXPECT_FALSE(IsSlashSwitch("/", true));
  EXPECT_FALSE(IsSlashSwitch("y", true));
  EXPECT_FALSE(IsSlashSwitch("/y/", true));
  EXPECT_FALSE(IsSlashSwitch("-y", true));
  // Before the archive only a whole switch counts; after it its name does.
  EXPECT_FALSE(IsSlashSwitch("/yes", false));
  EXPECT_TRUE(IsSlashSwitch("/yes", true));
}

}  // namespace
