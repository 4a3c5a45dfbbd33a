#include "archiver/formats/zip/zip_stream_decoder.h"

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr std::uint16_t kLzma = 14;
constexpr std::uint16_t kZstd = 93;
constexpr std::uint16_t kXz = 95;
constexpr std::size_t kBlockSize = 64 * 1024;

// One step of a decoder: consumes input, fills output; done at the
// stream's end.
class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual bool Step(const std::uint8_t** in, std::size_t* in_left,
                    std::uint8_t** out, std::size_t* out_left, bool* done) = 0;
};

class XzDecoder : public Decoder {
 public:
  // lzma_alone: the zip form of LZMA, a 4-byte header (version, size of
  // the properties) and the raw LZMA1 stream behind its properties.
  explicit XzDecoder(bool lzma_alone) : lzma_alone_(lzma_alone) {}
  ~XzDecoder() override { lzma_end(&stream_); }

  bool Step(const std::uint8_t** in, std::size_t* in_left, std::uint8_t** out,
            std::size_t* out_left, bool* done) override {
    if (!started_ && !Start(in, in_left))
      return header_.size() < 9;  // the header is not whole yet
    stream_.next_in = *in;
    stream_.avail_in = *in_left;
    stream_.next_out = *out;
    stream_.avail_out = *out_left;
    lzma_ret status = lzma_code(&stream_, LZMA_RUN);
    *in = stream_.next_in;
    *in_left = stream_.avail_in;
    *out = stream_.next_out;
    *out_left = stream_.avail_out;
    *done = status == LZMA_STREAM_END;
    return status == LZMA_OK || status == LZMA_STREAM_END;
  }

 private:
  // Collects the zip LZMA header across reads and starts the decoder;
  // false until the header is whole, or when it is bad.
  bool Start(const std::uint8_t** in, std::size_t* in_left) {
    if (!lzma_alone_) {
      started_ = true;
      return lzma_stream_decoder(&stream_, UINT64_MAX, 0) == LZMA_OK;
    }
    while (header_.size() < 9 && *in_left > 0) {
      header_.push_back(**in);
      ++*in;
      --*in_left;
    }
    if (header_.size() < 9)
      return false;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr},
                              {LZMA_VLI_UNKNOWN, nullptr}};
    if (header_[2] != 5 || header_[3] != 0 ||
        lzma_properties_decode(&filters[0], nullptr, header_.data() + 4, 5) !=
            LZMA_OK)
      return false;
    lzma_ret status = lzma_raw_decoder(&stream_, filters);
    free(filters[0].options);
    started_ = status == LZMA_OK;
    return started_;
  }

  bool lzma_alone_;
  bool started_ = false;
  std::vector<std::uint8_t> header_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

class ZstdDecoder : public Decoder {
 public:
  ZstdDecoder() : stream_(ZSTD_createDStream()) {}
  ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }

  bool Step(const std::uint8_t** in, std::size_t* in_left, std::uint8_t** out,
            std::size_t* out_left, bool* done) override {
    ZSTD_inBuffer input{*in, *in_left, 0};
    ZSTD_outBuffer output{*out, *out_left, 0};
    std::size_t status = ZSTD_decompressStream(stream_, &output, &input);
    *in += input.pos;
    *in_left -= input.pos;
    *out += output.pos;
    *out_left -= output.pos;
    *done = status == 0;
    return stream_ != nullptr && !ZSTD_isError(status);
  }

 private:
  ZSTD_DStream* stream_;
};

std::unique_ptr<Decoder> MakeDecoder(std::uint16_t method) {
  if (method == kZstd)
    return std::make_unique<ZstdDecoder>();
  return std::make_unique<XzDecoder>(method == kLzma);
}

}  // namespace

bool DecodesStream(std::uint16_t method) {
  return method == kLzma || method == kZstd || method == kXz;
}

Result DecodeStream(std::uint16_t method, zip_file_t* raw, std::uint64_t size,
                    std::uint32_t crc, const DataSink& sink,
                    std::string* error) {
  std::unique_ptr<Decoder> decoder = MakeDecoder(method);
  std::vector<std::uint8_t> input(kBlockSize), output(kBlockSize);
  std::uint64_t written = 0;
  uLong sum = crc32(0, nullptr, 0);
  bool done = false;
  *error = "the compressed data is damaged";
  while (!done) {
    zip_int64_t got = zip_fread(raw, input.data(), input.size());
    if (got < 0) {
      *error = zip_file_strerror(raw);
      return Result::kDamaged;
    }
    const std::uint8_t* in = input.data();
    std::size_t in_left = static_cast<std::size_t>(got);
    std::size_t out_left = 0;
    do {
      std::uint8_t* out = output.data();
      out_left = output.size();
      if (!decoder->Step(&in, &in_left, &out, &out_left, &done))
        return Result::kDamaged;
      std::size_t produced = output.size() - out_left;
      if (produced > 0 && !sink(static_cast<std::int64_t>(written),
                                output.data(), produced)) {
        *error = "cannot write data";
        return Result::kWriteError;
      }
      sum = crc32(sum, output.data(), static_cast<uInt>(produced));
      written += produced;
    } while (!done && (in_left > 0 || out_left == 0));
    if (written > size)
      break;
    // An LZMA stream may end with its size alone, without an end marker.
    if (got == 0 && !done &&
        (method != kLzma || written != size))
      return Result::kDamaged;
    done = done || got == 0;
  }
  if (written != size || sum != crc) {
    *error = "CRC failed";
    return Result::kDamaged;
  }
  return Result::kSuccess;
}
