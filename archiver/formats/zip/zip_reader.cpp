#include "archiver/formats/zip/zip_reader.h"

#include <sys/stat.h>

#include <vector>

#include "archiver/formats/zip/zip_stream_decoder.h"

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::uint16_t kTimestampField = 0x5455;
constexpr std::uint32_t kDosFolder = 0x10;
constexpr std::uint32_t kDosReadOnly = 0x01;
// A link's target longer than this is not a target but damage.
constexpr std::int64_t kMaxLinkTarget = 4096;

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
      *error = "wrong password";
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

// Info-ZIP's extended timestamp: the central field holds the time of the
// last change alone.
bool ExtendedTime(const std::string& extra, std::time_t* mtime) {
  std::string field = ExtraField(extra, kTimestampField);
  if (field.size() < 5 || (field[0] & 1) == 0)
    return false;
  std::uint32_t value = 0;
  for (int i = 4; i >= 1; --i)
    value = value << 8 | static_cast<unsigned char>(field[i]);
  *mtime = static_cast<std::int32_t>(value);
  return true;
}

EntryType TypeOfMode(unsigned mode, bool folder_name) {
  switch (mode & S_IFMT) {
    case S_IFLNK: return EntryType::kSymlink;
    case S_IFDIR: return EntryType::kFolder;
    case S_IFREG:
    case 0: return folder_name ? EntryType::kFolder : EntryType::kFile;
    default: return EntryType::kOther;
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
      *error = "cannot write data";
      return Result::kWriteError;
    }
    offset += got;
  }
}

}  // namespace

ZipReader::~ZipReader() {
  if (zip_ != nullptr)
    zip_discard(zip_);
}

Result ZipReader::Open(const OpenRequest& request, std::string* error) {
  path_ = request.path;
  password_ = request.password;
  verify_ = request.verify;
  Result result = OpenZip(request.path, &zip_, error);
  if (result == Result::kSuccess)
    result = ReadZipCatalog(zip_, request.path, &catalog_, error);
  if (result == Result::kSuccess && verify_ && catalog_.directory.overlapping) {
    *error = "entries of " + request.path +
             " share their data: the archive is damaged or hostile";
    result = Result::kDamaged;
  }
  return result;
}

std::string ZipReader::Comment() const {
  int length = 0;
  const char* comment = zip_get_archive_comment(zip_, &length, ZIP_FL_ENC_RAW);
  return comment != nullptr ? std::string(comment, length) : "";
}

Result ZipReader::Next(Entry* entry, bool* end, std::string* error) {
  *end = next_ >= catalog_.names.size();
  if (*end)
    return Result::kSuccess;
  Describe(next_, entry);
  Result result = entry->type == EntryType::kSymlink
                      ? ReadLinkTarget(entry, error)
                      : Result::kSuccess;
  ++next_;
  return result;
}

void ZipReader::Describe(zip_uint64_t index, Entry* entry) const {
  const ZipRecord& record = catalog_.directory.records[index];
  *entry = Entry();
  entry->path = catalog_.names[index];
  entry->group = index;
  bool folder_name = !entry->path.empty() && entry->path.back() == '/';
  zip_stat_t stat;
  zip_stat_init(&stat);
  zip_stat_index(zip_, index, 0, &stat);
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  zip_file_get_external_attributes(zip_, index, 0, &system, &attributes);
  unsigned mode = system == ZIP_OPSYS_UNIX ? attributes >> 16 : 0;
  entry->type = TypeOfMode(mode, folder_name || (attributes & kDosFolder));
  entry->mode = mode & 07777;
  if (entry->mode == 0)
    entry->mode = entry->type == EntryType::kFolder ? 0755
                  : (attributes & kDosReadOnly)     ? 0444
                                                    : 0644;
  entry->size = static_cast<std::int64_t>(stat.size);
  entry->size_known = true;
  entry->packed = static_cast<std::int64_t>(record.packed);
  entry->packed_known = true;
  entry->encrypted = stat.encryption_method != ZIP_EM_NONE;
  entry->has_mtime = ExtendedTime(record.extra, &entry->mtime) ||
                     (stat.valid & ZIP_STAT_MTIME) != 0;
  if (!ExtendedTime(record.extra, &entry->mtime))
    entry->mtime = stat.mtime;
}

// A link's target is its data, decrypted and decoded. Listing goes on
// without it where a password is missing or wrong; t, e and x stop.
Result ZipReader::ReadLinkTarget(Entry* entry, std::string* error) {
  if (entry->size > kMaxLinkTarget) {
    *error = "the link " + entry->path + " has a target too long to be one";
    return verify_ ? Result::kDamaged : Result::kSuccess;
  }
  if (entry->encrypted && !password_ && !verify_)
    return Result::kSuccess;
  std::string target;
  Result result = ReadZipEntry(
      zip_, next_, password_,
      [&](std::int64_t, const void* data, std::size_t size) {
        target.append(static_cast<const char*>(data), size);
        return true;
      },
      error);
  if (result == Result::kSuccess)
    entry->link_target = target;
  else
    *error = entry->path + ": " + *error;
  return verify_ ? result : Result::kSuccess;
}

Result ZipReader::ReadData(const DataSink& sink, std::string* error) {
  return ReadZipEntry(zip_, next_ - 1, password_, sink, error);
}

namespace {

class ZipDecoder : public EntryDecoder {
 public:
  ZipDecoder(std::string path, std::optional<std::string> password)
      : path_(std::move(path)), password_(std::move(password)) {}
  ~ZipDecoder() override {
    if (zip_ != nullptr)
      zip_discard(zip_);
  }
  ZipDecoder(const ZipDecoder&) = delete;
  ZipDecoder& operator=(const ZipDecoder&) = delete;

  Result ReadData(std::size_t index, const DataSink& sink,
                  std::string* error) override {
    if (zip_ == nullptr) {
      Result opened = OpenZip(path_, &zip_, error);
      if (opened != Result::kSuccess)
        return opened;
    }
    return ReadZipEntry(zip_, index, password_, sink, error);
  }

 private:
  std::string path_;
  std::optional<std::string> password_;
  zip_t* zip_ = nullptr;
};

}  // namespace

std::unique_ptr<EntryDecoder> ZipReader::MakeDecoder() {
  return std::make_unique<ZipDecoder>(path_, password_);
}

Result ReadZipEntry(zip_t* zip, zip_uint64_t index,
                    const std::optional<std::string>& password,
                    const DataSink& sink, std::string* error) {
  zip_stat_t stat;
  if (zip_stat_index(zip, index, 0, &stat) != 0)
    return FileFailure(zip_error_code_zip(zip_get_error(zip)), false, error);
  bool encrypted = stat.encryption_method != ZIP_EM_NONE;
  bool ours = DecodesStream(stat.comp_method);
  if (!ours && !zip_compression_method_supported(stat.comp_method, 0)) {
    *error = Unsupported(stat.comp_method);
    return Result::kUnsupported;
  }
  zip_file_t* file = zip_fopen_index_encrypted(
      zip, index, ours ? ZIP_FL_COMPRESSED : 0,
      password ? password->c_str() : nullptr);
  if (file == nullptr)
    return FileFailure(zip_error_code_zip(zip_get_error(zip)), encrypted,
                       error);
  Result result = Result::kSuccess;
  if (ours) {
    result = DecodeStream(stat.comp_method, file, stat.size, stat.crc, sink,
                          error);
    if (result == Result::kDamaged && encrypted) {
      *error += " (wrong password?)";
      result = Result::kPassword;
    }
  } else {
    result = CopyData(file, encrypted, sink, error);
  }
  zip_fclose(file);
  return result;
}
