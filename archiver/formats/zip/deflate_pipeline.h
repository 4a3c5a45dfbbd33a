// Deflate on every core, with the same bytes as on one. Each file is cut
// into pieces of a fixed size; a piece is deflated on its own, primed with
// the 32 KiB before it as the dictionary and ended on a byte boundary, so
// the pieces of a file joined in order are one Deflate stream. Neither the
// cuts nor a piece's bytes depend on which thread, or how many, did the
// work. The pieces are jobs of the shared pool (ordered_work.h): workers
// run at most a few pieces ahead of the reader, which takes them in order
// and helps while it waits, so memory stays bounded.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archiver/files/disk_selection.h"
#include "archiver/formats/ordered_work.h"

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
  // the data it holds; waits for it, or makes it, as needed. Pieces are
  // taken in order; one taken again is made again, the same bytes, on the
  // caller's thread.
  bool Take(std::size_t piece, std::vector<char>* out, std::uint32_t* crc,
            std::size_t* length, std::string* error);

  // The most bytes that Deflate makes of the pieces from piece to the end
  // of its file: zlib's bound and what ending each piece adds.
  std::uint64_t BoundFrom(std::size_t piece) const;

 private:
  struct Piece {
    std::size_t file;
    std::uint64_t offset;
    std::size_t length;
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

  void Make(Piece* piece, Deflater* deflater);

  std::vector<const DiskItem*> files_;
  std::vector<std::size_t> first_;
  std::vector<Piece> pieces_;
  std::vector<std::unique_ptr<Deflater>> deflaters_;  // one per worker
  std::unique_ptr<OrderedWork> work_;
};
