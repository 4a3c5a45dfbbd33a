/*
 * Hands out the plain data of encrypted entries by way of one libzip handle. OpenEncryptedEntries
 * opens the archive and gives the handle to a LibzipEntries, which keeps it until it is destroyed.
 * ReadData checks that libzip and the reader agree on the entry, takes its method, size and CRC
 * from libzip, and then either lets libzip decrypt and decode it or takes the decrypted compressed
 * bytes and runs them through DecodeStream. Both ways push the result into the caller's sink, and
 * libzip's own error codes are turned into a Result and a message by FileFailure.
 */
#include "archiver/formats/zip/zip_encrypted_entries.h"

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "archiver/formats/zip/zip_catalog.h"
#include "archiver/formats/zip/zip_stream_decoder.h"

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

// The caller says through encrypted whether a password played a part: then a failed check counts
// as kPassword, so that another password can be tried, and without one the same code is kDamaged.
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
    // Zero is the end of the data. Reading on until it arrives matters, as libzip compares the CRC
    // only once it has reached the end and reports a mismatch as a failed read.
    if (got == 0)
      return Result::kSuccess;
    if (!sink(offset, block.data(), static_cast<std::size_t>(got))) {
      *error = std::string("cannot write data: ") + std::strerror(errno);
      return Result::kWriteError;
    }
    offset += got;
  }
}

class LibzipEntries : public EncryptedEntries {
 public:
  // Takes over zip; directory is only borrowed and must outlive this object.
  LibzipEntries(zip_t* zip, const std::optional<std::string>& password,
                const ZipDirectory* directory)
      : zip_(zip), password_(password), directory_(directory) {}
  // The archive was only read, so the handle is dropped without writing anything back.
  ~LibzipEntries() override { zip_discard(zip_); }
  LibzipEntries(const LibzipEntries&) = delete;
  LibzipEntries& operator=(const LibzipEntries&) = delete;

  Result ReadData(std::size_t index, const DataSink& sink,
                  std::string* error) override;

 private:
  zip_t* zip_;
  std::optional<std::string> password_;
  const ZipDirectory* directory_;
};

// libzip reads its own copy of the directory: its entry of that number
// must be the one the reader listed.
Result LibzipEntries::ReadData(std::size_t index, const DataSink& sink,
                               std::string* error) {
  if (!SameEntry(zip_, *directory_, index)) {
    *error = "the central directory cannot be read consistently: the "
             "archive is damaged";
    return Result::kDamaged;
  }
  zip_stat_t stat;
  // Looking up an entry needs no password, so a failure here is reported without the hint at a
  // wrong one.
  if (zip_stat_index(zip_, index, 0, &stat) != 0)
    return FileFailure(zip_error_code_zip(zip_get_error(zip_)), false, error);
  // DecodesStream is asked first: libzip decodes just those methods that DecodeStream does not
  // take. The 0 asks libzip about decompression, not compression.
  bool libzip_decodes = !DecodesStream(stat.comp_method) &&
                        zip_compression_method_supported(stat.comp_method, 0);
  if (!libzip_decodes && !DecodesStream(stat.comp_method)) {
    *error = UnsupportedMethod(stat.comp_method);
    return Result::kUnsupported;
  }
  bool aes = stat.encryption_method != ZIP_EM_NONE &&
             stat.encryption_method != ZIP_EM_TRAD_PKWARE;
  std::optional<std::uint32_t> crc;
  // An AES entry with a CRC of zero is taken as one that stores none, and crc stays empty. An AES
  // entry with another value, and a traditionally encrypted entry with any value, pass theirs on
  // to be compared.
  if (!aes || stat.crc != 0)
    crc = stat.crc;
  // ZIP_FL_COMPRESSED makes libzip decrypt but not decompress, which is what DecodeStream needs as
  // its input.
  zip_file_t* file = zip_fopen_index_encrypted(
      zip_, index, libzip_decodes ? 0 : ZIP_FL_COMPRESSED,
      password_ ? password_->c_str() : nullptr);
  if (file == nullptr)
    return FileFailure(zip_error_code_zip(zip_get_error(zip_)), true, error);
  Result result = Result::kSuccess;
  if (libzip_decodes) {
    result = CopyData(file, true, sink, error);
  } else {
    // The source borrows file, so the file is closed only after DecodeStream has returned.
    CompressedSource source = [file](void* buffer, std::size_t size,
                                     std::string* source_error) {
      zip_int64_t got = zip_fread(file, buffer, size);
      if (got < 0)
        *source_error = zip_file_strerror(file);
      return static_cast<std::int64_t>(got);
    };
    result = DecodeStream(stat.comp_method, source, stat.size, crc, sink,
                          error);
    // DecodeStream knows nothing of passwords: bytes decrypted with a wrong one look like damage
    // to it, so its verdict is changed here to match FileFailure's.
    if (result == Result::kDamaged) {
      *error += " (wrong password?)";
      result = Result::kPassword;
    }
  }
  zip_fclose(file);
  return result;
}

}  // namespace

Result OpenEncryptedEntries(const std::string& path,
                            const std::optional<std::string>& password,
                            const ZipDirectory* directory,
                            std::unique_ptr<EncryptedEntries>* entries,
                            std::string* error) {
  zip_t* zip = nullptr;
  Result result = OpenZip(path, &zip, error);
  // entries is set only on success, and from then on owns the handle.
  if (result == Result::kSuccess)
    *entries = std::make_unique<LibzipEntries>(zip, password, directory);
  return result;
}
