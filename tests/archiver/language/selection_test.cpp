/*
 * Runs whole command lines through SplitCommandLine, ParseOptions and Selection::Build, then
 * checks which archive paths the resulting Selection takes. Single paths go to Selects; to find
 * names that matched nothing, paths go to MarkMatches first and the gathered marks then go to
 * Unmatched. The fixture tests write a list file to disk, because names given with @ are read from
 * there.
 */
#include "archiver/language/selection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "archiver/language/command_line.h"

namespace {

// Failures here are recorded with EXPECT, which does not stop the test, so the caller gets a
// Selection even when a stage failed. The && keeps ParseOptions from running on the tokens of a
// failed split. Lines that are meant to fail cannot go through this helper.
Selection Select(const std::string& line) {
  std::vector<std::string> tokens;
  std::string error;
  Options options;
  EXPECT_TRUE(SplitCommandLine(line, &tokens, &error) &&
              ParseOptions(tokens, &options, &error))
      << error;
  Selection selection;
  EXPECT_TRUE(selection.Build(options, &error)) << error;
  return selection;
}

struct Case {
  const char* line;
  const char* path;
  bool selected;
};

TEST(Selection, Table) {
  const Case cases[] = {
      // No name means "*", everything at every depth.
      {"l a.zip", "top.txt", true},
      {"l a.zip", "a/b/c.bin", true},
      // Recursion: the last part matches at any depth.
      {"l a.zip *.doc", "x.doc", true},
      {"l a.zip *.doc", "sub/deep/x.doc", true},
      {"l a.zip -r- *.doc", "x.doc", true},
      {"l a.zip -r- *.doc", "sub/x.doc", false},
      // Folder parts are matched from the top.
      {"l a.zip src\\*.cpp", "src/a.cpp", true},
      {"l a.zip src\\*.cpp", "src/sub/a.cpp", true},
      {"l a.zip src\\*.cpp", "lib/src/a.cpp", false},
      {"l a.zip -r- src/*.cpp", "src/sub/a.cpp", false},
      {"l a.zip src/*.cpp", "src/a.h", false},
      // A matched folder selects all below it.
      {"l a.zip -r- docs", "docs", true},
      {"l a.zip -r- docs", "docs/a/b.txt", true},
      {"l a.zip -r- docs/", "docs/a.txt", true},
      {"l a.zip -r- docs", "docsx/a.txt", false},
      // -r0 recurses for wildcards only.
      {"l a.zip -r0 *.txt", "a/b.txt", true},
      {"l a.zip -r0 b.txt", "a/b.txt", false},
      {"l a.zip -r0 b.txt", "b.txt", true},
      // *.* needs a dot; names are case sensitive.
      {"l a.zip *.*", "Makefile", false},
      {"l a.zip *.*", "dir/Makefile", false},
      {"l a.zip *.txt", "A.TXT", false},
      // -i adds, -x removes, with their own recursion.
      {"l a.zip *.txt -i!*.md", "x/y.md", true},
      {"l a.zip -i!*.md", "y.txt", false},
      {"l a.zip -ir-!*.md", "x/y.md", false},
      {"l a.zip -x!temp.*", "sub/temp.txt", false},
      {"l a.zip -x!temp.*", "sub/keep.txt", true},
      {"l a.zip -xr-!temp.*", "sub/temp.txt", true},
      {"l a.zip -xr-!temp.*", "temp.txt", false},
      {"l a.zip -x!build", "build/out/a.o", false},
      // Separators and dot parts in archive names.
      {"l a.zip a\\b\\c.txt", "a/b/c.txt", true},
      {"l a.zip a/b/c.txt", "./a//b\\c.txt", true},
  };
  // Each row builds its own Selection, so no row depends on another. The line and path are printed
  // because all rows share this one check.
  for (const Case& c : cases)
    EXPECT_EQ(Select(c.line).Selects(c.path), c.selected)
        << c.line << " | " << c.path;
}

TEST(Selection, NamesThatMatchNothing) {
  struct MatchCase {
    const char* line;
    std::vector<std::string> paths;
    // Compared as a vector, so the order counts too: names come back in the order they were typed,
    // as with nosuch before *.md.
    std::vector<std::string> unmatched;
  };
  const MatchCase cases[] = {
      {"l a.zip", {}, {}},  // no names given: nothing to warn of
      {"l a.zip a.txt nosuch *.md", {"a.txt", "b.txt"}, {"nosuch", "*.md"}},
      // Both names match the same entry; the exclusion does not count.
      {"l a.zip docs docs/*.txt -x!docs", {"docs/a.txt"}, {}},
      {"l a.zip -r- *.txt", {"sub/a.txt"}, {"*.txt"}},
      {"l a.zip src\\*.cpp", {"src/deep/x.cpp"}, {}},
      {"l a.zip nosuch", {}, {"nosuch"}},
  };
  for (const MatchCase& c : cases) {
    Selection selection = Select(c.line);
    // One vector gathers the marks of all paths in a row, so a name counts as matched once any
    // path has hit it. With no paths it is still empty when Unmatched gets it, and nosuch must be
    // reported all the same.
    std::vector<bool> matched;
    for (const std::string& path : c.paths)
      selection.MarkMatches(path, &matched);
    EXPECT_EQ(selection.Unmatched(matched), c.unmatched) << c.line;
  }
}

class ListFileSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time from using the same file.
    path_ = ::testing::TempDir() + "selection_list_" +
            std::to_string(::getpid()) + ".txt";
  }
  // The result is ignored because a test need not have written the file.
  void TearDown() override { std::remove(path_.c_str()); }
  void Write(const std::string& text) {
    // Binary mode keeps the \r\n bytes as given on every platform. The temporary stream closes at
    // the end of the statement, so the text is in the file before Build reads it.
    std::ofstream(path_, std::ios::binary) << text;
  }
  std::string path_;
};

TEST_F(ListFileSelection, NamesAndWildcardsFromTheFile) {
  // One file holds a UTF-8 byte order mark, a quoted name with a space, and both CR LF and LF line
  // ends. If the mark or the quotes stayed in the first name, My programs/a.cpp would not be
  // selected.
  Write("\xEF\xBB\xBF\"My programs\\*.cpp\"\r\nSrc\\*.cpp\n");
  Selection s = Select("l a.zip @" + path_);
  EXPECT_TRUE(s.Selects("My programs/a.cpp"));
  EXPECT_TRUE(s.Selects("Src/x/b.cpp"));
  EXPECT_FALSE(s.Selects("Other/a.cpp"));
  // With only an exclusion given, everything else stays selected, so Src/b.h passes while
  // Src/b.cpp does not.
  Selection x = Select("l a.zip -x@" + path_);
  EXPECT_FALSE(x.Selects("Src/b.cpp"));
  EXPECT_TRUE(x.Selects("Src/b.h"));
}

TEST_F(ListFileSelection, AMissingListFileIsAnError) {
  for (const std::string& line :
       {"l a.zip @" + path_, "l a.zip -i@" + path_, "l a.zip -x@" + path_}) {
    std::vector<std::string> tokens;
    std::string error;
    Options options;
    // Parsing has to succeed even though the file is missing; it is Build that reports it, with
    // the path in the message.
    ASSERT_TRUE(SplitCommandLine(line, &tokens, &error) &&
                ParseOptions(tokens, &options, &error));
    Selection selection;
    EXPECT_FALSE(selection.Build(options, &error)) << line;
    EXPECT_NE(error.find(path_), std::string::npos) << error;
  }
}

}  // namespace
