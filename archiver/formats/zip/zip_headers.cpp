/*
 * Builds zip records as bytes appended to a string, without writing to a file itself. Local and
 * central headers share PutEntryFields and CommonFields, and differ in how they treat zip64: the
 * local one goes by a flag set beforehand, the central one by the values themselves.
 * AppendMovedRecord instead edits a stored central record, replacing its offset and rebuilding its
 * zip64 field. AppendDirectoryEnd closes the directory, and its offsets hold only if it is written
 * straight after the last central record.
 */
#include "archiver/formats/zip/zip_headers.h"

#include "archiver/formats/zip/little_endian.h"

namespace {

constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kZip64EndSignature = 0x06064B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr std::uint64_t kAll32 = 0xFFFFFFFF;
constexpr std::uint64_t kAll16 = 0xFFFF;
constexpr std::uint16_t kZip64Field = 0x0001;
constexpr std::uint16_t kTimestampField = 0x5455;
constexpr std::uint16_t kAesField = 0x9901;
constexpr std::size_t kCentralSize = 46;
// Unix, and the version of the format written: 6.3.
constexpr std::uint16_t kMadeBy = 3 << 8 | 63;
constexpr std::uint16_t kZip64Version = 45;

// Four bytes of id and length, then the data, which must be short enough for a two-byte length.
void PutField(std::string* out, std::uint16_t id, std::string_view data) {
  PutLittle(out, id, 2);
  PutLittle(out, data.size(), 2);
  out->append(data);
}

// The largest 32-bit value counts as full too, as in a header it means "see the zip64 field".
bool Full(std::uint64_t value) { return value >= kAll32; }

// Tested from the highest version down, so that the first match covers the others: AES with zip64
// needs 51, BZip2 with zip64 needs 46. A stored file needs 10, but a folder such as "docs/" needs
// 20.
std::uint16_t Needed(const ZipEntryHeader& header, bool zip64) {
  if (header.aes_method)
    return 51;
  if (header.method == 12)
    return 46;
  if (zip64)
    return kZip64Version;
  bool folder = !header.name.empty() && header.name.back() == '/';
  return header.method == 8 || folder ? 20 : 10;
}

// The extended timestamp and the AES field, in both headers alike.
std::string CommonFields(const ZipEntryHeader& header) {
  std::string fields;
  if (header.unix_mtime) {
    // The flag byte says that only the modification time follows: 5 bytes of data, 9 with the
    // field's id and length.
    std::string time(1, '\x01');
    PutLittle(&time, *header.unix_mtime, 4);
    PutField(&fields, kTimestampField, time);
  }
  if (header.aes_method) {
    std::string aes;
    PutLittle(&aes, 2, 2);  // AE-2
    aes += "AE";
    aes.push_back(3);  // AES-256
    PutLittle(&aes, *header.aes_method, 2);
    PutField(&fields, kAesField, aes);
  }
  return fields;
}

std::string LocalFields(const ZipEntryHeader& header) {
  std::string fields;
  // Both sizes go in whatever their values, always 20 bytes in all, so the header can be written
  // again over itself once they are known. The uncompressed size comes first.
  if (header.zip64_local) {
    std::string sizes;
    PutLittle(&sizes, header.size, 8);
    PutLittle(&sizes, header.packed, 8);
    PutField(&fields, kZip64Field, sizes);
  }
  return fields + CommonFields(header);
}

// The common start of both headers, from the version needed on.
void PutEntryFields(const ZipEntryHeader& header, bool zip64,
                    std::uint64_t packed, std::uint64_t size,
                    std::string* out) {
  PutLittle(out, Needed(header, zip64), 2);
  PutLittle(out, header.flags, 2);
  PutLittle(out, header.method, 2);
  // The low half is the time and the high half the date, in the order the header wants.
  PutLittle(out, header.dos_time & 0xFFFF, 2);
  PutLittle(out, header.dos_time >> 16, 2);
  PutLittle(out, header.crc, 4);
  PutLittle(out, packed, 4);
  PutLittle(out, size, 4);
}

// The extra fields of a record without its zip64 field; what cannot be
// read as fields is kept as it is.
std::string WithoutZip64(std::string_view extra) {
  std::string kept;
  // Each step takes one field off the front. A length that runs past the end stops the loop, and
  // the rest is appended untouched below.
  while (extra.size() >= 4) {
    std::size_t length = Little(extra, 2, 2);
    if (4 + length > extra.size())
      break;
    if (Little(extra, 0, 2) != kZip64Field)
      kept.append(extra.substr(0, 4 + length));
    extra.remove_prefix(4 + length);
  }
  return kept.append(extra);
}

// The data of the first zip64 field, or empty where there is none.
std::string_view Zip64Values(std::string_view extra) {
  while (extra.size() >= 4) {
    std::size_t length = Little(extra, 2, 2);
    if (4 + length > extra.size())
      break;
    if (Little(extra, 0, 2) == kZip64Field)
      return extra.substr(4, length);
    extra.remove_prefix(4 + length);
  }
  return {};
}

}  // namespace

std::size_t LocalHeaderSize(const ZipEntryHeader& header) {
  // A name of 8 bytes with a zip64 field and a timestamp makes 30 + 8 + 20 + 9 = 67.
  return 30 + header.name.size() + LocalFields(header).size();
}

void AppendLocalHeader(const ZipEntryHeader& header, std::string* out) {
  std::string fields = LocalFields(header);
  PutLittle(out, kLocalSignature, 4);
  // Without zip64_local the sizes go into the 4-byte fields as they are, so the flag must be set
  // wherever one of them may not fit.
  bool zip64 = header.zip64_local;
  PutEntryFields(header, zip64, zip64 ? kAll32 : header.packed,
                 zip64 ? kAll32 : header.size, out);
  PutLittle(out, header.name.size(), 2);
  PutLittle(out, fields.size(), 2);
  out->append(header.name);
  out->append(fields);
}

