#include "archiver/formats/sevenzip/read/block_spools.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace sevenzip {

namespace {

// A folder's one file, decoded on the thread that reads it: a folder of
// its own (as -ms=off stores every file) needs no thread of its own, whose
// start cost more than the file (t of 100,000 such files 2.2 s -> 0.2 s).
class LoneFile : public FolderSink {
 public:
  explicit LoneFile(const DataSink& sink) : sink_(sink) {}

  Result Read(const Reader& reader, std::size_t folder, std::string* error) {
    Result result = reader.DecodeFolder(folder, *this, error);
    // As a spool tells it: what follows the file's end is not the file's.
    if (ended_) {
      error->clear();
      return crc_ok_ ? Result::kSuccess
                     : CrcFailure(reader.FolderIsEncrypted(folder), error);
    }
    if (write_failed_) {
      *error = std::string("cannot write data: ") + std::strerror(errno_);
      return Result::kWriteError;
    }
    if (result == Result::kSuccess)
      return Damaged("the folder ends before the file", error);
    return result;
  }

 private:
  Result FileStart(std::size_t) override { return Result::kSuccess; }
  Result FileData(const std::uint8_t* data, std::size_t size) override {
    if (sink_(offset_, data, size)) {
      offset_ += static_cast<std::int64_t>(size);
      return Result::kSuccess;
    }
    write_failed_ = true;
    errno_ = errno;  // the sink's, before the decoding ends
    return Result::kWriteError;
  }
  Result FileEnd(std::size_t, bool crc_ok) override {
    ended_ = true;
    crc_ok_ = crc_ok;
    return Result::kWriteError;  // stops the decoding: all is read
  }

  const DataSink& sink_;
  std::int64_t offset_ = 0;
  bool ended_ = false;
  bool crc_ok_ = true;
  bool write_failed_ = false;
  int errno_ = 0;
};

// What a folder's decoding may run ahead of its reader, and how many
// decodings may wait idle: a blocked thread and a queue each.
constexpr std::size_t kQueueLimit = std::size_t{1} << 20;
constexpr std::size_t kMostIdle = 32;

}  // namespace

FolderSpools::FolderSpools(const Reader& reader)
    : reader_(reader), last_file_(reader.folder_count(), 0) {
  const FileTable& files = reader.entries();
  for (std::size_t i = 0; i < files.size(); ++i)
    if (files.stored(i).folder >= 0)
      last_file_[files.stored(i).folder] = i;
}

Result FolderSpools::ReadFile(std::size_t index, const DataSink& sink,
                              std::string* error) {
  std::int64_t folder = reader_.entries().stored(index).folder;
  if (folder < 0)
    return Result::kSuccess;
  if (reader_.model().folders.stored(folder).substream_count == 1)
    return LoneFile(sink).Read(reader_, static_cast<std::size_t>(folder),
                               error);
  std::unique_ptr<FolderSpool> spool =
      Take(static_cast<std::size_t>(folder), index);
  Result result = spool->ReadFile(index, sink, error);
  Keep(static_cast<std::size_t>(folder), index, std::move(spool));
  return result;
}

std::unique_ptr<FolderSpool> FolderSpools::Take(std::size_t folder,
                                                std::size_t index) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Of the folder's idle decodings before `index`, the furthest.
    auto best = idle_.end();
    for (auto it = idle_.begin(); it != idle_.end(); ++it)
      if (it->folder == folder && it->last_read < index &&
          (best == idle_.end() || it->last_read > best->last_read))
        best = it;
    if (best != idle_.end()) {
      std::unique_ptr<FolderSpool> spool = std::move(best->spool);
      idle_.erase(best);
      return spool;
    }
  }
  return std::make_unique<FolderSpool>(reader_, folder, kQueueLimit);
}

void FolderSpools::Keep(std::size_t folder, std::size_t index,
                        std::unique_ptr<FolderSpool> spool) {
  if (index >= last_file_[folder])
    return;  // the folder is done; its decoding stops here
  std::unique_ptr<FolderSpool> oldest;  // stopped outside the lock
  std::lock_guard<std::mutex> lock(mutex_);
  idle_.push_back({folder, index, std::move(spool)});
  if (idle_.size() > kMostIdle) {
    oldest = std::move(idle_.front().spool);
    idle_.pop_front();
  }
}

}  // namespace sevenzip
