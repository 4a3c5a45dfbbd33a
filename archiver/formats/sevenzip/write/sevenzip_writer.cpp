#include "archiver/formats/sevenzip/write/sevenzip_writer.h"

#include "archiver/formats/libarchive/libarchive_module.h"
#include "archiver/formats/sevenzip/container/archive_model.h"
#include "archiver/formats/sevenzip/write/archive_builder.h"
#include "archiver/formats/sevenzip/write/old_archive.h"
#include "archiver/formats/sevenzip/write/write_settings.h"

namespace sevenzip {

namespace {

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

  Result List(const std::string& path, std::vector<ArchivedEntry>* entries,
              std::string* error) override {
    old_ = OldSource();
    old_.path = path;
    Result result = ReadOldArchive(path, settings_.password, &old_.archive, error);
    if (result != Result::kSuccess)
      return result;
    std::vector<std::size_t> streams_seen(old_.archive.folders.size(), 0);
    for (std::size_t i = 0; i < old_.archive.files.size(); ++i) {
      ArchivedEntry entry = EntryOf(old_.archive.files[i]);
      std::size_t folder = old_.archive.file_folder[i];
      if (folder != kNoFolder)
        entry.item.size =
            old_.archive.folders[folder].stream_sizes[streams_seen[folder]++];
      entries->push_back(entry);
    }
    return Result::kSuccess;
  }

  Result Write(const WriteRequest& request, std::vector<std::string>* problems,
               std::string* error) override {
    const Plan& plan = *request.plan;
    bool adds = !plan.added.empty() || plan.Count(Step::kReplace) != 0;
    if (!request.old_path.empty() && old_.archive.data_encrypted &&
        !settings_.password && adds)
      problems->push_back("the archive's data is encrypted, but no password "
                          "(-p) was given: the new entries are not encrypted");
    OldSource none;
    return WriteArchive(request.old_path.empty() ? none : old_, plan,
                        *request.disk, settings_, request.temp_fd, error);
  }

 private:
  WriteSettings settings_;
  OldSource old_;
};

}  // namespace

}  // namespace sevenzip

Result MakeSevenZipWriter(const Options& options,
                          std::unique_ptr<ArchiveWriter>* writer,
                          std::string* error) {
  sevenzip::WriteSettings settings;
  settings.password = options.password;
  Result result = sevenzip::MapWriteSettings(options.methods, &settings, error);
  if (result != Result::kSuccess)
    return result;
  if (settings.UsesPpmd()) {
    const LibarchiveModule* module = LoadLibarchiveModule(error);
    return module != nullptr
               ? module->make_ppmd_writer(settings.level, writer, error)
               : Result::kUnsupported;
  }
  *writer = std::make_unique<sevenzip::Writer>(std::move(settings));
  return Result::kSuccess;
}
