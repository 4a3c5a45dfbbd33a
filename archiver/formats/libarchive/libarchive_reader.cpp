#include "archiver/formats/libarchive/libarchive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "archiver/formats/libarchive/outer_layer.h"
#include "archiver/formats/libarchive/single_file.h"
#include "archiver/formats/libarchive/stream_check.h"
#include "archiver/formats/zip/zip_directory.h"

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
// Compressed layers around an archive, at most. The layer check decodes
// the layers outside each gzip or lz4 one through filters appended to a
// reader of its own, and libarchive takes 16 of those (it reads 24 layers
// itself): deeper, nothing could be checked.
constexpr std::size_t kMaxLayers = 16;

// Everything but mtree (which reads the files its lines name), raw (which
// takes any file for an archive) and the filters that run external
// programs (lrzip, lzop, grzip).
void EnableFilters(archive* a) {
  archive_read_support_filter_bzip2(a);
  archive_read_support_filter_compress(a);
  archive_read_support_filter_gzip(a);
  archive_read_support_filter_lz4(a);
  archive_read_support_filter_lzip(a);
  archive_read_support_filter_lzma(a);
  archive_read_support_filter_rpm(a);
  archive_read_support_filter_uu(a);
  archive_read_support_filter_xz(a);
  archive_read_support_filter_zstd(a);
}

void EnableReading(archive* a) {
  EnableFilters(a);
  archive_read_support_format_7zip(a);
  archive_read_support_format_ar(a);
  archive_read_support_format_cab(a);
  archive_read_support_format_cpio(a);
  archive_read_support_format_iso9660(a);
  archive_read_support_format_lha(a);
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  archive_read_support_format_tar(a);
  archive_read_support_format_warc(a);
  archive_read_support_format_xar(a);
  archive_read_support_format_zip(a);
}

// libarchive ends some messages with its own line end, which the report
// would show as a masked byte. A failure without a message is counted as
// damage, and said so.
std::string Trimmed(const char* message) {
  std::string text = message != nullptr ? message : "damaged or cut-off data";
  std::size_t end = text.find_last_not_of(" \t\r\n");
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

bool Contains(const char* text, std::string_view part) {
  return text != nullptr && std::string_view(text).find(part) !=
                                std::string_view::npos;
}

EntryType TypeOf(archive_entry* raw) {
  if (archive_entry_hardlink(raw) != nullptr)
    return EntryType::kHardlink;
  switch (archive_entry_filetype(raw)) {
    case AE_IFREG: return EntryType::kFile;
    case AE_IFDIR: return EntryType::kFolder;
    case AE_IFLNK: return EntryType::kSymlink;
    default: return EntryType::kOther;
  }
}

// A UTF-8 form where libarchive has one, else the bytes as stored.
std::string Text(const char* utf8, const char* stored) {
  if (utf8 != nullptr)
    return utf8;
  return stored != nullptr ? stored : "";
}

enum class Stream { kPlain, kDecodes, kDamaged };

// Whether a file that no format recognises is compressed, and then whether
// it decodes whole: tells a single compressed file and a damaged one from a
// file that is no archive.
// An outermost gzip or xz decodes through a layer of the library's own
// (threads: for xz), which also checks gzip's trailers.
Stream ClassifyStream(const std::string& path, unsigned threads) {
  std::unique_ptr<OuterLayer> layer = OuterLayer::ForFile(path, threads);
  archive* a = archive_read_new();
  if (a == nullptr)
    return Stream::kDamaged;
  EnableFilters(a);
  archive_read_support_format_raw(a);
  archive_entry* entry = nullptr;
  int status = layer != nullptr
                   ? layer->OpenOn(a)
                   : archive_read_open_filename(a, path.c_str(), kBlockSize);
  bool compressed = layer != nullptr || archive_filter_count(a) >= 2;
  if (status == ARCHIVE_OK)
    status = archive_read_next_header(a, &entry);
  const void* data;
  std::size_t size;
  la_int64_t offset;
  while (status == ARCHIVE_OK)
    status = archive_read_data_block(a, &data, &size, &offset);
  archive_read_free(a);
  std::string why;
  if (status != ARCHIVE_EOF ||
      (layer != nullptr && layer->Finish(&why) != Result::kSuccess))
    return Stream::kDamaged;
  return compressed ? Stream::kDecodes : Stream::kPlain;
}

Result TooDeep(const std::string& path, std::size_t layers,
               std::string* error) {
  *error = path + " is wrapped in " +
           (layers > 0 ? std::to_string(layers) : "too many") +
           " compressed layers: this build reads at most " +
           std::to_string(kMaxLayers);
  return Result::kUnsupported;
}

// The bytes libarchive reads of a cpio trailer, by form (its header and
// its name, TRAILER!!! and a NUL, padded as the form pads names); 0 for a
// form not checked.
std::int64_t CpioTrailerSize(int format) {
  switch (format) {
    case ARCHIVE_FORMAT_CPIO_POSIX: return 76 + 11;
    case ARCHIVE_FORMAT_CPIO_BIN_LE:
    case ARCHIVE_FORMAT_CPIO_BIN_BE: return 26 + 12;
    case ARCHIVE_FORMAT_CPIO_SVR4_NOCRC:
    case ARCHIVE_FORMAT_CPIO_SVR4_CRC: return 110 + 14;
    default: return 0;
  }
}

// -mmt counts for t, e and x; l takes every core.
unsigned LayerThreads(const OpenRequest& request) {
  return request.verify ? request.threads : 0;
}

bool EmptyFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && info.st_size == 0;
}

