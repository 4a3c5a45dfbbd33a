/*
 * Reads a 7z header in two steps that fill one ArchiveModel. ParseStartHeader checks the fixed
 * start and tells where the header block lies; the caller then fetches that block, compares its
 * CRC and passes the bytes to ParseHeaderBlock. A plain block is walked section by section, and
 * its files are tied to their streams last, when both are known.
 */
#include "archiver/formats/sevenzip/container/header_parser.h"

#include <cstring>

#include "archiver/deflate/crc32.h"
#include "archiver/formats/sevenzip/container/header_parts.h"

namespace sevenzip {
namespace {

// Sections of the archive's header before the files.
Result ParseHeaderSections(ByteReader& reader, std::uint64_t file_size,
                           ArchiveModel* model, std::string* error) {
  // id is always the next section's id, read ahead. Every section is optional but their order is
  // fixed: one out of place matches no later test and ends at the check for kIdEnd.
  std::uint64_t id;
  if (!reader.ReadNumber(&id))
    return HeaderDamaged("header", error);
  if (id == kIdArchiveProperties) {
    for (std::uint64_t type; reader.ReadNumber(&type) && type != kIdEnd;) {
      std::uint64_t size;
      if (!reader.ReadNumber(&size) || !reader.Skip(size))
        return HeaderDamaged("archive properties", error);
    }
    if (!reader.ReadNumber(&id))
      return HeaderDamaged("header", error);
  }
  if (id == kIdAdditionalStreamsInfo) {
    // Only writers of long ago stored these; their data is never needed.
    ArchiveModel unused;
    if (Result result = ParseStreamsInfo(reader, file_size, &unused, error);
        result != Result::kSuccess)
      return result;
    if (!reader.ReadNumber(&id))
      return HeaderDamaged("header", error);
  }
  if (id == kIdMainStreamsInfo) {
    if (Result result = ParseStreamsInfo(reader, file_size, model, error);
        result != Result::kSuccess)
      return result;
    if (!reader.ReadNumber(&id))
      return HeaderDamaged("header", error);
  }
  if (id == kIdFilesInfo) {
    if (Result result = ParseFilesInfo(reader, model, error);
        result != Result::kSuccess)
      return result;
    if (!reader.ReadNumber(&id))
      return HeaderDamaged("header", error);
  }
  if (id != kIdEnd)
    return HeaderDamaged("header", error);
  // Runs even when there was no files section, so folders with data but no files are still caught.
  return TieSubstreams(model, error);
}

// Goes from the last byte to the first, so that the last ends up highest: 20 01 gives 0x01, then
// 0x0120.
std::uint64_t LittleEndian(const std::uint8_t* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i)
    value = value << 8 | bytes[i];
  return value;
}

}  // namespace

bool HasSignature(const std::uint8_t* bytes, std::size_t size) {
  return size >= sizeof kSignature &&
         std::memcmp(bytes, kSignature, sizeof kSignature) == 0;
}

// `bytes` must hold kStartHeaderSize bytes, as the signature check is told so without looking.
Result ParseStartHeader(const std::uint8_t* bytes, std::uint64_t file_size,
                        ArchiveModel* model, std::uint32_t* next_header_crc,
                        std::string* error) {
  if (!HasSignature(bytes, kStartHeaderSize))
    return Fail(Result::kNotArchive, "not a 7z archive", error);
  model->version_major = bytes[6];
  model->version_minor = bytes[7];
  if (model->version_major != 0)
    return Fail(Result::kUnsupported, "a 7z archive of an unknown version",
                error);
  std::uint32_t stored_crc =
      static_cast<std::uint32_t>(LittleEndian(bytes + 8, 4));
  // The CRC covers the 20 bytes after itself: offset, size and the next header's CRC.
  if (Crc32(0, bytes + 12, 20) != stored_crc)
    return Damaged("the start header's CRC does not match", error);
  model->next_header_offset = LittleEndian(bytes + 12, 8);
  model->next_header_size = LittleEndian(bytes + 20, 8);
  *next_header_crc = static_cast<std::uint32_t>(LittleEndian(bytes + 28, 4));
  std::uint64_t room = file_size - kStartHeaderSize;
  // Compared by subtraction, since offset plus size could wrap around 64 bits. In a file of 100
  // bytes room is 68; offset 60 passes, but size 10 is more than the 8 left.
  if (model->next_header_offset > room ||
      model->next_header_size > room - model->next_header_offset)
    return Damaged("the archive is cut off", error);
  return Result::kSuccess;
}

Result ParseHeaderBlock(const std::uint8_t* data, std::size_t size,
                        std::uint64_t file_size, ArchiveModel* model,
                        bool* encoded, std::string* error) {
  if (size > kMaxParsedHeader)
    return Fail(Result::kUnsupported, "the header is too large", error);
  ByteReader reader(data, size);
  std::uint64_t id;
  if (!reader.ReadNumber(&id))
    return HeaderDamaged("empty", error);
  *encoded = id == kIdEncodedHeader;
  if (id == kIdHeader)
    return ParseHeaderSections(reader, file_size, model, error);
  if (id != kIdEncodedHeader)
    return HeaderDamaged("unknown block", error);
  if (Result result = ParseStreamsInfo(reader, file_size, model, error);
      result != Result::kSuccess)
    return result;
  // The real header is what a folder unpacks to, so without one there is nothing to go on with.
  if (model->folders.empty())
    return HeaderDamaged("an encoded header without data", error);
  return Result::kSuccess;
}

}  // namespace sevenzip
