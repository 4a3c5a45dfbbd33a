#include "archiver/formats/zip/zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zip.h>

#include <cstring>
#include <memory>
#include <optional>

#include "archiver/formats/write_method.h"
#include "archiver/formats/zip/zip_archive_source.h"
#include "archiver/formats/zip/zip_catalog.h"
#include "archiver/formats/zip/zip_deflated_source.h"
#include "archiver/formats/zip/zip_entry_data.h"
#include "archiver/formats/zip/zip_file_source.h"

namespace {

struct ZipSettings {
  ZipMethod method;
  std::optional<std::string> password;
};

// Info-ZIP's extended timestamp: whole seconds, where DOS times have two.
constexpr zip_uint16_t kTimestampField = 0x5455;
constexpr zip_uint8_t kHasModified = 1;
constexpr std::int64_t kSecond = 1'000'000'000;

std::string ZipError(zip_error_t* error) { return zip_error_strerror(error); }

Result ResultOf(int zip_code) {
  switch (zip_code) {
    case ZIP_ER_NOZIP: return Result::kNotArchive;
    case ZIP_ER_OPEN: return Result::kArchiveNotFound;
    case ZIP_ER_MEMORY: return Result::kInternal;
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_MULTIDISK: return Result::kUnsupported;
    case ZIP_ER_WRITE:
    case ZIP_ER_TMPOPEN: return Result::kWriteError;
    default: return Result::kDamaged;
  }
}

zip_int32_t CompressionOf(ZipCompression compression) {
  switch (compression) {
    case ZipCompression::kStore: return ZIP_CM_STORE;
    case ZipCompression::kBzip2: return ZIP_CM_BZIP2;
    default: return ZIP_CM_DEFLATE;
  }
}

// An entry to compress from disk: new, or replacing an old entry's data.
struct NewZipEntry {
  const DiskItem* item;
  std::optional<zip_uint64_t> replaces;
};

// An empty file is stored with no data at all: Deflate would store two
// bytes for it, as every method but Store would add some.
bool StoredEmpty(const DiskItem& item) {
  return item.kind == DiskKind::kFile && item.size == 0;
}

// Whether the pipeline deflates the item's data.
bool Pipelined(const DiskItem& item, const ZipMethod& method) {
  return item.kind == DiskKind::kFile && !StoredEmpty(item) &&
         method.compression == ZipCompression::kDeflate;
}

// Files to deflate, in the order libzip will read them: a pipeline
// compresses them ahead on every core. Other methods leave it to libzip.
std::unique_ptr<DeflatePipeline> PipelineFor(
    const std::vector<NewZipEntry>& entries, const ZipMethod& method) {
  if (method.compression != ZipCompression::kDeflate)
    return nullptr;
  std::vector<const DiskItem*> files;
  for (const NewZipEntry& entry : entries)
    if (Pipelined(*entry.item, method))
      files.push_back(entry.item);
  return std::make_unique<DeflatePipeline>(std::move(files), method.level,
                                           method.threads);
}

// file: the entry's number among the files, for the pipeline; index: the
// entry's in the archive.
zip_source_t* SourceFor(zip_t* zip, zip_uint64_t index, const DiskItem& item,
                        DeflatePipeline* pipeline, std::size_t file,
                        std::vector<std::string>* problems) {
  if (item.kind == DiskKind::kLink)
    return zip_source_buffer(zip, item.link_target.data(),
                             item.link_target.size(), 0);
  if (pipeline != nullptr && !StoredEmpty(item))
    return MakeZipDeflatedSource(zip, index, pipeline, file, item, problems);
  return MakeZipFileSource(zip, item, problems);
}

bool SetTimestamp(zip_t* zip, zip_uint64_t index, std::int64_t mtime_ns) {
  std::int64_t seconds = mtime_ns / kSecond;
  if (zip_file_set_mtime(zip, index, static_cast<time_t>(seconds), 0) != 0)
    return false;
  zip_file_extra_field_delete_by_id(zip, index, kTimestampField,
                                    ZIP_EXTRA_FIELD_ALL,
                                    ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
  if (seconds < INT32_MIN || seconds > INT32_MAX)
    return true;
  std::uint32_t value = static_cast<std::uint32_t>(seconds);
  zip_uint8_t field[5] = {kHasModified, static_cast<zip_uint8_t>(value),
                          static_cast<zip_uint8_t>(value >> 8),
                          static_cast<zip_uint8_t>(value >> 16),
                          static_cast<zip_uint8_t>(value >> 24)};
  return zip_file_extra_field_set(zip, index, kTimestampField,
                                  ZIP_EXTRA_FIELD_NEW, field, sizeof field,
                                  ZIP_FL_LOCAL | ZIP_FL_CENTRAL) == 0;
}

// Mode, time, method and cipher of an entry just added or replaced.
bool Describe(zip_t* zip, zip_uint64_t index, const DiskItem& item,
              const ZipSettings& settings) {
  bool folder = item.kind == DiskKind::kFolder;
  zip_uint32_t attributes =
      (static_cast<zip_uint32_t>(item.mode & 0xFFFF) << 16) | (folder ? 0x10 : 0);
  if (zip_file_set_external_attributes(zip, index, 0, ZIP_OPSYS_UNIX,
                                       attributes) != 0 ||
      !SetTimestamp(zip, index, item.mtime_ns))
    return false;
  if (folder)
    return true;
  bool file = item.kind == DiskKind::kFile;
  zip_int32_t method = file && !StoredEmpty(item)
                           ? CompressionOf(settings.method.compression)
                           : ZIP_CM_STORE;
  zip_uint32_t level = method == ZIP_CM_STORE ? 0 : settings.method.level;
  if (zip_set_file_compression(zip, index, method, level) != 0)
    return false;
  bool encrypt = file && settings.password.has_value();
  return zip_file_set_encryption(
             zip, index, encrypt ? ZIP_EM_AES_256 : ZIP_EM_NONE,
             encrypt ? settings.password->c_str() : nullptr) == 0;
}

zip_int64_t Place(zip_t* zip, const NewZipEntry& entry,
                  DeflatePipeline* pipeline, std::size_t file,
                  std::vector<std::string>* problems) {
  const DiskItem& item = *entry.item;
  // A folder holds no data: one already there only gets its new time.
  if (item.kind == DiskKind::kFolder)
    return entry.replaces ? static_cast<zip_int64_t>(*entry.replaces)
                          : zip_dir_add(zip, item.name.c_str(), ZIP_FL_ENC_UTF_8);
  // libzip adds an entry behind the others.
  zip_uint64_t expected =
      entry.replaces ? *entry.replaces
                     : static_cast<zip_uint64_t>(zip_get_num_entries(zip, 0));
  zip_source_t* source =
      SourceFor(zip, expected, item, pipeline, file, problems);
  if (source == nullptr)
    return -1;
  zip_int64_t index = -1;
  if (entry.replaces)
    index = zip_file_replace(zip, *entry.replaces, source, 0) == 0
                ? static_cast<zip_int64_t>(*entry.replaces)
                : -1;
  else
    index = zip_file_add(zip, item.name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0)
    zip_source_free(source);
  return static_cast<zip_uint64_t>(index) == expected ? index : -1;
}

bool IsFolderName(const char* name) {
  std::size_t length = std::strlen(name);
  return length > 0 && name[length - 1] == '/';
}

// The exact time from an extended timestamp, when the entry has one.
bool ExactTime(zip_t* zip, zip_uint64_t index, std::int64_t* mtime_ns) {
  zip_uint16_t length = 0;
  const zip_uint8_t* field = zip_file_extra_field_get_by_id(
      zip, index, kTimestampField, 0, &length, ZIP_FL_CENTRAL);
  if (field == nullptr || length < 5 || (field[0] & kHasModified) == 0)
    return false;
  std::uint32_t value = field[1] | field[2] << 8 | field[3] << 16 |
                        static_cast<std::uint32_t>(field[4]) << 24;
  *mtime_ns = static_cast<std::int64_t>(static_cast<std::int32_t>(value)) * kSecond;
  return true;
}

// libzip removes an archive left with no entries; an empty one is its end
// record alone.
Result WriteEmptyZip(int fd, std::string* error) {
  static constexpr char kEndRecord[22] = {'P', 'K', 5, 6};
  if (write(fd, kEndRecord, sizeof kEndRecord) == sizeof kEndRecord)
    return Result::kSuccess;
  *error = std::string("cannot write the new archive: ") + std::strerror(errno);
  return Result::kWriteError;
}

// Closes the descriptor on every path.
struct Descriptor {
  explicit Descriptor(int value) : fd(value) {}
  ~Descriptor() {
    if (fd >= 0)
      close(fd);
  }
  int fd;
};

// Adds the entries to an open archive; their data is read and compressed
// when the archive is closed.
bool AddZipEntries(zip_t* zip, const std::vector<NewZipEntry>& entries,
                   const ZipSettings& settings, DeflatePipeline* pipeline,
                   std::vector<std::string>* problems, std::string* error) {
  std::size_t files = 0;
  for (const NewZipEntry& entry : entries) {
    std::size_t file = files;
    if (Pipelined(*entry.item, settings.method))
      ++files;
    zip_int64_t index = Place(zip, entry, pipeline, file, problems);
    if (index < 0 || !Describe(zip, static_cast<zip_uint64_t>(index),
                               *entry.item, settings)) {
      *error = "cannot add " + entry.item->name + ": " +
               ZipError(zip_get_error(zip));
      return false;
    }
  }
  return true;
}

Result ListZipEntries(const std::string& path,
                      std::vector<ArchivedEntry>* entries,
                      ZipDirectory* catalog,
                      std::string* error) {
  zip_t* zip = nullptr;
  Result result = OpenZip(path, &zip, error);
  if (result == Result::kSuccess)
    result = ReadZipCatalog(zip, path, catalog, error);
  for (std::size_t i = 0;
       result == Result::kSuccess && i < catalog->records.size();
       ++i) {
    zip_stat_t stat;
    if (zip_stat_index(zip, i, 0, &stat) != 0) {
      *error = "cannot read entry " + std::to_string(i) + " of " + path;
      result = Result::kDamaged;
      break;
    }
    ArchivedEntry entry;
    entry.name = catalog->Name(i);
    entry.item.is_dir = IsFolderName(entry.name.c_str());
    if (entry.item.is_dir)
      entry.name.pop_back();
    entry.item.size = stat.size;
    if (ExactTime(zip, i, &entry.item.mtime_ns)) {
      entry.precision_ns = kSecond;
    } else {
      entry.item.mtime_ns = static_cast<std::int64_t>(stat.mtime) * kSecond;
      entry.precision_ns = 2 * kSecond;
    }
    entries->push_back(std::move(entry));
  }
  if (zip != nullptr)
    zip_discard(zip);
  return result;
}

// The encrypted entry with the least data; false without one.
bool SmallestEncrypted(const ZipDirectory& catalog, std::size_t* chosen) {
  const std::vector<ZipRecord>& records = catalog.records;
  bool found = false;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if ((records[i].flags & kEncryptedFlag) == 0)
      continue;
    if (!found || records[i].size < records[*chosen].size)
      *chosen = i;
    found = true;
  }
  return found;
}

// Whether the password opens the archive's encrypted entries: the smallest
// is read whole, so that its CRC or authentication code is checked too.
Result CheckOldPassword(const std::string& path, const ZipDirectory& catalog,
                        const std::string& password, std::string* error) {
  std::size_t index = 0;
  if (!SmallestEncrypted(catalog, &index))
    return Result::kSuccess;
  ZipEntryData data(path, password, &catalog);
  std::string failure;
  Result result = data.ReadData(
      index, [](std::int64_t, const void*, std::size_t) { return true; },
      &failure);
  if (result != Result::kPassword)
    return Result::kSuccess;
  *error = failure;
  return result;
}

Result WriteZip(const std::string& old_path, std::size_t old_count,
                const Plan& plan, const DiskScan& disk,
                const ZipSettings& settings, int temp_fd,
                std::vector<std::string>* problems, std::string* error) {
  if (plan.added.empty() && plan.Count(Step::kDrop) == plan.old_steps.size())
    return WriteEmptyZip(temp_fd, error);
  Descriptor old(old_path.empty() ? -1
                                  : open(old_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!old_path.empty() && old.fd < 0) {
    *error = "cannot open " + old_path + ": " + std::strerror(errno);
    return Result::kArchiveNotFound;
  }
  ZipArchiveSource archive(old.fd, temp_fd);
  zip_error_t zip_error;
  zip_error_init(&zip_error);
  zip_source_t* source = archive.Create(&zip_error);
  zip_t* zip = source == nullptr
                   ? nullptr
                   : zip_open_from_source(
                         source, old.fd < 0 ? ZIP_CREATE | ZIP_TRUNCATE : 0,
                         &zip_error);
  if (zip == nullptr) {
    zip_source_free(source);
    *error = "cannot open " + old_path + ": " + ZipError(&zip_error);
    Result result = ResultOf(zip_error_code_zip(&zip_error));
    zip_error_fini(&zip_error);
    return result;
  }
  zip_error_fini(&zip_error);
  if (static_cast<std::size_t>(zip_get_num_entries(zip, 0)) != old_count) {
    zip_discard(zip);
    *error = old_path + " changed while it was being updated";
    return Result::kWriteError;
  }
  std::vector<NewZipEntry> entries;
  for (std::size_t i = 0; i < plan.old_steps.size(); ++i) {
    if (plan.old_steps[i] == Step::kDrop)
      zip_delete(zip, i);
    else if (plan.old_steps[i] == Step::kReplace)
      entries.push_back({&disk.items[plan.replace_by[i]], i});
  }
  for (std::size_t index : plan.added)
    entries.push_back({&disk.items[index], std::nullopt});
  std::unique_ptr<DeflatePipeline> pipeline = PipelineFor(entries, settings.method);
  if (!AddZipEntries(zip, entries, settings, pipeline.get(), problems, error)) {
    zip_discard(zip);
    return Result::kWriteError;
  }
  if (zip_close(zip) != 0) {
    *error = "cannot write the new archive: " + ZipError(zip_get_error(zip));
    Result result = problems->empty()
                        ? ResultOf(zip_error_code_zip(zip_get_error(zip)))
                        : Result::kSourceFile;
    zip_discard(zip);
    return result;
  }
  if (!archive.Written()) {
    *error = "libzip wrote no new archive";
    return Result::kInternal;
  }
  return Result::kSuccess;
}

// The old archive is opened again to copy from: its entry count tells
// whether it changed in between.
struct OldZip : OldArchive {
  std::string path;
  std::size_t count = 0;
  bool data_encrypted = false;

  bool DataEncrypted() const override { return data_encrypted; }
};

class ZipWriter : public ArchiveWriter {
 public:
  explicit ZipWriter(ZipSettings settings) : settings_(std::move(settings)) {}

  Result OpenOld(const std::string& path, std::unique_ptr<OldArchive>* old,
                 std::vector<ArchivedEntry>* entries,
                 std::string* error) override {
    ZipDirectory catalog;
    Result result = ListZipEntries(path, entries, &catalog, error);
    auto zip = std::make_unique<OldZip>();
    zip->path = path;
    zip->count = entries->size();
    std::size_t any;
    zip->data_encrypted = SmallestEncrypted(catalog, &any);
    if (result == Result::kSuccess && zip->data_encrypted && settings_.password)
      result = CheckOldPassword(path, catalog, *settings_.password, error);
    *old = std::move(zip);
    return result;
  }

  Result Write(const OldArchive* old, const WriteRequest& request,
               std::vector<std::string>* problems,
               std::string* error) override {
    const auto* zip = static_cast<const OldZip*>(old);
    return WriteZip(zip != nullptr ? zip->path : "",
                    zip != nullptr ? zip->count : 0, *request.plan,
                    *request.disk, settings_, request.temp_fd, problems, error);
  }

 private:
  ZipSettings settings_;
};

}  // namespace

Result MakeZipWriter(const WriterSettings& wanted,
                     std::unique_ptr<ArchiveWriter>* writer,
                     std::string* error) {
  if (wanted.password &&
      !zip_encryption_method_supported(ZIP_EM_AES_256, 1)) {
    *error = "-p: this build of libzip cannot encrypt with AES-256";
    return Result::kUnsupported;
  }
  ZipSettings settings;
  settings.password = wanted.password;
  Result result = MapZipMethod(wanted.methods, &settings.method, error);
  if (result == Result::kSuccess)
    *writer = std::make_unique<ZipWriter>(std::move(settings));
  return result;
}
