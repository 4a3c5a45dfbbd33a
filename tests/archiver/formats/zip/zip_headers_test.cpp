/*
 * Builds Zip headers in memory and checks them in two ways: by reading single fields at their byte
 * offsets, and by writing the bytes to a sparse file that OpenZipDirectory reads back. Header
 * supplies entries with fixed time and checksum, so only name, size and offset vary. The cases sit
 * on both sides of the limits where 32-bit sizes and offsets or the 16-bit entry count no longer
 * suffice.
 */
#include "archiver/formats/zip/zip_headers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "archiver/formats/zip/zip_directory.h"

namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// Zip stores numbers with the lowest byte first, so the loop runs from the last byte down: bytes
// C8 00 00 00 give 200. The cast keeps bytes from 0x80 up from being sign-extended into the value.
std::uint64_t Get(const std::string& bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

ZipEntryHeader Header(std::string_view name, std::uint64_t size,
                      std::uint64_t offset) {
  ZipEntryHeader header;
  header.name = name;
  header.crc = 0x12345678;
  header.size = header.packed = size;
  header.offset = offset;
  header.unix_mtime = 1'600'000'000;
  // The bound includes 0xFFFFFFFF itself, because in a 32-bit size field that value says the real
  // size is in the zip64 field.
  header.zip64_local = size >= 0xFFFFFFFF;
  return header;
}

// A sparse file with each piece of bytes at its offset.
std::string SparseFile(const std::vector<std::pair<std::uint64_t, std::string>>&
                           pieces) {
  // mkstemp writes the chosen name over the X's, so the path must be a writable array. The caller
  // removes the file.
  char path[] = "/tmp/qh-zip-headers-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  // Writing at an offset past the end leaves a hole, so a directory at 20 GiB takes almost no disk
  // space.
  for (const auto& [offset, bytes] : pieces)
    EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
  close(fd);
  return path;
}

// Sizes and offsets past 4 GiB, in new records and in old ones moved, as
// the directory reader reads them back.
TEST(ZipHeaders, Zip64FieldsWhereValuesNeedThem) {
  std::string local;
  AppendLocalHeader(Header("big.img", 5 * kGiB, 0), &local);
  EXPECT_EQ(local.size(), LocalHeaderSize(Header("big.img", 5 * kGiB, 0)));
  EXPECT_EQ(Get(local, 18, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Get(local, 30 + 7 + 4, 8), 5 * kGiB);  // the zip64 field's size

  std::string old_small, old_big;
  AppendCentralRecord(Header("small.txt", 10, 100), &old_small);
  AppendCentralRecord(Header("big.img", 5 * kGiB, 6 * kGiB), &old_big);
  std::string directory;
  AppendCentralRecord(Header("big.img", 5 * kGiB, 0), &directory);
  AppendCentralRecord(Header("far.txt", 10, 6 * kGiB), &directory);
  AppendMovedRecord(old_small, 7 * kGiB, &directory);  // gets a zip64 offset
  AppendMovedRecord(old_big, 8 * kGiB, &directory);    // keeps its sizes
  AppendMovedRecord(old_big, 100, &directory);         // loses the offset
  std::string end;
  // The offset given here must match where SparseFile puts the directory below, since the reader
  // finds the directory through the end record.
  AppendDirectoryEnd(5, 20 * kGiB, directory.size(), "note", &end);
  std::string path = SparseFile({{0, local}, {20 * kGiB, directory + end}});

  ZipDirectory read;
  std::string error;
  ASSERT_EQ(OpenZipDirectory(path, &read, &error), Result::kSuccess) << error;
  unlink(path.c_str());
  EXPECT_TRUE(read.zip64);
  EXPECT_EQ(read.comment, "note");
  struct Expected {
    const char* name;
    std::uint64_t size;
    std::uint64_t offset;
  };
  const Expected expected[] = {{"big.img", 5 * kGiB, 0},
                               {"far.txt", 10, 6 * kGiB},
                               {"small.txt", 10, 7 * kGiB},
                               {"big.img", 5 * kGiB, 8 * kGiB},
                               {"big.img", 5 * kGiB, 100}};
  // Stops the test on a wrong count, as the loop below indexes five records.
  ASSERT_EQ(read.records.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read.Name(i), expected[i].name);
    EXPECT_EQ(read.records[i].size, expected[i].size);
    EXPECT_EQ(read.records[i].packed, expected[i].size);
    EXPECT_EQ(read.records[i].offset, expected[i].offset);
    EXPECT_EQ(read.records[i].crc, 0x12345678u);
    EXPECT_EQ(read.records[i].unix_mtime, 1'600'000'000);
  }
}

// A record moved where nothing needs 64 bits stays as it was but for its
// offset; one that gains a zip64 field needs version 4.5 to extract.
TEST(ZipHeaders, MovedRecordsChangeOnlyWhatTheyMust) {
  std::string old;
  AppendCentralRecord(Header("a.txt", 10, 100), &old);
  std::string moved;
  AppendMovedRecord(old, 200, &moved);
  ASSERT_EQ(moved.size(), old.size());
  // The offset field is bytes 42 to 45 of a central record; the two comparisons after this cover
  // the bytes on either side of it.
  EXPECT_EQ(Get(moved, 42, 4), 200u);
  EXPECT_EQ(moved.substr(0, 42), old.substr(0, 42));
  EXPECT_EQ(moved.substr(46), old.substr(46));

  std::string far;
  AppendMovedRecord(old, 5 * kGiB, &far);
  // The zip64 field adds 12 bytes: 2 for its id, 2 for its length and 8 for the offset.
  EXPECT_EQ(far.size(), old.size() + 12);
  EXPECT_EQ(Get(far, 6, 2), 45u);
  EXPECT_EQ(Get(far, 42, 4), 0xFFFFFFFFu);
}

TEST(ZipHeaders, ManyEntriesGetAZip64End) {
  std::string end;
  // Only the count is too large here: 70,000 entries do not fit in 16 bits, while the offset and
  // size would fit in 32.
  AppendDirectoryEnd(70'000, 1000, 500, "", &end);
  // The zip64 end record takes 56 bytes, its locator 20 and the ordinary end record 22, so they
  // start at 0, 56 and 76. The record follows the directory, hence 1000 + 500 = 1500 in the
  // locator.
  ASSERT_EQ(end.size(), 56u + 20 + 22);
  EXPECT_EQ(Get(end, 0, 4), 0x06064B50u);
  EXPECT_EQ(Get(end, 32, 8), 70'000u);
  EXPECT_EQ(Get(end, 56 + 8, 8), 1500u);  // the locator: where the record is
  EXPECT_EQ(Get(end, 76 + 10, 2), 0xFFFFu);
  std::string small;
  AppendDirectoryEnd(3, 1000, 500, "", &small);
  EXPECT_EQ(small.size(), 22u);
  EXPECT_EQ(Get(small, 10, 2), 3u);
}

}  // namespace