void AppendCentralRecord(const ZipEntryHeader& header, std::string* out) {
  std::string zip64;
  // A reader finds these values by their order alone, so it must stay size, packed size, offset,
  // with only the full ones present. A size of 5 GiB, 1 GiB packed, at offset 6 GiB gives 16
  // bytes: the size and the offset.
  for (std::uint64_t value : {header.size, header.packed, header.offset})
    if (Full(value))
      PutLittle(&zip64, value, 8);
  std::string fields;
  if (!zip64.empty())
    PutField(&fields, kZip64Field, zip64);
  fields += CommonFields(header);
  PutLittle(out, kCentralSignature, 4);
  PutLittle(out, kMadeBy, 2);
  // The version stays at least 45 where only the local header has a zip64 field, so that both
  // headers ask for the same.
  PutEntryFields(header, !zip64.empty() || header.zip64_local,
                 std::min(header.packed, kAll32),
                 std::min(header.size, kAll32), out);
  PutLittle(out, header.name.size(), 2);
  PutLittle(out, fields.size(), 2);
  PutLittle(out, 0, 2);  // comment
  PutLittle(out, 0, 2);  // disk
  PutLittle(out, 0, 2);  // internal attributes
  PutLittle(out, header.attributes, 4);
  PutLittle(out, std::min(header.offset, kAll32), 4);
  out->append(header.name);
  out->append(fields);
}

void AppendMovedRecord(std::string_view record, std::uint64_t offset,
                       std::string* out) {
  // The record must be whole: 46 bytes, then the name, extra field and comment, whose lengths are
  // at 28, 30 and 32.
  std::size_t name_size = Little(record, 28, 2);
  std::size_t extra_size = Little(record, 30, 2);
  std::string_view extra = record.substr(kCentralSize + name_size, extra_size);
  std::string_view old_values = Zip64Values(extra);
  // The old field's values in its order: size, packed size, offset, disk,
  // each there only where its own field is full.
  std::string zip64;
  std::size_t at = 0;
  // Steps over a value that should be there even if the old field is too short to hold it, so that
  // no later value is taken from its place.
  auto keep = [&](bool present, std::size_t width) {
    if (!present)
      return;
    if (at + width <= old_values.size())
      zip64.append(old_values.substr(at, width));
    at += width;
  };
  keep(Little(record, 24, 4) == kAll32, 8);
  keep(Little(record, 20, 4) == kAll32, 8);
  // The old offset is skipped, not kept; the new one takes its place in the order if it is full.
  // An entry moved from 5 GiB to 1000, with small sizes, thus loses its zip64 field altogether.
  at += Little(record, 42, 4) == kAll32 ? 8 : 0;
  if (Full(offset))
    PutLittle(&zip64, offset, 8);
  keep(Little(record, 34, 2) == kAll16, 4);
  std::string fields;
  if (!zip64.empty())
    PutField(&fields, kZip64Field, zip64);
  fields += WithoutZip64(extra);
  // out may already hold other records, so the version below is patched relative to this one's
  // start.
  std::size_t start = out->size();
  out->append(record.substr(0, 30));
  PutLittle(out, fields.size(), 2);
  // The ten bytes from 32 to 41: comment length, disk, and internal and external attributes.
  out->append(record.substr(32, 10));
  PutLittle(out, std::min(offset, kAll32), 4);
  out->append(record.substr(kCentralSize, name_size));
  out->append(fields);
  out->append(record.substr(kCentralSize + name_size + extra_size));
  // The version is only raised, never lowered: a record that already asks for 51 keeps it.
  if (!zip64.empty() && Little(record, 6, 2) < kZip64Version) {
    (*out)[start + 6] = static_cast<char>(kZip64Version);
    (*out)[start + 7] = 0;
  }
}

void AppendDirectoryEnd(std::uint64_t entries, std::uint64_t offset,
                        std::uint64_t size, std::string_view comment,
                        std::string* out) {
  // One full value is enough for the zip64 record, which then gives all three in 8 bytes.
  if (entries >= kAll16 || Full(size) || Full(offset)) {
    std::uint64_t record_at = offset + size;
    PutLittle(out, kZip64EndSignature, 4);
    // The whole record has 56 bytes; its first 12, the signature and this field, are not counted.
    PutLittle(out, 44, 8);  // the record's size after this field
    PutLittle(out, kMadeBy, 2);
    PutLittle(out, kZip64Version, 2);
    PutLittle(out, 0, 4);  // this disk
    PutLittle(out, 0, 4);  // the directory's disk
    PutLittle(out, entries, 8);
    PutLittle(out, entries, 8);
    PutLittle(out, size, 8);
    PutLittle(out, offset, 8);
    PutLittle(out, kZip64LocatorSignature, 4);
    PutLittle(out, 0, 4);
    // The locator points to the zip64 record, which begins right where the directory ends.
    PutLittle(out, record_at, 8);
    PutLittle(out, 1, 4);  // disks
  }
  PutLittle(out, kEndSignature, 4);
  PutLittle(out, 0, 2);
  PutLittle(out, 0, 2);
  // The count appears twice, for this disk and in total. With 70000 entries both say 65535 here,
  // and the zip64 record holds 70000.
  PutLittle(out, std::min(entries, kAll16), 2);
  PutLittle(out, std::min(entries, kAll16), 2);
  PutLittle(out, std::min(size, kAll32), 4);
  PutLittle(out, std::min(offset, kAll32), 4);
  PutLittle(out, comment.size(), 2);
  out->append(comment);
}
