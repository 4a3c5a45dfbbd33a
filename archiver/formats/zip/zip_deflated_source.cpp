#include "archiver/formats/zip/zip_deflated_source.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "archiver/files/source_file.h"
#include "archiver/formats/zip/zip_file_source.h"

namespace {

// The compressed bytes held while the method is chosen, at most: past
// them, pieces are only measured, and made again should Deflate win.
constexpr std::uint64_t kMaxHeld = 4 << 20;

class DeflatedState : public FileSourceState {
 public:
  DeflatedState(zip_t* zip, zip_uint64_t index, DeflatePipeline* pipeline,
                std::size_t file, const DiskItem& item,
                std::vector<std::string>* problems)
      : FileSourceState(item, problems), zip_(zip), index_(index),
        pipeline_(pipeline), file_(file), raw_(item) {}

 private:
  bool Open(std::string* problem) override {
    if (!problem_.empty()) {
      *problem = problem_;
      return false;
    }
    at_ = 0;
    ended_ = false;
    if (stored_)
      return raw_.Open(problem);
    // Held pieces serve the first reading only; another makes them again.
    if (held_.empty() || opened_) {
      held_.clear();
      next_ = pipeline_->FirstPiece(file_);
      crc_ = 0;
      compressed_ = 0;
      piece_.clear();
    }
    opened_ = true;
    return true;
  }

  zip_int64_t Read(void* data, zip_uint64_t length,
                   std::string* problem) override {
    if (stored_)
      return raw_.Read(data, length, problem);
    while (at_ == piece_.size()) {
      if (!NextPiece(problem))
        return ended_ ? 0 : -1;
    }
    std::size_t count = static_cast<std::size_t>(
        std::min<zip_uint64_t>(length, piece_.size() - at_));
    std::memcpy(data, piece_.data() + at_, count);
    at_ += count;
    return static_cast<zip_int64_t>(count);
  }

  void Close() override { raw_.Close(); }

  // The pieces held since the method was chosen, then the pipeline's.
  bool NextPiece(std::string* problem) {
    at_ = 0;
    if (!held_.empty()) {
      piece_.swap(held_.front());
      held_.erase(held_.begin());
      return true;
    }
    if (next_ == pipeline_->EndPiece(file_)) {
      ended_ = true;
      piece_.clear();
      return false;
    }
    return TakePiece(problem);
  }

  // The pipeline's next piece, or one that it gave out already made again.
  bool TakePiece(std::string* problem) {
    std::uint32_t piece_crc = 0;
    std::size_t piece_length = 0;
    if (!pipeline_->Take(next_++, &piece_, &piece_crc, &piece_length,
                         problem))
      return false;
    crc_ = static_cast<std::uint32_t>(
        crc32_combine(crc_, piece_crc, static_cast<z_off_t>(piece_length)));
    compressed_ += piece_.size();
    return true;
  }

  // Takes the file's pieces until what is left could not make it as
  // large as the file (its Deflate bound), or to its end, and stores the
  // file when Deflate made it no smaller, as zip does. The pieces taken
  // stay held for Read, up to kMaxHeld; past that, they are made again.
  void Choose() {
    chosen_ = true;
    std::size_t end = pipeline_->EndPiece(file_);
    next_ = pipeline_->FirstPiece(file_);
    crc_ = 0;
    compressed_ = 0;
    std::uint64_t held = 0;
    while (next_ != end &&
           compressed_ + pipeline_->BoundFrom(next_) >= item_.size) {
      if (!TakePiece(&problem_))
        return;
      held += piece_.size();
      if (held <= kMaxHeld)
        held_.push_back(std::move(piece_));
      else
        held_.clear();
    }
    piece_.clear();
    if (next_ != end)
      return;
    ended_ = true;
    if (compressed_ < item_.size)
      return;
    stored_ = zip_set_file_compression(zip_, index_, ZIP_CM_STORE, 0) == 0;
    if (stored_)
      held_.clear();
  }

  // Compressed already (or stored as it is); the CRC and packed size once
  // known.
  void Describe(zip_stat_t* stat) override {
    if (!chosen_)
      Choose();
    stat->comp_method = stored_ ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    stat->encryption_method = ZIP_EM_NONE;
    stat->valid |= ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    if (ended_ && problem_.empty()) {
      stat->crc = crc_;
      stat->comp_size = stored_ ? item_.size : compressed_;
      stat->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
    }
  }

  zip_t* zip_;
  zip_uint64_t index_;
  DeflatePipeline* pipeline_;
  std::size_t file_;
  SourceFile raw_;  // the data itself, for a file stored
  bool chosen_ = false;
  bool stored_ = false;
  bool opened_ = false;
  std::string problem_;  // of taking the pieces to choose
  std::vector<std::vector<char>> held_;
  std::size_t next_ = 0;
  std::vector<char> piece_;
  std::size_t at_ = 0;
  std::uint32_t crc_ = 0;
  zip_uint64_t compressed_ = 0;
  bool ended_ = false;
};

}  // namespace

zip_source_t* MakeZipDeflatedSource(zip_t* zip, zip_uint64_t index,
                                    DeflatePipeline* pipeline,
                                    std::size_t file, const DiskItem& item,
                                    std::vector<std::string>* problems) {
  return FileSourceState::Make(
      zip, new DeflatedState(zip, index, pipeline, file, item, problems));
}
