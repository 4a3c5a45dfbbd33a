#include "archiver/formats/sevenzip/read/block_spool.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace sevenzip {

FolderSpool::FolderSpool(const Reader& reader, std::size_t folder,
                         std::size_t limit)
    : encrypted_(reader.FolderIsEncrypted(folder)), limit_(limit) {
  thread_ = std::thread([this, &reader, folder] {
    Status status;
    // Nothing may leave a thread: a failed allocation ends the folder.
    try {
      status = reader.DecodeFolder(folder, *this);
    } catch (const std::bad_alloc&) {
      status = Fail(Result::kInternal, "out of memory");
    }
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = std::move(status);
    done_ = true;
    changed_.notify_all();
  });
}

FolderSpool::~FolderSpool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    changed_.notify_all();
  }
  thread_.join();
}

Result FolderSpool::FileStart(std::size_t file) {
  return Push({Kind::kStart, file, true, {}});
}

Result FolderSpool::FileData(const std::uint8_t* data, std::size_t size) {
  return Push({Kind::kData, 0, true, {data, data + size}});
}

Result FolderSpool::FileEnd(std::size_t file, bool crc_ok) {
  return Push({Kind::kEnd, file, crc_ok, {}});
}

Result FolderSpool::Push(Piece piece) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto room = [&] {
    return cancelled_ || queue_.empty() ||
           queued_bytes_ + piece.bytes.size() <= limit_;
  };
  if (!room()) {
    full_ = true;
    changed_.notify_all();
    changed_.wait(lock, room);
  }
  if (cancelled_)
    return Result::kWriteError;
  if (piece.kind == Kind::kEnd && !first_end_seen_) {
    first_end_seen_ = true;
    first_crc_ok_ = piece.crc_ok;
  }
  queued_bytes_ += piece.bytes.size();
  queue_.push_back(std::move(piece));
  changed_.notify_all();
  return Result::kSuccess;
}

bool FolderSpool::Pop(Piece* piece) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return done_ || !queue_.empty(); });
  if (queue_.empty())
    return false;
  *piece = std::move(queue_.front());
  queue_.pop_front();
  queued_bytes_ -= piece->bytes.size();
  changed_.notify_all();
  return true;
}

Status FolderSpool::CrcFailure() const {
  if (encrypted_)
    return PasswordWrong();
  return Damaged("the data is damaged: its CRC does not match");
}

Result FolderSpool::ReadFile(std::size_t file, const DataSink& sink,
                             std::string* error) {
  bool inside = false;
  std::int64_t offset = 0;
  Piece piece;
  while (Pop(&piece)) {
    if (piece.kind == Kind::kStart)
      inside = piece.file == file;
    if (!inside)
      continue;
    if (piece.kind == Kind::kEnd) {
      Status status = piece.crc_ok ? Status{} : CrcFailure();
      *error = status.text;
      return status.result;
    }
    if (!piece.bytes.empty() &&
        !sink(offset, piece.bytes.data(), piece.bytes.size())) {
      // The sink ran on this thread and left its errno.
      *error = std::string("cannot write data: ") + std::strerror(errno);
      return Result::kWriteError;
    }
    offset += static_cast<std::int64_t>(piece.bytes.size());
  }
  std::lock_guard<std::mutex> lock(mutex_);
  Status status = status_.ok() ? Damaged("the folder ends before the file")
                               : status_;
  *error = status.text;
  return status.result;
}

Status FolderSpool::Probe() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] {
    return done_ || first_end_seen_ || full_;
  });
  if (first_end_seen_ && !first_crc_ok_)
    return CrcFailure();
  if (done_ && !status_.ok() && !first_end_seen_)
    return status_;
  return {};
}

}  // namespace sevenzip
