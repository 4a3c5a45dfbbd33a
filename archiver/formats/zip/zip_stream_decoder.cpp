/*
 * Decodes one zip entry's compressed bytes into a sink and checks what came out. DecodeStream
 * picks a decoder by method number, pulls blocks of input from the source and steps the decoder
 * until it needs more input, passing on each filled piece of output while it counts the bytes and
 * extends the CRC-32. The decoders wrap zlib-style libraries behind one Step call, which moves the
 * caller's pointers forward and lowers the counts to match. A decoder serves one stream and keeps
 * its state between steps, so an entry may be cut into blocks at any byte.
 */
#include "archiver/formats/zip/zip_stream_decoder.h"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <cstdlib>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "archiver/deflate/crc32.h"
#include "archiver/deflate/inflater.h"

namespace {

// The method numbers as zip headers store them; the format fixes them, so they cannot be
// renumbered.
constexpr std::uint16_t kStore = 0;
constexpr std::uint16_t kDeflate = 8;
constexpr std::uint16_t kDeflate64 = 9;
constexpr std::uint16_t kBzip2 = 12;
constexpr std::uint16_t kLzma = 14;
constexpr std::uint16_t kZstd = 93;
constexpr std::uint16_t kXz = 95;
// Larger blocks let ISA-L run longer between calls.
constexpr std::size_t kBlockSize = 256 * 1024;
// Room beyond a small entry's size: its compressed form may be a little
// larger, and the decoder ends with a call that fills nothing.
constexpr std::size_t kBlockSlack = 64;

// A block of bytes, not cleared before use.
class Buffer {
 public:
  // make_unique_for_overwrite leaves the bytes indeterminate, so only the part a source or decoder
  // has filled may be read.
  explicit Buffer(std::size_t size)
      : data_(std::make_unique_for_overwrite<std::uint8_t[]>(size)),
        size_(size) {}
  std::uint8_t* data() { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_;
};

// One step of a decoder: consumes input, fills output; done at the
// stream's end.
class Decoder {
 public:
  // Virtual because DecodeStream destroys the decoder through a pointer to this base, and the
  // derived ones free library state.
  virtual ~Decoder() = default;
  // False means the data cannot be decoded. True without progress is allowed: the decoder may just
  // be waiting for more input.
  virtual bool Step(const std::uint8_t** in, std::size_t* in_left,
                    std::uint8_t** out, std::size_t* out_left, bool* done) = 0;
};

class StoreDecoder : public Decoder {
 public:
  bool Step(const std::uint8_t** in, std::size_t* in_left, std::uint8_t** out,
            std::size_t* out_left, bool* done) override {
    // The smaller side sets the count. With no input it is 0 and the step changes nothing, which
    // is how DecodeStream's last round passes.
    std::size_t count = std::min(*in_left, *out_left);
    std::memcpy(*out, *in, count);
    *in += count;
    *in_left -= count;
    *out += count;
    *out_left -= count;
    *done = false;  // ends with its input
    return true;
  }
};

// Deflate and Deflate64, through the library's one Inflater.
class InflateDecoder : public Decoder {
 public:
  explicit InflateDecoder(std::unique_ptr<Inflater> inflater)
      : inflater_(std::move(inflater)) {}

  bool Step(const std::uint8_t** in, std::size_t* in_left, std::uint8_t** out,
            std::size_t* out_left, bool* done) override {
    // Wanting more input or room and reaching the end are both good; every other status fails the
    // step.
    InflateStatus status = inflater_->Step(in, in_left, out, out_left);
    *done = status == InflateStatus::kEnd;
    return status == InflateStatus::kMore || status == InflateStatus::kEnd;
  }

 private:
  std::unique_ptr<Inflater> inflater_;
};

class Bzip2Decoder : public Decoder {
 public:
  // The two zeros ask for no messages and for the faster of the library's two decoding methods,
  // which takes more memory.
  Bzip2Decoder() { ready_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK; }
  ~Bzip2Decoder() override {
    // Only a stream whose init succeeded has state to release.
    if (ready_)
      BZ2_bzDecompressEnd(&stream_);
  }

  bool Step(const std::uint8_t** in, std::size_t* in_left, std::uint8_t** out,
            std::size_t* out_left, bool* done) override {
    // bzip2 takes a char pointer without const for its input, though it only reads there, hence
    // the two casts.
    stream_.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(*in));
    // The library counts in unsigned; DecodeStream's blocks hold at most 256 KiB, so the casts
    // here lose nothing.
    stream_.avail_in = static_cast<unsigned>(*in_left);
    stream_.next_out = reinterpret_cast<char*>(*out);
    stream_.avail_out = static_cast<unsigned>(*out_left);
    int status = BZ2_bzDecompress(&stream_);
    *in = reinterpret_cast<const std::uint8_t*>(stream_.next_in);
    *in_left = stream_.avail_in;
    *out = reinterpret_cast<std::uint8_t*>(stream_.next_out);
    *out_left = stream_.avail_out;
    *done = status == BZ_STREAM_END;
    return ready_ && (status == BZ_OK || status == BZ_STREAM_END);
  }

 private:
  bz_stream stream_{};
  bool ready_ = false;
};

class XzDecoder : public Decoder {
 public:
  // lzma_alone: the zip form of LZMA, a 4-byte header (version, size of
  // the properties) and the raw LZMA1 stream behind its properties.
  explicit XzDecoder(bool lzma_alone) : lzma_alone_(lzma_alone) {}
  // lzma_end also accepts a stream that is initialized but was never started, so no flag is needed
  // here.
  ~XzDecoder() override { lzma_end(&stream_); }

