// Deflate on every core, with the same bytes as on one. Each file is cut
// into pieces of a fixed size; a piece is deflated on its own, primed with
// the 32 KiB before it as the dictionary and ended on a byte boundary, so
// the pieces of a file joined in order are one Deflate stream. Neither the
// cuts nor a piece's bytes depend on which thread, or how many, did the
// work. The pieces are jobs of the shared pool (ordered_work.h): workers
// run at most a few pieces ahead of the reader, which takes them in order
// and helps while it waits; their results wait in a ring of places, so
// memory stays bounded and nothing is kept per piece. At level 0 the
// pieces hold the files' bytes as they are, read ahead just the same.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archiver/files/disk_selection.h"
#include "archiver/formats/ordered_work.h"

// One piece as the reader takes it.
struct DeflatedPiece {
  std::vector<char> bytes;
  std::uint32_t crc = 0;   // of the data the piece holds
  std::size_t length = 0;  // of that data
  // The bytes are the data itself: level 0, or a file of one piece that
  // Deflate made no smaller.
  bool raw = false;
};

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

  // Piece number `piece`, waited for or made as needed; pieces are taken
  // once each, in order. False with error where its file could not be
  // read as it was found.
  bool Take(std::size_t piece, DeflatedPiece* out, std::string* error);

 private:
  struct Slot {
    DeflatedPiece piece;
    bool ok = false;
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

  void Make(std::size_t piece, Deflater* deflater);
  bool Deflate(Deflater* deflater, std::size_t dictionary, bool last,
               Slot* slot);

  std::vector<const DiskItem*> files_;
  std::vector<std::size_t> first_;  // each file's first piece, and the end
  int level_;
  std::vector<Slot> slots_;  // by piece number, round the ring
  std::vector<std::unique_ptr<Deflater>> deflaters_;  // one per worker
  std::unique_ptr<OrderedWork> work_;
};
