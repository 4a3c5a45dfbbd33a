// The new folders of an archive, compressed on every core with the same
// bytes as on one. An LZMA2 folder without filters is cut into pieces of a
// size set by its dictionary; each piece is compressed on its own from a
// dictionary reset, and the pieces joined in order are one LZMA2 stream.
// Any other folder is one job. Workers run a bounded number of jobs ahead
// of the writer, which takes them in order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archiver/formats/sevenzip/folder_input.h"
#include "archiver/formats/sevenzip/spill_buffer.h"
#include "archiver/formats/sevenzip/write_model.h"
#include "archiver/formats/sevenzip/write_settings.h"
#include "archiver/formats/ordered_work.h"

namespace sevenzip {

struct NewFolder {
  std::vector<CoderSpec> chain;  // branch filters first, the compressor last
  FolderInput input;
};

// Takes packed bytes in order; false when they cannot be written.
using PackedSink = std::function<bool(const std::uint8_t*, std::size_t)>;

class FolderEncoder {
 public:
  FolderEncoder(std::vector<NewFolder> folders, unsigned threads);
  FolderEncoder(const FolderEncoder&) = delete;
  FolderEncoder& operator=(const FolderEncoder&) = delete;
  ~FolderEncoder();

  std::size_t size() const { return folders_.size(); }
  // Folder `folder`'s packed stream through sink, in the order of the
  // folders; record gets its coders, sizes and the files' CRCs.
  bool Write(std::size_t folder, const PackedSink& sink, FolderRecord* record,
             std::string* error);

 private:
  struct Job {
    std::size_t folder;
    std::uint64_t offset;
    std::uint64_t length;
    bool ok = false;
    std::string error;
    std::vector<std::uint8_t> piece;  // pieced folders
    SpillBuffer whole;                // the others
    std::vector<Segment> segments;
  };

  bool Pieced(const NewFolder& folder) const;
  void Make(std::size_t job, unsigned worker);
  void MakePiece(Job* job, unsigned worker);
  void MakeWhole(Job* job);

  std::vector<NewFolder> folders_;
  std::vector<std::size_t> first_job_;  // one more than folders_
  std::vector<Job> jobs_;
  std::vector<void*> streams_;  // a lzma_stream per worker
  std::vector<std::vector<std::uint8_t>> buffers_;  // input per worker
  std::unique_ptr<OrderedWork> work_;
};

// The chain's coder records in the order of decoding (the coder that reads
// the packed stream first, as readers expect), with their binds.
FolderRecord ChainRecord(const std::vector<CoderSpec>& chain,
                         std::uint64_t size, std::uint64_t packed);
// Puts AES between a folder's one packed stream and its first coder.
void AddAes(const CoderRecord& aes, std::uint64_t padded, FolderRecord* record);

}  // namespace sevenzip
