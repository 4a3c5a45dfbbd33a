/*
 * Writes a 7z archive whole through libarchive, from an old archive, files on disk or both.
 * OpenOld lists the old entries for the caller to plan with; Write then reads the old archive a
 * second time, in step with the plan, and copies, replaces or leaves out each entry before it
 * appends the added items. The plan refers to old entries by position alone, so the count from the
 * listing is checked against the second reading. The first failure ends the whole write, and the
 * output is complete only when Write succeeds.
 */
#include "archiver/formats/libarchive/sevenzip_writer.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include "archiver/files/source_file.h"
#include "archiver/formats/libarchive/utf8_locale.h"

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::size_t kBlock = 1 << 16;

struct SevenZipMethod {
  std::string compression;  // libarchive's name of the method
  int level = 5;            // 0..9
};

// These free the libarchive handles on every early return. Freeing a writer also closes it if that
// has not been done, but drops the result of closing.
struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using Reader = std::unique_ptr<archive, ReadDeleter>;
using Writer = std::unique_ptr<archive, WriteDeleter>;
using Entry = std::unique_ptr<archive_entry, EntryDeleter>;

// libarchive gives a null text when no error was recorded. The text belongs to the handle, so it
// is copied before the handle is freed.
std::string Why(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown error";
}

Reader OpenReader(const std::string& path, std::string* error) {
  Reader reader(archive_read_new());
  // Only the 7z format is enabled, and no filter, so a 7z archive inside another compression is
  // not opened.
  if (reader && archive_read_support_format_7zip(reader.get()) == ARCHIVE_OK &&
      archive_read_open_filename(reader.get(), path.c_str(), kBlock) ==
          ARCHIVE_OK)
    return reader;
  *error = "cannot open " + path + ": " +
           (reader ? Why(reader.get()) : std::string("out of memory"));
  return nullptr;
}

std::string NameOf(archive_entry* entry) {
  const char* name = archive_entry_pathname_utf8(entry);
  std::string text = name != nullptr ? name : "";
  // A folder's name may come with a slash at its end: "docs/" is listed as "docs".
  while (!text.empty() && text.back() == '/')
    text.pop_back();
  return text;
}

Writer OpenWriter(const SevenZipMethod& method, int fd, std::string* error) {
  Writer writer(archive_write_new());
  std::string level = std::to_string(method.level);
  // The order matters: the format must be set before its options, and the options before the
  // archive is opened. The descriptor stays the caller's, as libarchive does not close it.
  if (writer && archive_write_set_format_7zip(writer.get()) == ARCHIVE_OK &&
      archive_write_set_format_option(writer.get(), "7zip", "compression",
                                      method.compression.c_str()) ==
          ARCHIVE_OK &&
      archive_write_set_format_option(writer.get(), "7zip",
                                      "compression-level",
                                      level.c_str()) == ARCHIVE_OK &&
      archive_write_open_fd(writer.get(), fd) == ARCHIVE_OK)
    return writer;
  *error = "cannot start the 7z writer: " +
           (writer ? Why(writer.get()) : std::string("out of memory"));
  return nullptr;
}

Entry HeaderOf(const DiskItem& item) {
  Entry entry(archive_entry_new());
  archive_entry_set_pathname_utf8(entry.get(), std::string(item.name).c_str());
  // Keeps the permission, setuid, setgid and sticky bits; the file type is set apart below. A mode
  // of 0100644 gives 0644.
  archive_entry_set_perm(entry.get(), item.mode & 07777);
  // libarchive takes seconds and nanoseconds apart: 1'500'000'000 becomes 1 and 500'000'000.
  archive_entry_set_mtime(entry.get(), item.mtime_ns / kSecond,
                          item.mtime_ns % kSecond);
  if (item.kind == DiskKind::kFolder) {
    archive_entry_set_filetype(entry.get(), AE_IFDIR);
  } else if (item.kind == DiskKind::kLink) {
    archive_entry_set_filetype(entry.get(), AE_IFLNK);
    archive_entry_set_symlink_utf8(entry.get(),
                                   std::string(item.LinkTarget()).c_str());
  } else {
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.size));
  }
  return entry;
}

