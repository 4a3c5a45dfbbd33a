/*
 * Carries entries of an existing zip over to a new one without decoding them. Copy takes an
 * entry's local header, data and descriptor as stored, small ones through a block buffer and large
 * ones straight from the file; Record gives the matching central record. Both check what they find
 * against the directory and fail with a message when it does not fit. Read owns the one shared
 * block, so a view it returned is good only until the next Read.
 */
#include "archiver/formats/zip/zip_kept_entries.h"

#include <unistd.h>

#include <algorithm>

#include "archiver/formats/zip/little_endian.h"

namespace {

constexpr std::size_t kBlockSize = 1 << 20;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint16_t kDescriptorFlag = 1 << 3;
constexpr std::uint32_t kDescriptorSignature = 0x08074B50;
// Signature and CRC of 4 bytes each, and two sizes of 8.
constexpr std::size_t kLongestDescriptor = 24;

// The length of the data descriptor in bytes, as its writer chose among
// the four forms (with or without its signature, sizes of 4 or 8 bytes):
// the one that holds the record's CRC and sizes; 0 for none.
std::size_t DescriptorLength(std::string_view bytes, const ZipRecord& record) {
  // The length is checked first, so a descriptor cut off by the end of the file matches nothing.
  auto holds = [&](std::size_t at, int width) {
    return bytes.size() >= at + 4 + 2 * static_cast<std::size_t>(width) &&
           Little(bytes, at, 4) == record.crc &&
           Little(bytes, at + 4, width) == record.packed &&
           Little(bytes, at + 4 + width, width) == record.size;
  };
  // A signature alone proves nothing, since a CRC may have the same value: the forms without one
  // are still tried when the signed ones do not match.
  bool signed_form = bytes.size() >= 4 && Little(bytes, 0, 4) == kDescriptorSignature;
  if (signed_form && holds(4, 4))
    return 16;
  if (signed_form && holds(4, 8))
    return 24;
  if (holds(0, 4))
    return 12;
  return holds(0, 8) ? 20 : 0;
}

}  // namespace

KeptZipEntries::KeptZipEntries(int fd, const ZipDirectory& directory)
    : fd_(fd), directory_(directory),
      records_(fd, directory.offset, directory.size) {}

// May return fewer bytes than asked for, down to none, at the end of the file or when reading
// fails, so callers compare the size.
std::string_view KeptZipEntries::Read(std::uint64_t offset, std::size_t size) {
  if (offset < block_at_ || offset + size > block_at_ + block_.size()) {
    // At least 1 MiB is read from offset on, so that small entries lying one after another share a
    // read.
    block_.resize(std::max(kBlockSize, size));
    ssize_t got = pread(fd_, block_.data(), block_.size(),
                        static_cast<off_t>(offset));
    block_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    block_at_ = offset;
  }
  std::size_t at = static_cast<std::size_t>(offset - block_at_);
  return std::string_view(block_).substr(std::min(at, block_.size()), size);
}

// Always false, so that a caller can set the message and fail in one statement.
bool KeptZipEntries::Damaged(std::size_t index, std::string* error) const {
  *error = "the entry " + std::string(directory_.Name(index)) +
           " is not where the central directory says: the archive is damaged";
  return false;
}

bool KeptZipEntries::Copy(std::size_t index, ZipOutput* out,
                          std::string* error) {
  const ZipRecord& record = directory_.records[index];
  std::string_view header = Read(record.offset, kLocalHeaderSize);
  if (header.size() < kLocalHeaderSize || Little(header, 0, 4) != 0x04034B50)
    return Damaged(index, error);
  // The lengths come from the local header but the packed size from the directory: a name of 8, an
  // extra field of 20 and 1000 packed bytes make 1058.
  std::uint64_t length = kLocalHeaderSize + Little(header, 26, 2) +
                         Little(header, 28, 2) + record.packed;
  // The flag is the last thing taken from header: the Read for the descriptor may replace the
  // block it points into.
  if ((Little(header, 6, 2) & kDescriptorFlag) != 0) {
    std::size_t descriptor = DescriptorLength(
        Read(record.offset + length, kLongestDescriptor), record);
    if (descriptor == 0)
      return Damaged(index, error);
    length += descriptor;
  }
  if (length >= kBlockSize)
    return out->Copy(fd_, record.offset, length) || Damaged(index, error);
  // Asked for again from the entry's start, as the block may have moved on to the descriptor; if
  // it has not, nothing is read.
  std::string_view bytes =
      Read(record.offset, static_cast<std::size_t>(length));
  if (bytes.size() != length)
    return Damaged(index, error);
  out->Write(bytes);
  return true;
}

bool KeptZipEntries::Record(std::size_t index, std::string_view* record,
                            std::string* error) {
  // The records are read forwards only, so calls must come with rising indexes. With next_record_
  // at 3 and index 5, records 3 and 4 are read and passed over, and 5 is left in record. An empty
  // record here means that the directory ended too early.
  while (next_record_ <= index) {
    if (!records_.Next(record) || record->empty()) {
      *error = "the central directory cannot be read again: the archive "
               "changed or is damaged";
      return false;
    }
    ++next_record_;
  }
  return true;
}
