// A zip archive's central directory read on its own, beside libzip: what
// libzip keeps to itself (the general-purpose flags, the central extra
// fields as stored, each entry's local offset), and whether entries share
// their bytes (overlap), as hostile archives do to multiply their size.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ZipRecord {
  std::string raw_name;  // the name's bytes as stored
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::string extra;  // the central extra fields
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::uint64_t packed = 0;
  std::uint64_t offset = 0;  // of the local header
};

struct ZipDirectory {
  std::vector<ZipRecord> records;  // in the directory's order
  bool found = false;  // an end record whose directory lies in the file
  bool overlapping = false;
};

// Each candidate end record, the first in the file first; an end record
// with a zip64 locator before it is followed to its zip64 directory,
// whatever its own fields say. accept picks the directory that the caller's
// own reader reads, so that the checks look at exactly those entries.
using AcceptDirectory = std::function<bool(const ZipDirectory&)>;
ZipDirectory ReadZipDirectory(const std::string& path,
                              const AcceptDirectory& accept);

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

// The extra field of that id among fields as stored, or empty.
std::string ExtraField(const std::string& extra, std::uint16_t id);

// General-purpose flag 0: the entry is encrypted.
constexpr std::uint16_t kEncryptedFlag = 1;
// General-purpose flag 11: the name and comment are UTF-8.
constexpr std::uint16_t kUtf8Flag = 1 << 11;