bool WriteBlock(archive* writer, const void* data, std::size_t size,
                std::string* error) {
  // A short count is a failure just as a negative one is; nothing tries to write the rest.
  if (archive_write_data(writer, data, size) == static_cast<la_ssize_t>(size))
    return true;
  *error = "cannot write the new archive: " + Why(writer);
  return false;
}

Result WriteDiskItem(archive* writer, const DiskItem& item,
                     std::string* error) {
  Entry entry = HeaderOf(item);
  if (archive_write_header(writer, entry.get()) != ARCHIVE_OK) {
    *error = "cannot store " + std::string(item.name) + ": " + Why(writer);
    return Result::kWriteError;
  }
  // Folders and links are complete with their header, which holds a link's target.
  if (item.kind != DiskKind::kFile)
    return Result::kSuccess;
  // The header is already written here, so a file that cannot be read is not skipped: the error
  // ends the whole write.
  SourceFile file(item);
  char buffer[kBlock];
  if (!file.Open(error))
    return Result::kSourceFile;
  for (;;) {
    ssize_t got = file.Read(buffer, sizeof buffer, error);
    if (got < 0)
      return Result::kSourceFile;
    if (got == 0)
      return Result::kSuccess;
    if (!WriteBlock(writer, buffer, static_cast<std::size_t>(got), error))
      return Result::kWriteError;
  }
}

Result CopyEntry(archive* reader, archive_entry* entry, archive* writer,
                 std::string* error) {
  // The reader was given no password, so the data could not be decrypted. This is checked before
  // the header is written.
  if (archive_entry_is_encrypted(entry)) {
    *error = "encrypted 7z archives cannot be rewritten here: " + NameOf(entry);
    return Result::kUnsupported;
  }
  // The entry read from the old archive serves as the new header, so its name, times and mode
  // carry over without being rebuilt.
  if (archive_write_header(writer, entry) != ARCHIVE_OK) {
    *error = "cannot store " + NameOf(entry) + ": " + Why(writer);
    return Result::kWriteError;
  }
  char buffer[kBlock];
  for (;;) {
    la_ssize_t got = archive_read_data(reader, buffer, sizeof buffer);
    if (got < 0) {
      *error = "cannot read " + NameOf(entry) + " from the old archive: " +
               Why(reader);
      return Result::kDamaged;
    }
    if (got == 0)
      return Result::kSuccess;
    if (!WriteBlock(writer, buffer, static_cast<std::size_t>(got), error))
      return Result::kWriteError;
  }
}

Result CopyOld(const std::string& path, std::size_t count, const Plan& plan,
               const DiskScan& disk, archive* writer, std::string* error) {
  Reader reader = OpenReader(path, error);
  if (!reader)
    return Result::kDamaged;
  archive_entry* entry = nullptr;
  std::size_t index = 0;
  int status;
  while ((status = archive_read_next_header(reader.get(), &entry)) ==
         ARCHIVE_OK) {
    // Must come before the lookup below, as old_steps is only known to reach as far as the entries
    // listed earlier.
    if (index >= count) {
      *error = path + " changed while it was being updated";
      return Result::kWriteError;
    }
    // For steps keep, replace and a third kind, the first entry is copied, the second is written
    // from disk in the same place, and the third is left out. Data left unread is skipped by
    // libarchive at the next header.
    Step step = plan.old_steps[index];
    Result result = Result::kSuccess;
    if (step == Step::kKeep)
      result = CopyEntry(reader.get(), entry, writer, error);
    else if (step == Step::kReplace)
      result = WriteDiskItem(writer, disk.items()[plan.replace_by[index]], error);
    if (result != Result::kSuccess)
      return result;
    ++index;
  }
  // A warning ends the loop just as an error does and is reported here. So is an archive that has
  // become shorter: with 5 entries listed and 4 read, index stops at 4.
  if (status != ARCHIVE_EOF || index != count) {
    *error = "cannot read " + path + ": " + Why(reader.get());
    return Result::kDamaged;
  }
  return Result::kSuccess;
}