// A sparse entry stores its data regions only.
std::int64_t StoredSize(archive_entry* raw, std::int64_t size) {
  if (archive_entry_sparse_reset(raw) == 0)
    return size;
  std::int64_t stored = 0;
  la_int64_t offset = 0;
  la_int64_t length = 0;
  while (archive_entry_sparse_next(raw, &offset, &length) == ARCHIVE_OK)
    stored += length;
  return stored;
}

}  // namespace

LibarchiveReader::LibarchiveReader() : archive_(archive_read_new()) {}

LibarchiveReader::~LibarchiveReader() {
  if (archive_ != nullptr)
    archive_read_free(archive_);
}

Result LibarchiveReader::Open(const OpenRequest& request, std::string* error) {
  path_ = request.path;
  Result result = OpenArchive(request, error);
  if (result == Result::kSuccess && Filters().size() > kMaxLayers)
    result = TooDeep(request.path, Filters().size(), error);
  if (result == Result::kSuccess && request.verify)
    result = Verify(request, error);
  if (result != Result::kSuccess)
    return result;
  plain_ = StoresEntriesPlain();
  anti_names_ = request.anti_names;
  return Result::kSuccess;
}

// The outer layer that the library decodes itself is checked as it is
// read (see Certain); the layers inside it are checked whole first.
Result LibarchiveReader::Verify(const OpenRequest& request,
                                std::string* error) {
  std::size_t first = layer_ != nullptr ? 1 : 0;
  return CheckStreams(request.path, Filters(), first, error);
}

bool LibarchiveReader::Certain() const {
  return layer_ == nullptr || layer_->Passed() ||
         (checked_whole_ && whole_result_ == Result::kSuccess);
}

// A layer that failed has said so; one still being read is decoded once
// more, whole, on a layer of its own.
Result LibarchiveReader::Confirm(std::string* error) {
  Result result = Result::kSuccess;
  if (Certain() || layer_->Failed(&result, error))
    return result;
  if (!checked_whole_) {
    checked_whole_ = true;
    std::unique_ptr<OuterLayer> whole =
        OuterLayer::ForFile(path_, layer_threads_);
    whole_result_ = whole != nullptr ? whole->Finish(&whole_error_)
                                     : Result::kArchiveNotFound;
    if (whole == nullptr)
      whole_error_ = "cannot read " + path_;
  }
  *error = whole_error_;
  return whole_result_;
}

