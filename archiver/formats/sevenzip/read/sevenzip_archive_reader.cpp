#include "archiver/formats/sevenzip/read/sevenzip_archive_reader.h"

#include "archiver/formats/sevenzip/read/sevenzip_entry.h"
#include "archiver/formats/sevenzip/read/sevenzip_entry_decoder.h"

namespace sevenzip {

namespace {

// What the password check lets the first encrypted folder decode.
constexpr std::size_t kProbeLimit = std::size_t{1} << 20;
// Longer link targets are no path any system takes.
constexpr std::size_t kMaxLinkTarget = 64 << 10;

std::set<std::string> AntiItemNamesOf(const Reader& reader) {
  std::set<std::string> names;
  const FileTable& files = reader.entries();
  for (std::size_t i = 0; i < files.size(); ++i)
    if (files.stored(i).Has(StoredFile::kAnti)) {
      std::string name(files.Name(i));
      while (!name.empty() && name.back() == '/')
        name.pop_back();
      names.insert(name);
    }
  return names;
}

}  // namespace

Result SevenZipArchiveReader::Open(const OpenRequest& request, int fd,
                                   bool* libarchive_instead,
                                   std::string* error) {
  *libarchive_instead = false;
  if (Result result =
          Reader::OpenDescriptor(fd, request.password, &reader_, error);
      result != Result::kSuccess) {
    *error = "cannot open archive " + request.path + ": " + *error;
    return result;
  }
  if (UsesPpmdOnly()) {
    *libarchive_instead = true;
    anti_names_ = AntiItemNamesOf(*reader_);
    reader_.reset();
    return Result::kSuccess;
  }
  reader_->SetThreads(request.threads);
  spools_ = std::make_unique<FolderSpools>(*reader_);
  return request.verify ? CheckPassword(request, error) : Result::kSuccess;
}

// PPMd is decoded by libarchive, which cannot decrypt.
bool SevenZipArchiveReader::UsesPpmdOnly() const {
  bool ppmd = false;
  for (std::size_t f = 0; f < reader_->folder_count(); ++f) {
    if (reader_->FolderIsEncrypted(f))
      return false;
    ppmd = ppmd || reader_->FolderUsesPpmd(f);
  }
  return ppmd && !reader_->model().header_encrypted;
}

// Before anything is written: encrypted data needs a password, and the
// first encrypted folder tells whether it is the right one.
Result SevenZipArchiveReader::CheckPassword(const OpenRequest& request,
                                            std::string* error) {
  for (std::size_t folder = 0; folder < reader_->folder_count(); ++folder) {
    if (!reader_->FolderIsEncrypted(folder))
      continue;
    Result result =
        request.password
            ? FolderSpool(*reader_, folder, kProbeLimit).Probe(error)
            : PasswordNeeded(error);
    if (result != Result::kPassword)
      return Result::kSuccess;
    *error = "cannot open archive " + request.path + ": " + *error;
    return result;
  }
  return Result::kSuccess;
}

// One folder is decoded in order on one thread: workers would only hand
// its files to one another.
std::unique_ptr<EntryDecoder> SevenZipArchiveReader::MakeDecoder() {
  if (reader_->folder_count() < 2)
    return nullptr;
  return std::make_unique<SevenZipEntryDecoder>(*spools_);
}

Result SevenZipArchiveReader::Next(Entry* entry, bool* end,
                                   std::string* error) {
  const FileTable& files = reader_->entries();
  *end = next_ >= files.size();
  if (*end)
    return Result::kSuccess;
  std::size_t index = next_++;
  const FileRecord file = files.Properties(index);
  DescribeEntry(file, files.Name(index), entry);
  // A file without data joins the group before it, so that a folder's
  // group stays consecutive across the empty files stored among its own
  // (the first ones make a group of their own, after the folders).
  if (file.folder >= 0)
    group_ = static_cast<std::size_t>(file.folder);
  else if (next_ == 1)
    group_ = reader_->folder_count();
  entry->group = group_;
  data_read_ = false;
  if (entry->type != EntryType::kSymlink)
    return Result::kSuccess;
  Result result = ReadLinkTarget(&entry->link_target, error);
  // Listed without a password, an encrypted link shows no target.
  if (result == Result::kPassword) {
    entry->link_target.clear();
    return Result::kSuccess;
  }
  if (result != Result::kSuccess)
    *error = "cannot read the link " + std::string(files.Name(index)) + ": " +
             *error;
  return result;
}

Result SevenZipArchiveReader::ReadLinkTarget(std::string* target,
                                             std::string* error) {
  data_read_ = true;
  if (reader_->entries()[next_ - 1].size > kMaxLinkTarget) {
    *error = "the target is too long";
    return Result::kDamaged;
  }
  return spools_->ReadFile(
      next_ - 1,
      [&](std::int64_t, const void* data, std::size_t size) {
        target->append(static_cast<const char*>(data), size);
        return true;
      },
      error);
}

Result SevenZipArchiveReader::ReadData(const DataSink& sink,
                                       std::string* error) {
  if (data_read_)
    return Result::kSuccess;
  data_read_ = true;
  return spools_->ReadFile(next_ - 1, sink, error);
}

}  // namespace sevenzip
