// One folder decoded on a thread of its own into a bounded queue that its
// readers drain file by file, in the folder's order: the core decodes by
// pushing, the commands read by pulling. The decoder waits while the queue
// is full, so a folder is never held whole in memory (at most twice the
// limit: what is queued, and what its reader has taken).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archiver/formats/archive_reader.h"
#include "archiver/formats/sevenzip/read/sevenzip_reader.h"

namespace sevenzip {

// A file whose CRC does not match: damage or, in an encrypted folder, a
// wrong password.
Result CrcFailure(bool encrypted, std::string* error);

class FolderSpool : private FolderSink {
 public:
  // Starts decoding at once; `limit` bounds the bytes queued.
  FolderSpool(const Reader& reader, std::size_t folder, std::size_t limit);
  // Stops the decoder and waits for it.
  ~FolderSpool() override;
  FolderSpool(const FolderSpool&) = delete;
  FolderSpool& operator=(const FolderSpool&) = delete;

  // Hands the data of `file` to sink, passing over the folder's files
  // before it. A CRC mismatch fails, as damage or, in an encrypted folder,
  // as a wrong password.
  Result ReadFile(std::size_t file, const DataSink& sink, std::string* error);

  // Waits until the first file has been decoded whole, the queue is full
  // or decoding has ended; a failure seen by then, such as a wrong
  // password.
  Result Probe(std::string* error);

 private:
  enum class Kind { kStart, kData, kEnd };
  struct Piece {
    Kind kind;
    std::size_t file = 0;
    bool crc_ok = true;
    std::vector<std::uint8_t> bytes;
  };

  Result FileStart(std::size_t file) override;
  Result FileData(const std::uint8_t* data, std::size_t size) override;
  Result FileEnd(std::size_t file, bool crc_ok) override;
  // Waits for room; kWriteError once the reading side has gone.
  Result Push(Piece piece);
  // False once decoding has ended with nothing left queued.
  bool Pop(Piece* piece);

  const bool encrypted_;
  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> queue_;
  std::size_t queued_bytes_ = 0;
  // Each side wakes the other only while it waits.
  bool reader_waits_ = false;
  bool decoder_waits_ = false;
  // Pieces its reader took from the queue, its own.
  std::deque<Piece> taken_;
  bool full_ = false;  // the decoder has waited for room
  bool first_end_seen_ = false;
  bool first_crc_ok_ = true;
  bool cancelled_ = false;
  bool done_ = false;
  // How decoding ended, for the readers that find no more pieces.
  Result result_ = Result::kSuccess;
  std::string error_;
  std::thread thread_;
};

}  // namespace sevenzip
