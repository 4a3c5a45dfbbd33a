#include "archiver/formats/zip/zip_entry_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "archiver/formats/zip/decode_ahead.h"
#include "archiver/formats/zip/zip_stream_decoder.h"

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::size_t kLocalHeaderSize = 30;
// Entries at least this large are decoded on a thread beside the writing.
constexpr std::uint64_t kDecodeAheadSize = 16 << 20;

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

std::string Unsupported(std::uint16_t method) {
  const char* name = MethodName(method);
  return std::string("the method ") +
         (name ? name : std::to_string(method).c_str()) +
         " is not supported by this build";
}

Result FileFailure(int code, bool encrypted, std::string* error) {
  switch (code) {
    case ZIP_ER_NOPASSWD:
      *error = "a password is needed";
      return Result::kPassword;
    case ZIP_ER_WRONGPASSWD:
      *error = "the password is wrong";
      return Result::kPassword;
    case ZIP_ER_ENCRNOTSUPP:
      *error = "the encryption is not supported by this build";
      return Result::kUnsupported;
    case ZIP_ER_MEMORY:
      *error = "out of memory";
      return Result::kInternal;
    default:
      *error = code == ZIP_ER_CRC ? "CRC failed" : "the data is damaged";
      // With a wrong password the data most often fails its check rather
      // than the password check.
      if (encrypted) {
        *error += " (wrong password?)";
        return Result::kPassword;
      }
      return Result::kDamaged;
  }
}

// The data as libzip decodes it, block by block.
Result CopyData(zip_file_t* file, bool encrypted, const DataSink& sink,
                std::string* error) {
  std::vector<char> block(kBlockSize);
  std::int64_t offset = 0;
  for (;;) {
    zip_int64_t got = zip_fread(file, block.data(), block.size());
    if (got < 0)
      return FileFailure(zip_error_code_zip(zip_file_get_error(file)),
                         encrypted, error);
    if (got == 0)
      return Result::kSuccess;
    if (!sink(offset, block.data(), static_cast<std::size_t>(got))) {
      *error = std::string("cannot write data: ") + std::strerror(errno);
      return Result::kWriteError;
    }
    offset += got;
  }
}

std::uint16_t Little16(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

}  // namespace

ZipEntryData::~ZipEntryData() {
  if (zip_ != nullptr)
    zip_discard(zip_);
  if (fd_ >= 0)
    close(fd_);
}

Result ZipEntryData::ReadData(std::size_t index, const DataSink& sink,
                              std::string* error) {
  const ZipRecord& record = catalog_->directory.records[index];
  if (record.flags & kEncryptedFlag)
    return ReadEncrypted(index, sink, error);
  if (!DecodesStream(record.method)) {
    *error = Unsupported(record.method);
    return Result::kUnsupported;
  }
  return ReadPlain(record, sink, error);
}

// The local header tells where the data begins: its name and extra field
// may differ in length from the central directory's.
Result ZipEntryData::ReadPlain(const ZipRecord& record, const DataSink& sink,
                               std::string* error) {
  if (fd_ < 0)
    fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  unsigned char header[kLocalHeaderSize];
  if (fd_ < 0 ||
      pread(fd_, header, sizeof header, static_cast<off_t>(record.offset)) !=
          static_cast<ssize_t>(sizeof header) ||
      std::memcmp(header, "PK\x03\x04", 4) != 0) {
    *error = "the entry's local header is missing or damaged";
    return Result::kDamaged;
  }
  std::uint64_t at = record.offset + kLocalHeaderSize + Little16(header + 26) +
                     Little16(header + 28);
  std::uint64_t left = record.packed;
  CompressedSource source = [&](void* buffer, std::size_t size,
                                std::string* source_error) -> std::int64_t {
    std::size_t count = static_cast<std::size_t>(
        std::min<std::uint64_t>(size, left));
    if (count == 0)
      return 0;
    ssize_t got = pread(fd_, buffer, count, static_cast<off_t>(at));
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
  if (record.size < kDecodeAheadSize)
    return DecodeStream(record.method, source, record.size, record.crc, sink,
                        error);
  return DecodeAhead(
      [&](const DataSink& ahead, std::string* decode_error) {
        return DecodeStream(record.method, source, record.size, record.crc,
                            ahead, decode_error);
      },
      sink, error);
}

// Decrypted by libzip; decoded here from the decrypted compressed bytes
// where this file decodes the method (so that Deflate goes through the
// library's one Inflater), else by libzip. A WinZip AES entry of the
// second kind (AE-2) keeps no CRC, only its authentication code, which
// libzip checks.
Result ZipEntryData::ReadEncrypted(std::size_t index, const DataSink& sink,
                                   std::string* error) {
  if (zip_ == nullptr) {
    Result opened = OpenZip(path_, &zip_, error);
    if (opened != Result::kSuccess)
      return opened;
  }
  zip_stat_t stat;
  if (zip_stat_index(zip_, index, 0, &stat) != 0)
    return FileFailure(zip_error_code_zip(zip_get_error(zip_)), false, error);
  bool libzip_decodes = !DecodesStream(stat.comp_method) &&
                        zip_compression_method_supported(stat.comp_method, 0);
  if (!libzip_decodes && !DecodesStream(stat.comp_method)) {
    *error = Unsupported(stat.comp_method);
    return Result::kUnsupported;
  }
  bool aes = stat.encryption_method != ZIP_EM_NONE &&
             stat.encryption_method != ZIP_EM_TRAD_PKWARE;
  std::optional<std::uint32_t> crc;
  if (!aes || stat.crc != 0)
    crc = stat.crc;
  zip_file_t* file = zip_fopen_index_encrypted(
      zip_, index, libzip_decodes ? 0 : ZIP_FL_COMPRESSED,
      password_ ? password_->c_str() : nullptr);
  if (file == nullptr)
    return FileFailure(zip_error_code_zip(zip_get_error(zip_)), true, error);
  Result result = Result::kSuccess;
  if (libzip_decodes) {
    result = CopyData(file, true, sink, error);
  } else {
    CompressedSource source = [file](void* buffer, std::size_t size,
                                     std::string* source_error) {
      zip_int64_t got = zip_fread(file, buffer, size);
      if (got < 0)
        *source_error = zip_file_strerror(file);
      return static_cast<std::int64_t>(got);
    };
    result = DecodeStream(stat.comp_method, source, stat.size, crc, sink,
                          error);
    if (result == Result::kDamaged) {
      *error += " (wrong password?)";
      result = Result::kPassword;
    }
  }
  zip_fclose(file);
  return result;
}
