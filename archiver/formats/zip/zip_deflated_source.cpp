#include "archiver/formats/zip/zip_deflated_source.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "archiver/formats/zip/zip_file_source.h"

namespace {

class DeflatedState : public FileSourceState {
 public:
  DeflatedState(DeflatePipeline* pipeline, std::size_t file,
                const DiskItem& item, std::vector<std::string>* problems)
      : FileSourceState(item, problems), pipeline_(pipeline), file_(file) {}

 private:
  bool Open(std::string*) override {
    next_ = pipeline_->FirstPiece(file_);
    piece_.clear();
    at_ = 0;
    crc_ = 0;
    compressed_ = 0;
    ended_ = false;
    return true;
  }

  zip_int64_t Read(void* data, zip_uint64_t length,
                   std::string* problem) override {
    while (at_ == piece_.size()) {
      if (next_ == pipeline_->EndPiece(file_)) {
        ended_ = true;
        return 0;
      }
      std::uint32_t piece_crc = 0;
      std::size_t piece_length = 0;
      if (!pipeline_->Take(next_++, &piece_, &piece_crc, &piece_length,
                           problem))
        return -1;
      crc_ = static_cast<std::uint32_t>(
          crc32_combine(crc_, piece_crc, static_cast<z_off_t>(piece_length)));
      compressed_ += piece_.size();
      at_ = 0;
    }
    std::size_t count = static_cast<std::size_t>(
        std::min<zip_uint64_t>(length, piece_.size() - at_));
    std::memcpy(data, piece_.data() + at_, count);
    at_ += count;
    return static_cast<zip_int64_t>(count);
  }

  // Compressed already; the CRC and packed size once all is read.
  void Describe(zip_stat_t* stat) const override {
    stat->comp_method = ZIP_CM_DEFLATE;
    stat->encryption_method = ZIP_EM_NONE;
    stat->valid |= ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    if (ended_) {
      stat->crc = crc_;
      stat->comp_size = compressed_;
      stat->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
    }
  }

  DeflatePipeline* pipeline_;
  std::size_t file_;
  std::size_t next_ = 0;
  std::vector<char> piece_;
  std::size_t at_ = 0;
  std::uint32_t crc_ = 0;
  zip_uint64_t compressed_ = 0;
  bool ended_ = false;
};

}  // namespace

zip_source_t* MakeZipDeflatedSource(zip_t* zip, DeflatePipeline* pipeline,
                                    std::size_t file, const DiskItem& item,
                                    std::vector<std::string>* problems) {
  return FileSourceState::Make(
      zip, new DeflatedState(pipeline, file, item, problems));
}
