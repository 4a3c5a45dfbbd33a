// LZMA, LZMA2, the branch filters and Delta, all through liblzma's raw
// decoder. liblzma runs a filter only in front of LZMA or LZMA2, so a
// filter whose input is another coder's output gets that input wrapped in
// LZMA2's uncompressed chunks, which cost one copy.
#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "archiver/formats/sevenzip/coders/decoders.h"

namespace sevenzip {
namespace {

// Frames its input as LZMA2 uncompressed chunks of at most 64 KiB, the
// first resetting the dictionary, then the end byte.
class Lzma2Framer : public ByteSource {
 public:
  explicit Lzma2Framer(std::unique_ptr<ByteSource> input)
      : input_(std::move(input)) {}

  Result Read(std::uint8_t* data, std::size_t capacity, std::size_t* got,
              std::string* error) override {
    *got = 0;
    if (done_ || capacity < 4)
      return Result::kSuccess;
    std::size_t size;
    std::size_t room = std::min<std::size_t>(capacity - 3, 1 << 16);
    if (Result result = input_->Read(data + 3, room, &size, error);
        result != Result::kSuccess)
      return result;
    if (size == 0) {
      data[0] = 0x00;
      *got = 1;
      done_ = true;
      return Result::kSuccess;
    }
    data[0] = first_ ? 0x01 : 0x02;
    data[1] = static_cast<std::uint8_t>((size - 1) >> 8);
    data[2] = static_cast<std::uint8_t>(size - 1);
    first_ = false;
    *got = size + 3;
    return Result::kSuccess;
  }

 private:
  std::unique_ptr<ByteSource> input_;
  bool first_ = true;
  bool done_ = false;
};

class LzmaDecoder : public ByteSource {
 public:
  // must_end: the stream may hold nothing past `size` bytes but its end
  // (LZMA2, whose chunks say their sizes).
  LzmaDecoder(std::unique_ptr<ByteSource> input, std::uint64_t size,
              bool must_end)
      : input_(std::move(input)),
        left_(size),
        buffer_(kInputBlock),
        must_end_(must_end) {}
  ~LzmaDecoder() override { lzma_end(&stream_); }

  Result Start(const lzma_filter* filters, std::string* error) {
    lzma_ret ret = lzma_raw_decoder(&stream_, filters);
    if (ret == LZMA_MEM_ERROR)
      return Fail(Result::kInternal, "out of memory", error);
    if (ret != LZMA_OK)
      return Fail(Result::kUnsupported, "unsupported coder properties", error);
    return Result::kSuccess;
  }

  Result Read(std::uint8_t* data, std::size_t capacity, std::size_t* got,
              std::string* error) override {
    *got = 0;
    std::size_t want = ReadSize(capacity, left_);
    if (Result result = Decode(data, want, got, error);
        result != Result::kSuccess)
      return result;
    left_ -= *got;
    if (*got == 0 && want > 0)
      return CutOff(error);
    if (left_ == 0 && must_end_ && !ended_) {
      std::uint8_t extra;
      std::size_t more;
      if (Result result = Decode(&extra, 1, &more, error);
          result != Result::kSuccess)
        return result;
      if (more != 0)
        return Damaged("the data is longer than its size", error);
    }
    return Result::kSuccess;
  }

 private:
  // Decodes up to `want` bytes, fewer only at the stream's end.
  Result Decode(std::uint8_t* data, std::size_t want, std::size_t* got,
                std::string* error) {
    stream_.next_out = data;
    stream_.avail_out = want;
    while (stream_.avail_out == want && want > 0 && !ended_) {
      if (stream_.avail_in == 0 && !input_done_) {
        std::size_t size;
        if (Result result =
                input_->Read(buffer_.data(), buffer_.size(), &size, error);
            result != Result::kSuccess)
          return result;
        input_done_ = size == 0;
        stream_.next_in = buffer_.data();
        stream_.avail_in = size;
      }
      lzma_ret ret = lzma_code(&stream_, input_done_ ? LZMA_FINISH : LZMA_RUN);
      ended_ = ret == LZMA_STREAM_END || (ret == LZMA_BUF_ERROR && input_done_);
      if (ret == LZMA_MEM_ERROR)
        return Fail(Result::kInternal, "out of memory", error);
      if (ret != LZMA_OK && !ended_)
        return Damaged("the data is damaged", error);
    }
    *got = want - stream_.avail_out;
    return Result::kSuccess;
  }