  bool Step(const std::uint8_t** in, std::size_t* in_left, std::uint8_t** out,
            std::size_t* out_left, bool* done) override {
    // Until nine header bytes are in, a false Start only means that more input is needed. With all
    // nine there, false means the header was refused. If a first block brings 4 bytes, the step
    // succeeds without output and the next block supplies the other 5.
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
      // Without the flag for joined streams the decoder reports its end after the first .xz
      // stream, even under LZMA_RUN.
      return lzma_stream_decoder(&stream_, UINT64_MAX, 0) == LZMA_OK;
    }
    // Nine bytes are 4 of header and 5 of LZMA properties. They are taken off the input here, so
    // that lzma_code sees the raw stream alone.
    while (header_.size() < 9 && *in_left > 0) {
      header_.push_back(**in);
      ++*in;
      --*in_left;
    }
    if (header_.size() < 9)
      return false;
    // The second element only ends the list, as liblzma requires.
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr},
                              {LZMA_VLI_UNKNOWN, nullptr}};
    // Bytes 2 and 3 hold the size of the properties, low byte first. Only 5 is accepted, the size
    // LZMA1 uses: one byte for the lc, lp and pb settings and four for the dictionary size.
    if (header_[2] != 5 || header_[3] != 0 ||
        lzma_properties_decode(&filters[0], nullptr, header_.data() + 4, 5) !=
            LZMA_OK)
      return false;
    lzma_ret status = lzma_raw_decoder(&stream_, filters);
    // lzma_properties_decode allocated the options with malloc, as it was given no allocator, and
    // they are the caller's to free. The decoder does not need them once it is set up.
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
    // Both positions start at 0 in each step, so afterwards they are the amounts by which the
    // caller's pointers must move.
    ZSTD_inBuffer input{*in, *in_left, 0};
    ZSTD_outBuffer output{*out, *out_left, 0};
    // Zero means that a frame is decoded and fully flushed; other values that are not errors only
    // hint at how much input to give next.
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

// Any number without a case of its own becomes an XZ decoder, so DecodesStream must have accepted
// the method first. A new method needs a case in both switches.
std::unique_ptr<Decoder> MakeDecoder(std::uint16_t method) {
  switch (method) {
    case kStore: return std::make_unique<StoreDecoder>();
    case kDeflate: return std::make_unique<InflateDecoder>(MakeInflater());
    case kDeflate64:
      return std::make_unique<InflateDecoder>(MakeDeflate64Inflater());
    case kBzip2: return std::make_unique<Bzip2Decoder>();
    case kZstd: return std::make_unique<ZstdDecoder>();
    default: return std::make_unique<XzDecoder>(method == kLzma);
  }
}

}  // namespace

bool DecodesStream(std::uint16_t method) {
  switch (method) {
    case kStore: case kDeflate: case kDeflate64: case kBzip2: case kLzma:
    case kZstd: case kXz:
      return true;
    default:
      return false;
  }
}

Result DecodeStream(std::uint16_t method, const CompressedSource& source,
                    std::uint64_t size, std::optional<std::uint32_t> crc,
                    const DataSink& sink, std::string* error) {
  std::unique_ptr<Decoder> decoder = MakeDecoder(method);
  // Buffers no larger than a small entry needs, and not cleared: a tree of
  // tiny files spent a tenth of its time clearing two whole blocks each.
  std::size_t block = static_cast<std::size_t>(
      std::min<std::uint64_t>(kBlockSize, size + kBlockSlack));
  Buffer input(block), output(block);
  std::uint64_t written = 0;
  std::uint32_t sum = 0;
  bool done = false;
  *error = "the compressed data is damaged";
  while (!done) {
    std::int64_t got = source(input.data(), input.size(), error);
    if (got < 0)
      return Result::kDamaged;
    const std::uint8_t* in = input.data();
    std::size_t in_left = static_cast<std::size_t>(got);
    std::size_t out_left = 0;
    // Runs at least once, even without input, so that a decoder can hand out what it still holds.
    // A full output block also means another round, as more may be waiting. A stored block of
    // 262144 bytes fills the output, then a second step yields nothing and ends the loop. A
    // 100-byte entry has 164-byte buffers, so its first step leaves 64 bytes free and no second
    // one is needed.
    do {
      std::uint8_t* out = output.data();
      out_left = output.size();
      // The text for this failure was set before the loop.
      if (!decoder->Step(&in, &in_left, &out, &out_left, &done))
        return Result::kDamaged;
      std::size_t produced = output.size() - out_left;
      // The sink gets the offset of this piece within the entry, so written may grow only after
      // the call.
      if (produced > 0 && !sink(static_cast<std::int64_t>(written),
                                output.data(), produced)) {
        *error = std::string("cannot write data: ") + std::strerror(errno);
        return Result::kWriteError;
      }
      sum = Crc32(sum, output.data(), produced);
      written += produced;
    } while (!done && (in_left > 0 || out_left == 0));
    // More than the stated size can never become right, so reading stops and the size test below
    // reports it.
    if (written > size)
      break;
    // A stored entry, and an LZMA stream without an end marker, end with
    // their input.
    if (got == 0 && !done &&
        ((method != kLzma && method != kStore) || written != size))
      return Result::kDamaged;
    // Without input this line is reached only if the decoder has finished or a stored or LZMA
    // entry has its full size. A Deflate stream cut off before its end mark has already returned
    // as damaged, even if all its bytes came out.
    done = done || got == 0;
  }
  // Tested before the CRC, since a wrong size gives the more telling message.
  if (written != size) {
    *error = "wrong size (stated " + std::to_string(size) + ", decoded " +
             std::to_string(written) + ")";
    return Result::kDamaged;
  }
  if (crc && sum != *crc) {
    *error = "CRC failed";
    return Result::kDamaged;
  }
  return Result::kSuccess;
}
