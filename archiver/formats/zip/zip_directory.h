// A zip archive's central directory, read into one compact table: per
// entry the fixed fields the readers and the writer's listing need (about
// 56 bytes), the names decoded as their writers meant them (see
// zip_names.h) into one buffer, and whether entries share their bytes
// (overlap), as hostile archives do to multiply their size. The directory
// is read in blocks, never whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/result_codes.h"

struct ZipRecord {
  std::uint64_t offset = 0;  // of the local header
  std::uint64_t packed = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::uint32_t attributes = 0;  // the external ones
  std::uint32_t dos_time = 0;    // date << 16 | time, local
  std::int32_t unix_mtime = 0;   // the extended timestamp's, if has_unix_mtime
  std::uint32_t name_at = 0;     // the decoded name, in ZipDirectory::names
  std::uint32_t name_size = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint8_t system = 0;  // of the writer: the high byte of "made by"
  bool has_unix_mtime = false;
  bool name_ok = true;  // false: flagged as UTF-8, but it is not
};

struct ZipDirectory {
  std::vector<ZipRecord> records;  // in the directory's order
  std::string names;               // UTF-8, one after another
  std::string comment;             // the archive's, as stored
  std::uint64_t claimed = 0;       // entries the end record claims
  std::uint64_t offset = 0;        // of the central directory
  std::uint64_t size = 0;          // of the central directory
  bool zip64 = false;              // found through a zip64 end record
  bool found = false;  // an end record whose directory lies in the file
  bool overlapping = false;
  bool multi_volume = false;  // an end record of a split archive's part

  std::string_view Name(std::size_t index) const {
    return std::string_view(names).substr(records[index].name_at,
                                          records[index].name_size);
  }
};

// The records of a central directory of size bytes at offset in fd, one
// after another, read in blocks.
class ZipCentralRecords {
 public:
  ZipCentralRecords(int fd, std::uint64_t offset, std::uint64_t size);
  // The next record's bytes, or empty at the end. False for a record cut
  // short, one without its signature, or a read that fails.
  bool Next(std::string_view* record);

 private:
  // At least need bytes from at_ on.
  bool Fill(std::size_t need);

  int fd_;
  std::uint64_t next_;
  std::uint64_t end_;
  std::string buffer_;
  std::size_t at_ = 0;
};

// Each candidate end record, the first in the file first; an end record
// with a zip64 locator before it is followed to its zip64 directory,
// whatever its own fields say. accept picks the directory to take, so that
// a caller that reads with another reader looks at exactly its entries.
using AcceptDirectory = std::function<bool(const ZipDirectory&)>;
ZipDirectory ReadZipDirectory(const std::string& path,
                              const AcceptDirectory& accept);

// The directory of the zip at path, whole and consistent: the first whose
// entries are all there, as many as its end record claims. Fails as
// damaged (no directory, or one that is inconsistent, a name flagged
// UTF-8 that is not), unsupported (a part of a split archive) or not
// found, with error.
Result OpenZipDirectory(const std::string& path, ZipDirectory* directory,
                        std::string* error);

// Whether a file's first bytes are those of a zip: a local header, the
// end record of an empty archive, the zip64 end record of an empty zip64
// archive or of one that claims entries it does not hold, or a split
// archive's marker.
bool IsZipSignature(const unsigned char* bytes, std::size_t size);

// Whether a zip that another reader read holds the entries that its last
// end record claims (through its zip64 end record where it has one), count
// being those the reader found; *claimed tells how many. A 16-bit count is
// compared modulo 2^16, since writers without zip64 let it wrap. True where
// no end record tells.
bool HoldsClaimedEntries(const std::string& path, std::uint64_t count,
                         std::uint64_t* claimed);

// Whether a file ends with the end record of a split archive's last part
// (its disk number is not 0), whatever its first bytes; tail: the file's
// last 22 + 65,535 bytes, or all of a shorter one.
bool EndsSplitArchive(std::string_view tail);

