// The model's derived views of a file record: times as Unix time, and the
// kind of entry from its attributes and empty-stream flags.
#include <gtest/gtest.h>

#include "archiver/formats/sevenzip/container/archive_model.h"

namespace {

TEST(ArchiveModel, FileTimeToUnix) {
  struct Case {
    std::uint64_t value;
    std::int64_t seconds;
    long nanoseconds;
  } cases[] = {
      {116444736000000000, 0, 0},
      {116444736000000001, 0, 100},
      {116444735999999999, -1, 999999900},  // just before 1970
      {0, -11644473600, 0},                 // 1601-01-01
      // 2020-09-13 12:26:40.1234567 UTC, as bsdtar stores it.
      {132444736001234567, 1600000000, 123456700},
      // Past what a signed value holds: no wrap to before 1601.
      {9223372036854775808u, 910692730085, 477580800},
      {18446744073709551615u, 1833029933770, 955161500},
  };
  for (const Case& c : cases) {
    sevenzip::FileTime time{true, c.value};
    std::int64_t seconds;
    long nanoseconds;
    time.ToUnix(&seconds, &nanoseconds);
    EXPECT_EQ(seconds, c.seconds) << c.value;
    EXPECT_EQ(nanoseconds, c.nanoseconds) << c.value;
  }
}

TEST(ArchiveModel, KindOfEntry) {
  constexpr std::uint32_t kUnix = sevenzip::kAttributeUnixExtension;
  struct Case {
    const char* what;
    bool has_stream, is_empty_file, has_attributes;
    std::uint32_t attributes;
    bool directory, symlink;
  } cases[] = {
      {"a file", true, false, false, 0, false, false},
      {"an empty stream, not a file", false, false, false, 0, true, false},
      {"an empty file", false, true, false, 0, false, false},
      {"the directory attribute", false, true, true, 0x10, true, false},
      {"a Unix folder", false, false, true, kUnix | 0040755u << 16, true,
       false},
      {"a Unix link", true, false, true, kUnix | 0120777u << 16, false, true},
      // The Unix type wins over the empty-stream flags.
      {"a Unix file without data", false, false, true, kUnix | 0100644u << 16,
       false, false},
      {"high bits without the flag", true, false, true, 0120777u << 16, false,
       false},
  };
  for (const Case& c : cases) {
    sevenzip::FileRecord file;
    file.has_stream = c.has_stream;
    file.is_empty_file = c.is_empty_file;
    file.has_attributes = c.has_attributes;
    file.attributes = c.attributes;
    EXPECT_EQ(file.IsDirectory(), c.directory) << c.what;
    EXPECT_EQ(file.IsSymlink(), c.symlink) << c.what;
  }
}

}  // namespace
