// The records a zip writer puts down: an entry's local header and its
// central record, the end of the central directory (with its zip64 record
// and locator where a count, size or offset needs them), and an old
// entry's central record moved to a new offset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint16_t kAesMethod = 99;
// WinZip AES: the salt and password verifier before the data, the
// authentication code after it.
constexpr std::size_t kAesPrefixSize = 18;
constexpr std::size_t kAesCodeSize = 10;

// What an entry's two headers say.
struct ZipEntryHeader {
  std::string_view name;  // as stored, '/' at the end of a folder's
  std::uint16_t flags = 0;
  std::uint16_t method = 0;  // as stored: kAesMethod under AES
  std::uint32_t dos_time = 0;  // date << 16 | time
  std::uint32_t crc = 0;
  std::uint64_t packed = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;      // of the local header, for the central
  std::uint32_t attributes = 0;  // external, for the central
  std::optional<std::uint32_t> unix_mtime;  // an extended timestamp
  std::optional<std::uint16_t> aes_method;  // the method under AES
  // Both sizes in a zip64 field of the local header: decided before the
  // data is written, so that the header keeps its length when it is
  // filled in afterwards.
  bool zip64_local = false;
};

// The local header's length, the same before and after its sizes are
// known.
std::size_t LocalHeaderSize(const ZipEntryHeader& header);
void AppendLocalHeader(const ZipEntryHeader& header, std::string* out);
void AppendCentralRecord(const ZipEntryHeader& header, std::string* out);

// An old entry's central record as stored, with its local header now at
// offset: a zip64 field gives the offset where it needs 64 bits, and keeps
// the sizes it held; the other fields and the comment stay as they were.
void AppendMovedRecord(std::string_view record, std::uint64_t offset,
                       std::string* out);

// The end of a central directory of entries at offset, size bytes long.
void AppendDirectoryEnd(std::uint64_t entries, std::uint64_t offset,
                        std::uint64_t size, std::string_view comment,
                        std::string* out);
