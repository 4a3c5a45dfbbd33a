/*
 * Maps the wanted settings first, then either hands out a writer that owns them or just reports a
 * PPMd level; on failure neither is set. The writer's two calls are linked by the old archive:
 * OpenOld reads it and lists its entries, and Write takes that object back, or null for a new
 * archive, and passes it on to WriteArchive.
 */
#include "archiver/formats/sevenzip/write/sevenzip_writer.h"

#include "archiver/formats/sevenzip/container/archive_model.h"
#include "archiver/formats/sevenzip/write/archive_builder.h"
#include "archiver/formats/sevenzip/write/old_archive.h"
#include "archiver/formats/sevenzip/write/write_settings.h"

namespace sevenzip {

namespace {

// Trailing slashes go, so "docs/" is listed as "docs". The size is left to OpenOld, which knows
// the folders.
ArchivedEntry EntryOf(const HeaderFile& file) {
  ArchivedEntry entry;
  entry.name = file.name;
  while (!entry.name.empty() && entry.name.back() == '/')
    entry.name.pop_back();
  entry.item.is_dir = file.is_dir;
  entry.item.mtime_ns = FileTime{true, file.mtime}.UnixNanoseconds();
  entry.precision_ns = 100;
  return entry;
}

class Writer : public ArchiveWriter {
 public:
  explicit Writer(WriteSettings settings) : settings_(std::move(settings)) {}

  Result OpenOld(const std::string& path, std::unique_ptr<OldArchive>* old,
                 std::vector<ArchivedEntry>* entries,
                 std::string* error) override {
    auto source = std::make_unique<OldSource>();
    source->path = path;
    Result result =
        ReadOldArchive(path, settings_.password, &source->archive, error);
    if (result != Result::kSuccess)
      return result;
    const OldHeader& archive = source->archive;
    // Sizes are stored per folder in file order, so one counter per folder finds the next: two
    // files in a folder with sizes {10, 20} get 10, then 20. A file without a folder uses up no
    // size.
    std::vector<std::size_t> streams_seen(archive.folders.size(), 0);
    for (std::size_t i = 0; i < archive.files.size(); ++i) {
      ArchivedEntry entry = EntryOf(archive.files[i]);
      std::size_t folder = archive.file_folder[i];
      if (folder != kNoFolder)
        entry.item.size =
            archive.folders[folder].stream_sizes[streams_seen[folder]++];
      entries->push_back(entry);
    }
    *old = std::move(source);
    return Result::kSuccess;
  }

  Result Write(const OldArchive* old, const WriteRequest& request,
               std::vector<std::string>*, std::string* error) override {
    static const OldSource kNone;
    // The cast relies on old having come from this class's OpenOld.
    const OldSource& source =
        old != nullptr ? static_cast<const OldSource&>(*old) : kNone;
    return WriteArchive(source, *request.plan, *request.disk, settings_,
                        request.temp_fd, error);
  }

 private:
  WriteSettings settings_;
};

}  // namespace

}  // namespace sevenzip

Result MakeSevenZipWriter(const WriterSettings& wanted,
                          std::unique_ptr<ArchiveWriter>* writer,
                          std::optional<int>* ppmd_level, std::string* error) {
  sevenzip::WriteSettings settings;
  settings.password = wanted.password;
  Result result = sevenzip::MapWriteSettings(wanted.methods, &settings, error);
  if (result != Result::kSuccess)
    return result;
  if (settings.UsesPpmd())
    *ppmd_level = settings.level;
  else
    *writer = std::make_unique<sevenzip::Writer>(std::move(settings));
  return Result::kSuccess;
}
