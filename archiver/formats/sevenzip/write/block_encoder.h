// The new folders of an archive, compressed on every core with the same
// bytes as on one. An LZMA2 folder without filters is cut into pieces of a
// size set by its data and dictionary (lzma2_pieces.h); each piece is
// compressed on its own from a dictionary reset, with a dictionary fitted
// to it, and the pieces joined in order are one LZMA2 stream.
// Any other folder is one job. Workers run a bounded number of jobs ahead
// of the writer, which takes them in order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archiver/formats/sevenzip/write/block_input.h"
#include "archiver/formats/sevenzip/coders/spill_buffer.h"
#include "archiver/formats/sevenzip/container/write_model.h"
#include "archiver/formats/sevenzip/write/write_settings.h"
#include "archiver/formats/ordered_work.h"
#include "archiver/result_codes.h"

namespace sevenzip {

struct NewFolder {
  // Branch filters first, the compressor last; or BCJ2 and the coders its
  // streams are bound to.
  std::vector<CoderSpec> chain;
  FolderInput input;
  std::vector<Binding> bindings;  // BCJ2's
};

// Takes each packed stream's bytes in order, first called with no bytes
// when a stream begins; false when they cannot be written.
using PackedSink =
    std::function<bool(std::size_t stream, const std::uint8_t*, std::size_t)>;

class FolderEncoder {
 public:
  FolderEncoder(std::vector<NewFolder> folders, unsigned threads);
  FolderEncoder(const FolderEncoder&) = delete;
  FolderEncoder& operator=(const FolderEncoder&) = delete;
  ~FolderEncoder();

  std::size_t size() const { return folders_.size(); }
  // Folder `folder`'s packed stream through sink, in the order of the
  // folders; record gets its coders, sizes and the files' CRCs. kSourceFile
  // when a file cannot be read or changed, kWriteError when sink fails.
  Result Write(std::size_t folder, const PackedSink& sink,
               HeaderFolder* record, std::string* error);

 private:
  struct Job {
    std::size_t folder;
    std::uint64_t offset;
    std::uint64_t length;
    Result result = Result::kInternal;
    std::string error;
    std::vector<std::uint8_t> piece;  // pieced folders
    std::vector<SpillBuffer> packed;  // the others, one per packed stream
    std::array<std::uint64_t, 4> sizes{};  // BCJ2's streams before coders
    std::vector<Segment> segments;
  };

  bool Pieced(const NewFolder& folder) const;
  void Make(std::size_t job, unsigned worker);
  void MakePiece(Job* job, unsigned worker);
  void MakeWhole(Job* job);

  std::vector<NewFolder> folders_;
  // What each folder's dictionary is fitted to: its size, or its pieces'.
  std::vector<std::uint64_t> fitted_to_;
  std::vector<std::size_t> first_job_;  // one more than folders_
  // A folder's bytes where its survey read them all, until it is written.
  std::vector<std::vector<std::uint8_t>> held_;
  std::vector<Job> jobs_;
  std::vector<void*> streams_;  // a lzma_stream per worker
  std::vector<std::vector<std::uint8_t>> buffers_;  // input per worker
  std::unique_ptr<OrderedWork> work_;
};

// The chain's coder records in the order of decoding (the coder that reads
// the packed stream first, as readers expect), with their binds; their
// dictionaries fitted to `fitted_to` bytes.
HeaderFolder ChainRecord(const std::vector<CoderSpec>& chain,
                         std::uint64_t size, std::uint64_t packed,
                         std::uint64_t fitted_to);
// Puts an AES coder between each packed stream and the coder reading it.
void AddAes(const std::vector<HeaderCoder>& aes,
            const std::vector<std::uint64_t>& padded, HeaderFolder* record);

}  // namespace sevenzip
