// The parsed contents of a 7z archive's header, as the archive states them:
// the packed streams with their offsets in the file, the folders with their
// coder records as stored, the substreams and the file properties. The
// reader decodes from it; the writer copies unchanged folders from it: their
// packed bytes from `PackStream::offset`, their coders' records as parsed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archiver/formats/sevenzip/container/entry_attributes.h"
#include "archiver/formats/sevenzip/container/file_table.h"
#include "archiver/formats/sevenzip/container/folder_table.h"

namespace sevenzip {

// One packed stream: where its bytes are in the file, and its stored CRC.
struct PackStream {
  std::uint64_t offset = 0;  // from the start of the file
  std::uint64_t size = 0;
  bool has_crc = false;
  std::uint32_t crc = 0;
};

// One substream: a file's data inside its folder.
struct Substream {
  std::uint64_t size = 0;
  bool has_crc = false;
  std::uint32_t crc = 0;
};

// A time as stored: 100-nanosecond units since 1601-01-01 UTC.
struct FileTime {
  bool defined = false;
  std::uint64_t value = 0;

  // The same instant as Unix seconds and nanoseconds (0 to 999,999,999;
  // seconds are negative before 1970). Every stored value has one: the
  // largest, 2^64 - 1, is some 1.8e12 seconds after 1970.
  void ToUnix(std::int64_t* seconds, long* nanoseconds) const {
    constexpr std::uint64_t kUnitsPerSecond = 10000000;
    constexpr std::uint64_t k1970 = kFiletimeToUnix;
    if (value >= k1970) {
      std::uint64_t units = value - k1970;
      *seconds = static_cast<std::int64_t>(units / kUnitsPerSecond);
      *nanoseconds = static_cast<long>(units % kUnitsPerSecond * 100);
      return;
    }
    std::uint64_t before = k1970 - value;
    std::uint64_t whole = (before + kUnitsPerSecond - 1) / kUnitsPerSecond;
    *seconds = -static_cast<std::int64_t>(whole);
    *nanoseconds =
        static_cast<long>((whole * kUnitsPerSecond - before) * 100);
  }

  // Nanoseconds since 1970, held to what 64 bits count (up to 2262).
  std::int64_t UnixNanoseconds() const {
    std::int64_t seconds;
    long nanoseconds;
    ToUnix(&seconds, &nanoseconds);
    constexpr std::int64_t kMost = INT64_MAX / 1000000000 - 1;
    if (seconds > kMost)
      return INT64_MAX;
    if (seconds < -kMost)
      return INT64_MIN;
    return seconds * 1000000000 + nanoseconds;
  }
};

// One file record with every property the reader understands, plus where
// its data lies: a file of the FileTable read back whole.
struct FileRecord {
  std::string name;            // UTF-8, converted from the stored UTF-16
  bool has_stream = true;      // false: an empty stream (folder or empty file)
  bool is_empty_file = false;  // an empty stream that is a file
  bool is_anti = false;        // an anti-item: deletes the name on update
  FileTime ctime, atime, mtime;
  bool has_attributes = false;
  std::uint32_t attributes = 0;
  // Data, for a file with a stream:
  std::uint64_t size = 0;
  bool has_crc = false;
  std::uint32_t crc = 0;
  std::int64_t folder = -1;  // -1: no data
  std::uint64_t index_in_folder = 0;
  // Its folder's packed bytes, known when the file is alone in its folder.
  bool has_packed_size = false;
  std::uint64_t packed_size = 0;
  bool encrypted = false;  // its folder has an AES coder

  StoredKind Stored() const {
    return {has_attributes, attributes, has_stream, is_empty_file};
  }
  bool HasUnixMode() const {
    return has_attributes && (attributes & kAttributeUnixExtension) != 0;
  }
  std::uint32_t UnixMode() const { return UnixModeOf(Stored()); }
  EntryKind Kind() const { return KindOf(Stored()); }
  bool IsDirectory() const { return Kind() == EntryKind::kFolder; }
  bool IsSymlink() const { return Kind() == EntryKind::kSymlink; }
};

// The whole parsed archive.
struct ArchiveModel {
  std::uint8_t version_major = 0;
  std::uint8_t version_minor = 0;
  std::uint64_t next_header_offset = 0;  // from the end of the 32-byte start
  std::uint64_t next_header_size = 0;
  bool header_encoded = false;  // the header was packed with its own coders
  bool header_encrypted = false;
  std::vector<PackStream> pack_streams;
  FolderTable folders;
  std::vector<Substream> substreams;  // of all folders, in folder order
  FileTable files;                    // in archive order
};

}  // namespace sevenzip
