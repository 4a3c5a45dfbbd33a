/*
 * Walks a 7z archive's files in archive order and hands out their data from spools, one for each
 * folder being decoded. Open orders the folders by first use; Next steps to a file and reads a
 * link's target, and ReadData sends the current file's data. Both get their spool from Fetch,
 * which drops those of earlier folders and, for ReadData, starts the next ones. next_ is one past
 * the current file, so ReadData needs a Next before it.
 */
#include "archiver/formats/sevenzip/sevenzip_archive_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "archiver/formats/sevenzip/sevenzip_entry.h"
#include "archiver/regular_file.h"

namespace sevenzip {

namespace {

constexpr unsigned char kSignature[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
// The bytes all queues of folders decoding ahead may hold together, and
// the least each may hold.
constexpr std::size_t kQueueBudget = std::size_t{256} << 20;
constexpr std::size_t kLeastQueue = std::size_t{1} << 20;
// Longer link targets are no path any system takes.
constexpr std::size_t kMaxLinkTarget = 64 << 10;

}  // namespace

bool HasSevenZipSignature(const std::string& path) {
  int fd = -1;
  struct stat info;
  if (OpenRegularFile(path, &fd, &info) != FileState::kRegular)
    return false;
  unsigned char start[sizeof kSignature];
  // A file shorter than the signature gives a short pread and no match; the length is tested
  // first, so that bytes never read are not compared.
  bool match = pread(fd, start, sizeof start, 0) == sizeof start &&
               std::memcmp(start, kSignature, sizeof start) == 0;
  close(fd);
  return match;
}

Result SevenZipArchiveReader::Open(const OpenRequest& request,
                                   bool* libarchive_instead,
                                   std::string* error) {
  *libarchive_instead = false;
  path_ = request.path;
  Status status = Reader::Open(request.path, request.password, &reader_);
  if (!status.ok()) {
    *error = "cannot open archive " + request.path + ": " + status.text;
    return status.result;
  }
  if (UsesPpmdOnly()) {
    *libarchive_instead = true;
    reader_.reset();
    return Result::kSuccess;
  }
  // Comes before CheckPassword, which goes through order_ and fetches by place_.
  PlanFolders(request.threads);
  return request.verify ? CheckPassword(request, error) : Result::kSuccess;
}

// PPMd is decoded by libarchive, which cannot decrypt.
bool SevenZipArchiveReader::UsesPpmdOnly() const {
  // One PPMd folder is enough, whatever the others use: PPMd beside LZMA2 gives true. A single
  // encrypted folder or an encrypted header gives false.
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
  for (std::size_t folder : order_) {
    if (!reader_->FolderIsEncrypted(folder))
      continue;
    Status status = request.password ? Fetch(folder, false).Probe()
                                     : PasswordNeeded();
    // Only a password failure stops the opening; other errors are left to the reading of the
    // files. The probed spool stays for that reading, as Fetch drops only those of earlier
    // folders.
    if (status.result == Result::kPassword) {
      *error = "cannot open archive " + request.path + ": " + status.text;
      return status.result;
    }
    return Result::kSuccess;
  }
  return Result::kSuccess;
}

// Files in folders 1, none, 1, 0 give order_ {1, 0}, place_[1] = 0 and place_[0] = 1. A folder
// that no file uses stays out of order_, and its place of 0 means nothing.
void SevenZipArchiveReader::PlanFolders(unsigned threads) {
  place_.assign(reader_->folder_count(), 0);
  std::vector<bool> seen(reader_->folder_count(), false);
  for (const FileRecord& file : reader_->entries()) {
    if (file.folder < 0 || seen[file.folder])
      continue;
    seen[file.folder] = true;
    place_[file.folder] = order_.size();
    order_.push_back(static_cast<std::size_t>(file.folder));
  }
  threads_ = threads != 0 ? threads
                          : std::max(1u, std::thread::hardware_concurrency());
  // No more threads than folders in use, but at least 1 when there are none, since the next line
  // divides by it.
  threads_ = std::max<std::size_t>(1, std::min(threads_, order_.size()));
  // With 8 threads each queue may hold 32 MiB; with 512 the share of 512 KiB is raised to 1 MiB,
  // and the total then passes the budget.
  queue_limit_ = std::max(kLeastQueue, kQueueBudget / threads_);
}

FolderSpool& SevenZipArchiveReader::Fetch(std::size_t folder, bool ahead) {
  std::size_t place = place_[folder];
  // Earlier spools are gone before new ones start. A folder asked for again after that gets a new
  // spool.
  for (auto it = spools_.begin(); it != spools_.end();)
    it = place_[it->first] < place ? spools_.erase(it) : std::next(it);
  // At place 2 of 5 folders with 4 threads this gives 5, so those at 2, 3 and 4 are started. A
  // spool already in the map is kept, as its reading may be under way.
  std::size_t last = std::min(order_.size(), place + (ahead ? threads_ : 1));
  for (std::size_t p = place; p < last; ++p) {
    std::unique_ptr<FolderSpool>& spool = spools_[order_[p]];
    if (spool == nullptr)
      spool = std::make_unique<FolderSpool>(*reader_, order_[p], queue_limit_);
  }
  return *spools_[folder];
}

Result SevenZipArchiveReader::Next(Entry* entry, bool* end,
                                   std::string* error) {
  const std::vector<FileRecord>& files = reader_->entries();
  *end = next_ >= files.size();
  if (*end)
    return Result::kSuccess;
  const FileRecord& file = files[next_++];
  *entry = EntryOf(file);
  data_read_ = false;
  if (entry->type != EntryType::kSymlink)
    return Result::kSuccess;
  // A link's target is its data. Reading it here marks the data as read, so a later ReadData for
  // the link sends nothing.
  Result result = ReadLinkTarget(&entry->link_target, error);
  // Listed without a password, an encrypted link shows no target.
  if (result == Result::kPassword) {
    entry->link_target.clear();
    return Result::kSuccess;
  }
  if (result != Result::kSuccess)
    *error = "cannot read the link " + file.name + ": " + *error;
  return result;
}

Result SevenZipArchiveReader::ReadLinkTarget(std::string* target,
                                             std::string* error) {
  data_read_ = true;
  const FileRecord& file = reader_->entries()[next_ - 1];
  if (file.folder < 0)
    return Result::kSuccess;
  if (file.size > kMaxLinkTarget) {
    *error = "the target is too long";
    return Result::kDamaged;
  }
  // Next needs this one folder alone, so none is started ahead. The target may come in pieces,
  // hence the append.
  return Fetch(file.folder, false).ReadFile(
      next_ - 1,
      [&](std::int64_t, const void* data, std::size_t size) {
        target->append(static_cast<const char*>(data), size);
        return true;
      },
      error);
}

Result SevenZipArchiveReader::ReadData(const DataSink& sink,
                                       std::string* error) {
  const FileRecord& file = reader_->entries()[next_ - 1];
  // A second call for the same file succeeds and sends nothing, as does one for a file without a
  // folder.
  if (file.folder < 0 || data_read_)
    return Result::kSuccess;
  data_read_ = true;
  return Fetch(file.folder, true).ReadFile(next_ - 1, sink, error);
}

}  // namespace sevenzip
