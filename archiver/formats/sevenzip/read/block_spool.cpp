/*
 * Joins two threads by one queue: the decoder's callbacks turn each file into a start piece, data
 * pieces and an end piece, and ReadFile takes them off again on the reader's thread. The queue,
 * flags and final result are shared under mutex_, with one condition variable for both directions.
 * Files must be asked for in the folder's order, since pieces passed over are gone.
 */
#include "archiver/formats/sevenzip/read/block_spool.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace sevenzip {

FolderSpool::FolderSpool(const Reader& reader, std::size_t folder,
                         std::size_t limit)
    : encrypted_(reader.FolderIsEncrypted(folder)), limit_(limit) {
  // The thread uses `reader` by reference until it is joined, so the reader must outlive the
  // spool.
  thread_ = std::thread([this, &reader, folder] {
    Result result;
    std::string error;
    // Nothing may leave a thread: a failed allocation ends the folder.
    try {
      result = reader.DecodeFolder(folder, *this, &error);
    } catch (const std::bad_alloc&) {
      result = Fail(Result::kInternal, "out of memory", &error);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = result;
    error_ = std::move(error);
    done_ = true;
    changed_.notify_all();
  });
}

// A decoder waiting for room wakes on cancelled_, and its Push then fails, which ends the
// decoding; without that the join could wait forever.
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
  // An empty queue takes a piece of any size, or one larger than the limit would wait forever.
  // With a limit of 100 and 80 bytes queued, 20 more go in but 21 wait.
  auto room = [&] {
    return cancelled_ || queue_.empty() ||
           queued_bytes_ + piece.bytes.size() <= limit_;
  };
  if (!room()) {
    full_ = true;
    decoder_waits_ = true;
    changed_.notify_all();
    changed_.wait(lock, room);
    decoder_waits_ = false;
  }
  if (cancelled_)
    return Result::kWriteError;
  // Noted here so that Probe learns the first file's check without taking pieces ReadFile still
  // needs.
  if (piece.kind == Kind::kEnd && !first_end_seen_) {
    first_end_seen_ = true;
    first_crc_ok_ = piece.crc_ok;
  }
  queued_bytes_ += piece.bytes.size();
  queue_.push_back(std::move(piece));
  if (reader_waits_)
    changed_.notify_all();
  return Result::kSuccess;
}

// Takes every piece queued at once: a folder of many tiny files costs a
// lock and a wake for each run of them, not for each piece (they were most
// of t of 100,000 files in one folder).
bool FolderSpool::Pop(Piece* piece) {
  if (taken_.empty()) {
    std::unique_lock<std::mutex> lock(mutex_);
    reader_waits_ = true;
    changed_.wait(lock, [&] { return done_ || !queue_.empty(); });
    reader_waits_ = false;
    // Pieces queued before a failure are still handed out; only an empty queue ends the reading.
    if (queue_.empty())
      return false;
    taken_.swap(queue_);
    queued_bytes_ = 0;
    if (decoder_waits_)
      changed_.notify_all();
  }
  *piece = std::move(taken_.front());
  taken_.pop_front();
  return true;
}

Result CrcFailure(bool encrypted, std::string* error) {
  if (encrypted)
    return PasswordWrong(error);
  return Damaged("the data is damaged: its CRC does not match", error);
}

Result FolderSpool::ReadFile(std::size_t file, const DataSink& sink,
                             std::string* error) {
  bool inside = false;
  std::int64_t offset = 0;
  Piece piece;
  while (Pop(&piece)) {
    // Data pieces carry no file index of their own: they belong to the last start seen.
    if (piece.kind == Kind::kStart)
      inside = piece.file == file;
    if (!inside)
      continue;
    if (piece.kind == Kind::kEnd) {
      return piece.crc_ok ? Result::kSuccess : CrcFailure(encrypted_, error);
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
  if (result_ == Result::kSuccess)
    return Damaged("the folder ends before the file", error);
  return Fail(result_, error_, error);
}

Result FolderSpool::Probe(std::string* error) {
  std::unique_lock<std::mutex> lock(mutex_);
  reader_waits_ = true;
  // Nothing drains the queue during this wait, so a first file larger than the limit must end it
  // through full_.
  changed_.wait(lock, [&] {
    return done_ || first_end_seen_ || full_;
  });
  reader_waits_ = false;
  if (first_end_seen_ && !first_crc_ok_)
    return CrcFailure(encrypted_, error);
  // A failure after the first file's end is left for ReadFile to report.
  if (done_ && result_ != Result::kSuccess && !first_end_seen_)
    return Fail(result_, error_, error);
  return Result::kSuccess;
}

}  // namespace sevenzip
