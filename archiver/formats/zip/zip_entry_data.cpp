/*
 * Reads an entry's data by its index, going by the directory record's flags and method. A plain
 * entry is found through its local header, and its compressed bytes are fed to one of three
 * decoders: in parts on several threads, on a thread beside the writing, or directly. An encrypted
 * entry is passed on to an EncryptedEntries object that the zip module makes. The file descriptor,
 * the header buffer and that object are each made when first needed and kept for later entries, so
 * one ZipEntryData serves one call at a time.
 */
#include "archiver/formats/zip/zip_entry_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "archiver/formats/zip/decode_ahead.h"
#include "archiver/formats/zip/deflate_parts.h"
#include "archiver/formats/zip/zip_fields.h"
#include "archiver/formats/zip/zip_module.h"
#include "archiver/formats/zip/zip_stream_decoder.h"

namespace {

constexpr std::size_t kLocalHeaderSize = 30;
// Entries at least this large are decoded on a thread beside the writing.
constexpr std::uint64_t kDecodeAheadSize = 16 << 20;
// The local header is read with room for its name and extra field, which
// are rarely longer, and an entry's data of up to kSmallData with it: one
// read for a small entry instead of two.
constexpr std::size_t kHeaderSlack = 1024;
constexpr std::uint64_t kSmallData = 64 << 10;

// Null for a number without a name here, which UnsupportedMethod then prints as a number.
const char* MethodName(std::uint16_t method) {
  switch (method) {
    case 0: return "Store";
    case 1: return "Shrink";
    case 2: case 3: case 4: case 5: return "Reduce";
    case 6: return "Implode";
    case 8: return "Deflate";
    case 9: return "Deflate64";
    case 10: return "PKWARE Implode";
    case 12: return "BZip2";
    case 14: return "LZMA";
    case 16: return "IBM CMPSC";
    case 18: return "IBM TERSE";
    case 19: return "IBM LZ77";
    case 93: return "Zstandard";
    case 94: return "MP3";
    case 95: return "XZ";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    default: return nullptr;
  }
}

}  // namespace

std::string UnsupportedMethod(std::uint16_t method) {
  const char* name = MethodName(method);
  // Method 93 gives "the method Zstandard is not supported by this build", method 7 "the method 7
  // is ...". The temporary string behind c_str() lives until the whole expression is done, so the
  // pointer stays good while it is appended.
  return std::string("the method ") +
         (name ? name : std::to_string(method).c_str()) +
         " is not supported by this build";
}