  std::unique_ptr<ByteSource> input_;
  std::uint64_t left_;
  std::vector<std::uint8_t> buffer_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool input_done_ = false;
  bool must_end_;
  bool ended_ = false;
};

lzma_vli FilterId(std::uint64_t method) {
  const Method* known = MethodOf(method);
  return known != nullptr ? known->lzma_filter : LZMA_VLI_UNKNOWN;
}

// The options of one filter from the coder's properties; the caller frees
// them with free().
Result DecodeOptions(lzma_vli id, const CoderRecord& coder, void** options,
                     std::string* error) {
  *options = nullptr;
  lzma_filter filter{id, nullptr};
  if (lzma_properties_decode(&filter, nullptr, coder.properties.data(),
                             coder.properties.size()) != LZMA_OK)
    return Fail(Result::kUnsupported, "unsupported coder properties", error);
  *options = filter.options;
  return Result::kSuccess;
}

// Sets the LZMA options for a known output of `size` bytes: the decoder
// stops there (an end marker is allowed too), and its dictionary needs be
// no larger than the output, nor than the most it can reach.
void FitLzmaOptions(lzma_filter* filter,
                    std::uint64_t size,
                    std::uint64_t reachable) {
  auto* lzma = static_cast<lzma_options_lzma*>(filter->options);
  lzma->dict_size = static_cast<std::uint32_t>(std::max<std::uint64_t>(
      LZMA_DICT_SIZE_MIN,
      std::min<std::uint64_t>({lzma->dict_size, size, reachable})));
  if (filter->id == LZMA_FILTER_LZMA1) {
    filter->id = LZMA_FILTER_LZMA1EXT;
    lzma->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma->ext_size_low = static_cast<std::uint32_t>(size);
    lzma->ext_size_high = static_cast<std::uint32_t>(size >> 32);
  }
}

}  // namespace

bool IsLzmaFamily(std::uint64_t method) {
  return FilterId(method) != LZMA_VLI_UNKNOWN;
}

Result MakeLzmaDecoder(const CoderRecord& coder,
                       std::unique_ptr<ByteSource> input, std::uint64_t size,
                       std::uint64_t reachable,
                       std::unique_ptr<ByteSource>* source,
                       std::string* error) {
  lzma_vli id = FilterId(coder.method);
  bool is_filter = id != LZMA_FILTER_LZMA1 && id != LZMA_FILTER_LZMA2;
  lzma_options_lzma framing{};
  framing.dict_size = 1 << 16;  // one whole chunk
  lzma_filter filters[3] = {{id, nullptr},
                            {LZMA_FILTER_LZMA2, &framing},
                            {LZMA_VLI_UNKNOWN, nullptr}};
  if (!is_filter)
    filters[1].id = LZMA_VLI_UNKNOWN;
  if (Result result = DecodeOptions(id, coder, &filters[0].options, error);
      result != Result::kSuccess)
    return result;
  if (!is_filter)
    FitLzmaOptions(&filters[0], size, reachable);
  if (is_filter)
    input = std::make_unique<Lzma2Framer>(std::move(input));
  auto lzma = std::make_unique<LzmaDecoder>(std::move(input), size,
                                            id == LZMA_FILTER_LZMA2);
  Result result = lzma->Start(filters, error);
  std::free(filters[0].options);
  if (result == Result::kSuccess)
    *source = std::move(lzma);
  return result;
}

}  // namespace sevenzip
