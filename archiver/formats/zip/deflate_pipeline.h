// Deflate on every core, with the same bytes as on one. Each file is cut
// into pieces of a fixed size; a piece is deflated on its own, primed with
// the 32 KiB before it as the dictionary and ended on a byte boundary, so
// the pieces of a file joined in order are one Deflate stream. Neither the
// cuts nor a piece's bytes depend on which thread, or how many, did the
// work. Worker threads run at most a few pieces ahead of the reader, which
// takes them in order and helps while it waits: memory stays bounded.
#pragma once

#include <zlib.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archiver/files/disk_selection.h"

class DeflatePipeline {
 public:
  // files: read in this order; threads: how many may compress, the reader
  // among them, 0 for one per available core. Small jobs get no threads.
  DeflatePipeline(std::vector<const DiskItem*> files, int level,
                  unsigned threads);
  DeflatePipeline(const DeflatePipeline&) = delete;
  DeflatePipeline& operator=(const DeflatePipeline&) = delete;
  ~DeflatePipeline();

  std::size_t FirstPiece(std::size_t file) const { return first_[file]; }
  std::size_t EndPiece(std::size_t file) const { return first_[file + 1]; }

  // Piece number `piece`'s compressed bytes, with the CRC-32 and length of
  // the data it holds; waits for it, or makes it, as needed.
  bool Take(std::size_t piece, std::vector<char>* out, std::uint32_t* crc,
            std::size_t* length, std::string* error);

 private:
  enum class State { kFree, kClaimed, kDone, kTaken };
  struct Piece {
    std::size_t file;
    std::uint64_t offset;
    std::size_t length;
    State state = State::kFree;
    bool ok = false;
    std::vector<char> out;
    std::uint32_t crc = 0;
    std::string error;
  };
  // One compressing thread's zlib stream and input buffer.
  struct Deflater {
    explicit Deflater(int level);
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    z_stream stream{};
    bool ready = false;
    std::vector<char> input;
  };

  void Work();
  // The lowest free piece within reach of the reader, claimed; or none.
  Piece* ClaimLocked();
  // A piece claimed under lock, made with the lock released.
  void MakeClaimed(Piece* piece, Deflater* deflater,
                   std::unique_lock<std::mutex>& lock);
  void Make(Piece* piece, Deflater* deflater);

  std::vector<const DiskItem*> files_;
  std::vector<std::size_t> first_;
  std::vector<Piece> pieces_;
  int level_;
  std::size_t window_;
  std::size_t floor_ = 0;  // the lowest piece not taken
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable done_;  // a piece is made: the reader may go on
  std::condition_variable room_;  // the reader took one: workers may go on
  Deflater reader_;
  std::vector<std::thread> workers_;
};