Result LibarchiveReader::OpenArchive(const OpenRequest& request,
                                     std::string* error) {
  const std::string& path = request.path;
  const std::optional<std::string>& password = request.password;
  if (archive_ == nullptr) {
    *error = "out of memory";
    return Result::kInternal;
  }
  EnableReading(archive_);
  if (password)
    archive_read_add_passphrase(archive_, password->c_str());
  layer_threads_ = LayerThreads(request);
  layer_ = OuterLayer::ForFile(path, layer_threads_);
  int status = layer_ != nullptr
                   ? layer_->OpenOn(archive_)
                   : archive_read_open_filename(archive_, path.c_str(),
                                                kBlockSize);
  bool opened = status == ARCHIVE_OK;
  if (opened)
    status = NextHeader(&pending_);
  if (layer_ != nullptr && status >= ARCHIVE_WARN)
    layer_->Forget();
  if (status == ARCHIVE_EOF) {
    at_end_ = true;
    pending_ = nullptr;
  } else if (status < ARCHIVE_WARN) {
    pending_ = nullptr;
    const char* message = archive_error_string(archive_);
    if (Contains(message, "too many filters"))
      return TooDeep(path, 0, error);
    // A first header that fails without a word comes from a format that
    // took the file (cpio's, on a damaged one): no format taking it says so.
    if (archive_format(archive_) != 0 || (opened && message == nullptr))
      return Failure("cannot read archive", error);
    Stream stream = Stream::kDecodes;
    if (EmptyFile(path))
      stream = Stream::kPlain;
    else if (!StartsDecoding(request))
      stream = ClassifyStream(path, layer_threads_);
    if (stream == Stream::kDecodes)
      return OpenSingleFile(request, error);
    if (stream == Stream::kPlain) {
      *error = path + " is not an archive of a known type";
      return Result::kNotArchive;
    }
    *error = "the compressed data of " + path + " is damaged";
    return Result::kDamaged;
  }
  return Result::kSuccess;
}

// Whether t, e and x may take a file that no format recognised for a
// single compressed file from the start of its outer layer alone: its
// reading checks the rest, so it is decoded once.
bool LibarchiveReader::StartsDecoding(const OpenRequest& request) {
  Result result = Result::kSuccess;
  std::string why;
  return request.verify && layer_ != nullptr && !layer_->Failed(&result, &why);
}

// A compressed file that holds no archive: one entry, its data, read from
// the start of the same layer where it kept its first blocks.
Result LibarchiveReader::OpenSingleFile(const OpenRequest& request,
                                        std::string* error) {
  archive_read_free(archive_);
  if (layer_ != nullptr && !layer_->Replay())
    layer_ = OuterLayer::ForFile(request.path, layer_threads_);
  archive_ = archive_read_new();
  if (archive_ == nullptr) {
    *error = "out of memory";
    return Result::kInternal;
  }
  EnableFilters(archive_);
  archive_read_support_format_raw(archive_);
  int status = layer_ != nullptr
                   ? layer_->OpenOn(archive_)
                   : archive_read_open_filename(archive_, request.path.c_str(),
                                                kBlockSize);
  if (status == ARCHIVE_OK)
    status = archive_read_next_header(archive_, &pending_);
  if (status != ARCHIVE_OK)
    return Failure("cannot read archive", error);
  single_ = DescribeSingleFile(request.path);
  return Result::kSuccess;
}

Result LibarchiveReader::Next(Entry* entry, bool* end, std::string* error) {
  *end = false;
  archive_entry* raw = pending_;
  pending_ = nullptr;
  if (raw == nullptr && !at_end_) {
    int status = NextHeader(&raw);
    if (status == ARCHIVE_EOF)
      at_end_ = true;
    else if (status < ARCHIVE_WARN || status == ARCHIVE_RETRY)
      return Failure("cannot read the next entry", error);
  }
  if (at_end_ && !end_given_)
    CheckEnd();
  passed_damage_ = std::move(skipped_);
  skipped_.clear();
  if (at_end_) {
    end_given_ = true;
    *end = true;
    return FinishLayer(error);
  }
  Describe(raw, entry);
  ++entries_;
  encrypted_ = entry->encrypted;
  folder_data_ = entry->type == EntryType::kFolder && entry->size > 0 &&
                 (archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK) ==
                     ARCHIVE_FORMAT_ZIP;
  entry->check_data = folder_data_;
  return Result::kSuccess;
}

// libarchive stops reading at the archive's end marker; the outer layer's
// last check lies behind it.
Result LibarchiveReader::FinishLayer(std::string* error) {
  std::string why;
  Result result = layer_ != nullptr ? layer_->Finish(&why) : Result::kSuccess;
  if (result != Result::kSuccess)
    *error = "cannot read the next entry: " + why;
  return result;
}