namespace {

// The bytes must be unsigned, or one of 0x80 and above would be sign-extended and spoil the sum:
// 0x34 0x12 gives 0x1234.
std::uint16_t Little16(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

}  // namespace

ZipEntryData::~ZipEntryData() {
  // Still -1 where no plain entry was read.
  if (fd_ >= 0)
    close(fd_);
}

Result ZipEntryData::ReadData(std::size_t index, const DataSink& sink,
                              std::string* error) {
  // The index is not checked here: it must be below the number of the directory's records.
  const ZipRecord& record = directory_->records[index];
  if (record.flags & kEncryptedFlag)
    return ReadEncrypted(index, sink, error);
  if (!DecodesStream(record.method)) {
    *error = UnsupportedMethod(record.method);
    return Result::kUnsupported;
  }
  return ReadPlain(record, sink, error);
}

// The local header tells where the data begins: its name and extra field
// may differ in length from the central directory's.
Result ZipEntryData::ReadPlain(const ZipRecord& record, const DataSink& sink,
                               std::string* error) {
  // Opened for the first plain entry and kept. After a failed open fd_ is still negative, so the
  // next entry tries again.
  if (fd_ < 0)
    fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  // The local header, and a small entry's data with it in the same read.
  std::size_t want = kLocalHeaderSize + kHeaderSlack +
                     (record.packed <= kSmallData ? record.packed : 0);
  // The buffer only grows, and it is not zeroed, since the read below overwrites what is used of
  // it.
  if (head_size_ < want) {
    head_ = std::make_unique_for_overwrite<unsigned char[]>(want);
    head_size_ = want;
  }
  unsigned char* head = head_.get();
  ssize_t read = fd_ < 0 ? -1
                         : pread(fd_, head, want,
                                 static_cast<off_t>(record.offset));
  // Fewer bytes than wanted are normal for an entry near the end of the file; just the fixed part
  // of the header has to be there.
  if (read < static_cast<ssize_t>(kLocalHeaderSize) ||
      std::memcmp(head, "PK\x03\x04", 4) != 0) {
    *error = "the entry's local header is missing or damaged";
    return Result::kDamaged;
  }
  // The lengths of the name and the extra field are at 26 and 28: a name of 8 bytes and an extra
  // field of 20 put the data 58 bytes after the header's start.
  std::size_t start = kLocalHeaderSize + Little16(head + 26) +
                      Little16(head + 28);
  // Where the name and extra field reach past what was read, held equals held_end, and the source
  // goes to the file from its first call.
  std::size_t held = std::min(start, static_cast<std::size_t>(read));
  std::size_t held_end = static_cast<std::size_t>(read);
  std::uint64_t at = record.offset + start;
  std::uint64_t left = record.packed;
  // Gives out the bytes already in head first, then reads from the file. Both ways move at and
  // left, so the file is taken up exactly where the buffer ends. left keeps the source within the
  // entry's packed size, even where head also holds the start of the next entry.
  CompressedSource source = [&](void* buffer, std::size_t size,
                                std::string* source_error) -> std::int64_t {
    std::size_t count = static_cast<std::size_t>(
        std::min<std::uint64_t>(size, left));
    if (count == 0)
      return 0;
    ssize_t got = 0;
    if (held < held_end) {
      got = static_cast<ssize_t>(std::min(count, held_end - held));
      std::memcpy(buffer, head + held, static_cast<std::size_t>(got));
      held += static_cast<std::size_t>(got);
    } else {
      got = pread(fd_, buffer, count, static_cast<off_t>(at));
    }
    // Nothing read while left is above zero means that the file ends inside the entry, which must
    // not pass for the end of the data.
    if (got <= 0) {
      *source_error = got < 0 ? "cannot read the archive: " +
                                    std::string(std::strerror(errno))
                              : "the entry's data is cut off";
      return -1;
    }
    at += static_cast<std::uint64_t>(got);
    left -= static_cast<std::uint64_t>(got);
    return got;
  };
  // Must come before source is used, while at is still the start of the data. The parts are read
  // by offset with pread, which moves no shared file position, so they cannot disturb one another.
  if (DecodesInParts(record.method, record.packed, threads_)) {
    std::uint64_t data_start = at;
    CompressedReadAt read_at = [&](std::uint64_t offset, void* buffer,
                                   std::size_t size,
                                   std::string* read_error) -> std::int64_t {
      ssize_t got = pread(fd_, buffer, size,
                          static_cast<off_t>(data_start + offset));
      if (got < 0)
        *read_error = "cannot read the archive: " +
                      std::string(std::strerror(errno));
      return got;
    };
    return InflateInParts(read_at, record.packed, record.size, record.crc,
                          threads_, 0, sink, error);
  }
  if (record.size < kDecodeAheadSize)
    return DecodeStream(record.method, source, record.size, record.crc, sink,
                        error);
  // The lambda borrows this call's locals, among them source and its counters, so nothing may
  // still run it once ReadPlain returns.
  return DecodeAhead(
      [&](const DataSink& ahead, std::string* decode_error) {
        return DecodeStream(record.method, source, record.size, record.crc,
                            ahead, decode_error);
      },
      sink, error);
}

// Through the zip module's libzip, opened on the first encrypted entry.
Result ZipEntryData::ReadEncrypted(std::size_t index, const DataSink& sink,
                                   std::string* error) {
  // encrypted_ is kept for the later encrypted entries; while it is null, each of them tries the
  // opening again.
  if (encrypted_ == nullptr) {
    const ZipModule* module = LoadZipModule(error);
    if (module == nullptr)
      return Result::kUnsupported;
    Result opened = module->open_encrypted(path_, password_, directory_,
                                           &encrypted_, error);
    if (opened != Result::kSuccess)
      return opened;
  }
  return encrypted_->ReadData(index, sink, error);
}
