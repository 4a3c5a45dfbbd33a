/*
 * Checks three decisions made from names: whether a name may be archived, whether a path is a
 * network name, and which format an archive gets. Each test walks a table of inputs and expected
 * answers.
 */
#include "archiver/language/name_rules.h"

#include <utility>

#include <gtest/gtest.h>

#include "archiver/formats/archive_type.h"

namespace {

TEST(CheckNameToArchive, TheRulesOnNames) {
  struct Case {
    const char* name;
    bool allowed;
  };
  // Wildcards pass in the last part of a name but not in a folder part: Dir1\Dir2\g?.txt is
  // allowed, Dir1\D?r2\file1.txt is not. A colon is refused after a single leading letter, as in
  // C:file, but accepted in "name:with colon".
  const Case cases[] = {
      {"Dir1\\*.cpp", true},           {"Dir1\\Dir2\\g?.txt", true},
      {"*", true},                     {".", true},
      {"a b/c d.txt", true},           {"name:with colon", true},
      {"c:\\Dir1\\*.cpp", false},      {"C:file", false},
      {"\\\\server\\share", false},    {"//server/share", false},
      {"/etc", false},                 {"\\root", false},
      {"Dir1\\D?r2\\file1.txt", false}, {"*\\x", false},
      {"docs\\", false},               {"docs/", false},
      {"..\\up", false},               {"a/../b", false},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_EQ(CheckNameToArchive(c.name, &problem), c.allowed) << c.name;
    if (!c.allowed) {
      EXPECT_NE(problem.find(c.name), std::string::npos) << problem;
    }
  }
}

TEST(HasNetworkName, TwoSeparatorsNotBothSlashes) {
  // Two leading slashes do not make a network name here, though the name check above refuses
  // //server/share for its leading separator.
  const std::pair<const char*, bool> cases[] = {
      {"\\\\server\\share", true}, {"\\/server", true},  {"/\\server", true},
      {"//tmp/out", false},        {"/tmp/out", false}, {"\\tmp\\out", false},
      {"soft", false},             {"", false},
  };
  for (const auto& [path, network] : cases)
    EXPECT_EQ(HasNetworkName(path), network) << path;
}

TEST(ChooseArchiveType, SwitchExistingArchiveAndExtension) {
  const Format* zip = WrittenFormatNamed("zip");
  const Format* seven = WrittenFormatNamed("7z");
  const ExistingFile missing{ExistingFile::kMissing, nullptr};
  const ExistingFile zip_file{ExistingFile::kArchive, zip};
  const ExistingFile seven_file{ExistingFile::kArchive, seven};
  struct Case {
    const char* type;  // -t, or null
    const char* path;
    ExistingFile existing;
    bool allowed;
    const Format* chosen;
  };
  // An existing archive's format outweighs the extension, and a -t that disagrees with it is
  // refused. With neither to go by, the extension decides, and a path without one gets 7z. The dot
  // in dir.zip/archive belongs to the folder and does not count.
  const Case cases[] = {
      {nullptr, "a.zip", missing, true, zip},
      {nullptr, "a.ZiP", missing, true, zip},
      {nullptr, "a.7z", missing, true, seven},
      {nullptr, "archive", missing, true, seven},
      {nullptr, "dir.zip/archive", missing, true, seven},
      {nullptr, "a.7z", zip_file, true, zip},
      {"zip", "a.7z", missing, true, zip},
      {"7z", "a.zip", missing, true, seven},
      {"7z", "a.zip", zip_file, false, zip},
      {"zip", "a.zip", seven_file, false, zip},
      {nullptr, "a.zip", {ExistingFile::kOther, nullptr}, false, zip},
      {"zip", "a.zip", {ExistingFile::kUnreadable, nullptr}, false, zip},
  };
  for (const Case& c : cases) {
    std::optional<std::string> type;
    if (c.type)
      type = c.type;
    const Format* chosen = zip;
    std::string error;
    EXPECT_EQ(ChooseArchiveType(type, c.path, c.existing, &chosen, &error),
              c.allowed) << c.path;
    // The chosen format is compared only where the choice is allowed.
    if (c.allowed) {
      EXPECT_EQ(chosen, c.chosen) << c.path;
    }
  }
}

}  // namespace