// The next header, past the damaged ones that libarchive skips over: it
// retries after one, or warns that it skipped bytes to find one. The first
// such message is kept for PassedDamage. A retry that consumed nothing is
// given back, as a failure.
int LibarchiveReader::NextHeader(archive_entry** raw) {
  for (;;) {
    la_int64_t before = archive_filter_bytes(archive_, 0);
    int status = archive_read_next_header(archive_, raw);
    const char* message = archive_error_string(archive_);
    bool skipped = status == ARCHIVE_RETRY ||
                   (status == ARCHIVE_WARN && Contains(message, "Skipped"));
    if (skipped && skipped_.empty())
      skipped_ = Trimmed(message) +
                 " (a damaged header: the entries stored there are lost)";
    if (status != ARCHIVE_RETRY || archive_filter_bytes(archive_, 0) == before)
      return status;
  }
}

// What libarchive passes over in silence at the end of an archive.
void LibarchiveReader::CheckEnd() {
  if (!skipped_.empty())
    return;
  int format = archive_format(archive_);
  if ((format & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP)
    CheckZipCount();
  else if ((format & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_CPIO)
    CheckCpioTrailer(format);
}

// libarchive reads a zip that does not begin as one (after a
// self-extractor's stub) from its central directory, whatever number of
// entries its end record claims: entries claimed but not there are lost.
void LibarchiveReader::CheckZipCount() {
  std::uint64_t claimed = 0;
  if (!Filters().empty() || HoldsClaimedEntries(path_, entries_, &claimed))
    return;
  skipped_ = "the central directory claims " + std::to_string(claimed) +
             " entries and holds " + std::to_string(entries_);
}

// A damaged header right before a cpio's trailer is skipped without the
// warning that others get: the trailer then took more bytes than its own.
void LibarchiveReader::CheckCpioTrailer(int format) {
  std::int64_t trailer = CpioTrailerSize(format);
  std::int64_t read = archive_filter_bytes(archive_, 0) -
                      archive_read_header_position(archive_);
  if (trailer == 0 || read <= trailer)
    return;
  skipped_ = "Skipped " + std::to_string(read - trailer) +
             " bytes before the trailer (a damaged header: the entries "
             "stored there are lost)";
}

void LibarchiveReader::Describe(archive_entry* raw, Entry* entry) const {
  ClearEntry(entry);
  entry->path = Text(archive_entry_pathname_utf8(raw),
                     archive_entry_pathname(raw));
  entry->type = TypeOf(raw);
  entry->size_known = archive_entry_size_is_set(raw);
  entry->size = entry->size_known ? archive_entry_size(raw) : 0;
  entry->mode = archive_entry_perm(raw);
  entry->has_mtime = archive_entry_mtime_is_set(raw);
  entry->mtime = archive_entry_mtime(raw);
  entry->mtime_ns = archive_entry_mtime_nsec(raw);
  if (entry->type == EntryType::kHardlink)
    entry->link_target = Text(archive_entry_hardlink_utf8(raw),
                              archive_entry_hardlink(raw));
  else if (entry->type == EntryType::kSymlink)
    entry->link_target = Text(archive_entry_symlink_utf8(raw),
                              archive_entry_symlink(raw));
  entry->encrypted = archive_entry_is_encrypted(raw);
  std::string name = entry->path;
  while (!name.empty() && name.back() == '/')
    name.pop_back();
  entry->anti = anti_names_.count(name) != 0;
  entry->data_later = DataOnLastLink(raw, *entry);
  FindPacked(raw, entry);
  if (single_) {
    entry->path = single_->name;
    entry->type = EntryType::kFile;
    entry->mode = 0644;
    entry->has_mtime = single_->has_mtime;
    entry->mtime = single_->mtime;
    entry->mtime_ns = 0;
  }
}

void LibarchiveReader::FindPacked(archive_entry* raw, Entry* entry) const {
  if (plain_) {
    entry->packed = StoredSize(raw, entry->size);
    entry->packed_known = entry->size_known;
  }
}

Result LibarchiveReader::ReadData(const DataSink& sink, std::string* error) {
  if (encrypted_ && IsSevenZip()) {
    *error = "encrypted 7z data cannot be read by this build";
    return Result::kUnsupported;
  }
  if (folder_data_) {
    *error = "a folder that carries data: libarchive, which reads a zip "
             "behind other bytes, does not give it, so it is not checked";
    return Result::kUnsupported;
  }
  for (;;) {
    const void* data = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int status = archive_read_data_block(archive_, &data, &size, &offset);
    if (status == ARCHIVE_EOF)
      return Result::kSuccess;
    // A warning here is a failed check, such as a zip entry's CRC.
    if (status != ARCHIVE_OK)
      return DataFailure(error);
    if (size > 0 && !sink(offset, data, size)) {
      *error = std::string("cannot write data: ") + std::strerror(errno);
      return Result::kWriteError;
    }
  }
}

// libarchive tells the kinds of failure apart only in its messages.
Result LibarchiveReader::Failure(const char* what, std::string* error) const {
  const char* message = archive_error_string(archive_);
  *error = std::string(what) + ": " + Trimmed(message);
  if (archive_errno(archive_) == ENOMEM)
    return Result::kInternal;
  if (Contains(message, "assphrase") || Contains(message, "password"))
    return Result::kPassword;
  if (Contains(message, "nsupported") || Contains(message, "not supported") ||
      Contains(message, "encrypted"))
    return Result::kUnsupported;
  return Result::kDamaged;
}

// With a wrong password an encrypted entry's data most often fails its
// check rather than the password check.
Result LibarchiveReader::DataFailure(std::string* error) const {
  Result result = Failure("cannot read data", error);
  if (encrypted_ && result == Result::kDamaged) {
    *error += " (wrong password?)";
    return Result::kPassword;
  }
  return result;
}

std::string LibarchiveReader::TypeName() const {
  struct Name {
    int format;
    const char* name;
  };
  static constexpr Name kNames[] = {
      {ARCHIVE_FORMAT_ZIP, "zip"},     {ARCHIVE_FORMAT_7ZIP, "7z"},
      {ARCHIVE_FORMAT_TAR, "tar"},     {ARCHIVE_FORMAT_CPIO, "cpio"},
      {ARCHIVE_FORMAT_ISO9660, "iso"}, {ARCHIVE_FORMAT_AR, "ar"},
      {ARCHIVE_FORMAT_CAB, "cab"},     {ARCHIVE_FORMAT_LHA, "lha"},
      {ARCHIVE_FORMAT_RAR, "rar"},     {ARCHIVE_FORMAT_RAR_V5, "rar"},
      {ARCHIVE_FORMAT_XAR, "xar"},     {ARCHIVE_FORMAT_WARC, "warc"},
  };
  int format = archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK;
  std::string type = "unknown";
  for (const Name& name : kNames)
    if (name.format == format)
      type = name.name;
  if (single_)
    type.clear();
  if (layer_ != nullptr)
    type += std::string(type.empty() ? "" : ", ") +
            LayerName(layer_->FilterCode());
  int count = archive_filter_count(archive_);
  for (int i = count - 2; i >= 0; --i)
    type += std::string(type.empty() ? "" : ", ") +
            archive_filter_name(archive_, i);
  return type;
}

bool LibarchiveReader::IsSevenZip() const {
  return (archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK) ==
         ARCHIVE_FORMAT_7ZIP;
}

// newc stores a hard-link group's data on its last name, the others empty.
bool LibarchiveReader::DataOnLastLink(archive_entry* raw,
                                      const Entry& entry) const {
  int format = archive_format(archive_);
  return (format == ARCHIVE_FORMAT_CPIO_SVR4_NOCRC ||
          format == ARCHIVE_FORMAT_CPIO_SVR4_CRC) &&
         (entry.type == EntryType::kFile ||
          entry.type == EntryType::kHardlink) &&
         entry.size == 0 && archive_entry_nlink(raw) > 1;
}

bool LibarchiveReader::StoresEntriesPlain() const {
  switch (archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_TAR:
    case ARCHIVE_FORMAT_CPIO:
    case ARCHIVE_FORMAT_AR:
    case ARCHIVE_FORMAT_ISO9660:
      return Filters().empty();
    default:
      return false;
  }
}

std::vector<int> LibarchiveReader::Filters() const {
  std::vector<int> codes;
  if (layer_ != nullptr)
    codes.push_back(layer_->FilterCode());
  for (int i = archive_filter_count(archive_) - 2; i >= 0; --i)
    codes.push_back(archive_filter_code(archive_, i));
  return codes;
}
