/*
 * Tables for the rules that turn names stored in an archive into paths below the output folder.
 * SafeParts splits a name or refuses it with a reason, and SafeLinkTarget judges a link's target
 * by the folder the link lies in. NamesOutputFolder recognises names that mean the output folder
 * itself, and NumberedName derives a variant of a name.
 */
#include "archiver/files/extract_path.h"

#include <gtest/gtest.h>

namespace {

TEST(SafeParts, Table) {
  struct Case {
    const char* stored;
    PathParts parts;  // empty: refused
  };
  // Both slashes separate parts, and empty and "." parts vanish. A ".." part is refused wherever
  // it stands, even in dir\..\x, which would stay inside; "a..b" and "..c" are ordinary names.
  const Case cases[] = {
      {"a.txt", {"a.txt"}},
      {"dir/sub/a.txt", {"dir", "sub", "a.txt"}},
      {"dir\\sub\\a.txt", {"dir", "sub", "a.txt"}},
      {"./dir//a.txt", {"dir", "a.txt"}},
      {"dir/", {"dir"}},
      {"a..b/..c", {"a..b", "..c"}},
      {"/etc/passwd", {}},
      {"\\windows\\x", {}},
      {"c:/x.txt", {}},
      {"C:x.txt", {}},
      {"../x.txt", {}},
      {"dir/../../x.txt", {}},
      {"dir\\..\\x", {}},
      {"", {}},
      {".", {}},
      {"./", {}},
  };
  for (const Case& c : cases) {
    PathParts parts;
    std::string reason;
    bool safe = SafeParts(c.stored, &parts, &reason);
    EXPECT_EQ(safe, !c.parts.empty()) << c.stored;
    if (safe)
      EXPECT_EQ(parts, c.parts) << c.stored;
    else
      EXPECT_NE(reason, "") << c.stored;
  }
}

TEST(SafeLinkTarget, Table) {
  struct Case {
    PathParts link;
    const char* target;
    bool safe;
  };
  // A link in folder a may climb one level, one in a/b two. After a name, ".." is refused even if
  // the count stays inside: sub/../../x from a/link would end at x.
  const Case cases[] = {
      {{"link"}, "file.txt", true},
      {{"link"}, "dir/file.txt", true},
      {{"link"}, "./file.txt", true},
      {{"link"}, "..", false},
      {{"link"}, "../outside", false},
      {{"a", "link"}, "../file.txt", true},
      {{"a", "link"}, "../../file.txt", false},
      {{"a", "b", "link"}, "../../x", true},
      {{"a", "b", "link"}, "../../../x", false},
      {{"a", "link"}, "sub/../../x", false},
      {{"a", "link"}, "sub/..", false},
      {{"link"}, "/etc/passwd", false},
      {{"link"}, "\\x", false},
      {{"link"}, "c:\\x", false},
      {{"link"}, "", false},
      {{"a", "link"}, "..\\..\\x", false},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(SafeLinkTarget(c.link, c.target, &reason), c.safe)
        << c.target << " from depth " << c.link.size();
  }
}

TEST(NamesOutputFolder, OnlyRelativePathsWithoutAName) {
  for (const char* stored : {".", "./", ".//.", "./."})
    EXPECT_TRUE(NamesOutputFolder(stored)) << stored;
  // The empty name and rooted names do not count, although they hold no name either.
  for (const char* stored : {"", "/", "//", "/./", "a", "./a", "..", "c:"})
    EXPECT_FALSE(NamesOutputFolder(stored)) << stored;
}

TEST(NumberedName, Table) {
  // The number goes before the last extension only, and a leading dot does not start an extension.
  EXPECT_EQ(NumberedName("name.txt", 1), "name_1.txt");
  EXPECT_EQ(NumberedName("name.tar.gz", 2), "name.tar_2.gz");
  EXPECT_EQ(NumberedName("name", 3), "name_3");
  EXPECT_EQ(NumberedName(".profile", 1), ".profile_1");
}

}  // namespace