Result ListSevenZipEntries(const std::string& path,
                           std::vector<ArchivedEntry>* entries,
                           std::string* error) {
  // libarchive converts names by the current locale, so this stands before the reader is opened
  // and outlives it.
  ScopedUtf8Locale utf8;
  Reader reader = OpenReader(path, error);
  if (!reader)
    return Result::kDamaged;
  archive_entry* entry = nullptr;
  int status;
  while ((status = archive_read_next_header(reader.get(), &entry)) ==
         ARCHIVE_OK) {
    ArchivedEntry listed;
    listed.name = NameOf(entry);
    listed.item.is_dir = archive_entry_filetype(entry) == AE_IFDIR;
    listed.item.size = static_cast<std::uint64_t>(archive_entry_size(entry));
    // Joined into one count of nanoseconds: 2 s and 500 ns give 2'000'000'500.
    listed.item.mtime_ns = archive_entry_mtime(entry) * kSecond +
                           archive_entry_mtime_nsec(entry);
    // 7z stores times in units of 100 ns, so a time from disk ending in 789 ns comes back ending
    // in 700.
    listed.precision_ns = 100;
    entries->push_back(std::move(listed));
  }
  if (status != ARCHIVE_EOF) {
    *error = "cannot read " + path + ": " + Why(reader.get());
    return Result::kDamaged;
  }
  return Result::kSuccess;
}

Result WriteSevenZip(const std::string& old_path, std::size_t old_count,
                     const Plan& plan, const DiskScan& disk,
                     const SevenZipMethod& method, int temp_fd,
                     std::string* error) {
  ScopedUtf8Locale utf8;
  Writer writer = OpenWriter(method, temp_fd, error);
  if (!writer)
    return Result::kWriteError;
  // An empty path means there is no old archive, and the new one holds just the added items.
  if (!old_path.empty()) {
    Result result =
        CopyOld(old_path, old_count, plan, disk, writer.get(), error);
    if (result != Result::kSuccess)
      return result;
  }
  for (std::size_t index : plan.added) {
    Result result = WriteDiskItem(writer.get(), disk.items()[index], error);
    if (result != Result::kSuccess)
      return result;
  }
  // The 7z writer puts out its table of entries only on closing, so a full disk may first show
  // here. Leaving this to the deleter would lose the error.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    *error = "cannot write the new archive: " + Why(writer.get());
    return Result::kWriteError;
  }
  return Result::kSuccess;
}

// Read again to copy from: its entry count tells whether it changed in
// between.
struct OldSevenZip : OldArchive {
  std::string path;
  std::size_t count = 0;
};

class SevenZipWriter : public ArchiveWriter {
 public:
  explicit SevenZipWriter(SevenZipMethod method) : method_(std::move(method)) {}

  Result OpenOld(const std::string& path, std::unique_ptr<OldArchive>* old,
                 std::vector<ArchivedEntry>* entries,
                 std::string* error) override {
    Result result = ListSevenZipEntries(path, entries, error);
    auto listed = std::make_unique<OldSevenZip>();
    listed->path = path;
    // ListSevenZipEntries appends, so this is the archive's own count only if the caller passed an
    // empty vector.
    listed->count = entries->size();
    *old = std::move(listed);
    return result;
  }

  Result Write(const OldArchive* old, const WriteRequest& request,
               std::vector<std::string>*, std::string* error) override {
    // Refused before anything is written, so CopyOld does not meet an anti step.
    if (request.plan->Count(Step::kAnti) != 0 ||
        !request.plan->anti_added.empty()) {
      *error = "anti-items (-u action 3) cannot be written with PPMd, "
               "which goes to libarchive's writer";
      return Result::kUnsupported;
    }
    // The old archive must come from this class's OpenOld, since the cast is not checked. For a
    // new archive it is null, which becomes an empty path and a count of 0.
    const auto* listed = static_cast<const OldSevenZip*>(old);
    return WriteSevenZip(listed != nullptr ? listed->path : "",
                         listed != nullptr ? listed->count : 0, *request.plan,
                         *request.disk, method_, request.temp_fd, error);
  }

 private:
  SevenZipMethod method_;
};

}  // namespace

// Nothing is opened yet: the level reaches libarchive only in Write, through OpenWriter.
Result MakePpmdSevenZipWriter(int level,
                              std::unique_ptr<ArchiveWriter>* writer,
                              std::string*) {
  SevenZipMethod method;
  method.compression = "ppmd";
  method.level = level;
  *writer = std::make_unique<SevenZipWriter>(std::move(method));
  return Result::kSuccess;
}
