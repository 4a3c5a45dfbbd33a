/*
 * Turns a chain of coder settings into a running compressor and into the record that describes it
 * in the header. MakeEncoder picks a class by the last coder, starts it and returns it only when
 * the start succeeded; the caller then calls Write as often as needed and Finish once. The three
 * compressing classes share one pattern: Run feeds input to the library through a fixed buffer and
 * appends what comes out to the SpillBuffer. FittedDictionary links the two sides: the LZMA
 * encoder and RecordOf both call it, so they must be given the same size for data and header to
 * agree.
 */
#include "archiver/formats/sevenzip/coders/stream_encoder.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>

namespace sevenzip {

namespace {

constexpr std::size_t kOutChunk = 1 << 16;

// The preset fills the whole structure first, including fields not set below, and the coder's own
// values then replace its choices. A depth of 0 lets liblzma derive the search depth from the
// match finder and nice_len.
lzma_options_lzma LzmaOptions(const CoderSpec& coder,
                              std::uint32_t dictionary) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 5);
  options.dict_size = dictionary;
  options.lc = static_cast<std::uint32_t>(coder.lc);
  options.lp = static_cast<std::uint32_t>(coder.lp);
  options.pb = static_cast<std::uint32_t>(coder.pb);
  options.mode = coder.normal_mode ? LZMA_MODE_NORMAL : LZMA_MODE_FAST;
  options.nice_len = static_cast<std::uint32_t>(coder.fast_bytes);
  options.mf = static_cast<lzma_match_finder>(coder.match_finder);
  options.depth = 0;
  options.ext_flags = 0;  // LZMA: no end marker, the size is in the header
  return options;
}

bool IsLzma(const CoderSpec& coder) {
  return coder.kind == CoderKind::kLzma || coder.kind == CoderKind::kLzma2;
}

// Finds the smallest LZMA2 size code that covers the dictionary. Codes step through 2 and 3 times
// a power of two: 0 is 4096, 1 is 6144, 2 is 8192. For 131072 the loop stops at p = 10, as 2 << 16
// is the first value that reaches it. Anything above 3 GiB (p = 39) gets 40, the format's code for
// the largest dictionary.
std::uint8_t Lzma2DictionaryProp(std::uint32_t dictionary) {
  for (std::uint8_t p = 0; p < 40; ++p)
    if ((std::uint64_t{2} | (p & 1)) << (p / 2 + 11) >= dictionary)
      return p;
  return 40;
}

class LzmaEncoder : public StreamEncoder {
 public:
  // lzma_end accepts a stream that is only LZMA_STREAM_INIT, so no flag is needed for a Start that
  // failed or never ran.
  ~LzmaEncoder() override { lzma_end(&stream_); }
  // Must succeed before Write or Finish. The chain may not be empty: its last coder supplies the
  // LZMA options, and the ones before it become filters in the same order.
  bool Start(const std::vector<CoderSpec>& chain, std::uint64_t size,
             std::string* error) {
    const CoderSpec& last = chain.back();
    options_ = LzmaOptions(last, FittedDictionary(last, size));
    std::vector<lzma_filter> filters;
    // Null options leave a branch filter at its default start offset of zero.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
      filters.push_back({chain[i].filter, nullptr});
    filters.push_back({last.kind == CoderKind::kLzma ? LZMA_FILTER_LZMA1EXT
                                                     : LZMA_FILTER_LZMA2,
                       &options_});
    // liblzma finds the end of the filter array by this entry.
    filters.push_back({LZMA_VLI_UNKNOWN, nullptr});
    if (lzma_raw_encoder(&stream_, filters.data()) == LZMA_OK)
      return true;
    *error = "cannot start the " + last.name + " encoder with these settings";
    return false;
  }
  bool Write(const std::uint8_t* data, std::size_t size, SpillBuffer* out,
             std::string* error) override {
    // liblzma reports an empty step as an error.
    return size == 0 || Run(data, size, LZMA_RUN, out, error);
  }
  bool Finish(SpillBuffer* out, std::string* error) override {
    return Run(nullptr, 0, LZMA_FINISH, out, error);
  }

 private:
  // Calls lzma_code until the action is complete, emptying the buffer after each call. LZMA_FINISH
  // ends only at LZMA_STREAM_END, however many rounds that takes.
  bool Run(const std::uint8_t* data, std::size_t size, lzma_action action,
           SpillBuffer* out, std::string* error) {
    std::uint8_t buffer[kOutChunk];
    stream_.next_in = data;
    stream_.avail_in = size;
    for (;;) {
      stream_.next_out = buffer;
      stream_.avail_out = sizeof buffer;
      lzma_ret code = lzma_code(&stream_, action);
      if (code != LZMA_OK && code != LZMA_STREAM_END) {
        *error = "the LZMA encoder failed";
        return false;
      }
      if (!out->Append(buffer, sizeof buffer - stream_.avail_out, error))
        return false;
      // With LZMA_RUN, used-up input is not enough to stop: a completely filled buffer may mean
      // that more output is waiting, so only a round that leaves room ends the loop.
      if (code == LZMA_STREAM_END ||
          (action == LZMA_RUN && stream_.avail_in == 0 && stream_.avail_out != 0))
        return true;
    }
  }

  lzma_stream stream_ = LZMA_STREAM_INIT;
  lzma_options_lzma options_;
};

class DeflateEncoder : public StreamEncoder {
 public:
  ~DeflateEncoder() override {
    if (ready_)
      deflateEnd(&stream_);
  }
  bool Start(int level, std::string* error) {
    // Negative window bits make zlib write raw Deflate data, without the zlib header and checksum.
    ready_ = deflateInit2(&stream_, level, Z_DEFLATED, -MAX_WBITS, 9,
                          Z_DEFAULT_STRATEGY) == Z_OK;
    if (!ready_)
      *error = "cannot start the Deflate encoder";
    return ready_;
  }
  bool Write(const std::uint8_t* data, std::size_t size, SpillBuffer* out,
             std::string* error) override {
    return Run(data, size, Z_NO_FLUSH, out, error);
  }
  bool Finish(SpillBuffer* out, std::string* error) override {
    return Run(nullptr, 0, Z_FINISH, out, error);
  }

 private:
  bool Run(const std::uint8_t* data, std::size_t size, int flush,
           SpillBuffer* out, std::string* error) {
    std::uint8_t buffer[kOutChunk];
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = static_cast<uInt>(size);
    for (;;) {
      stream_.next_out = buffer;
      stream_.avail_out = sizeof buffer;
      int code = deflate(&stream_, flush);
      // Only Z_STREAM_ERROR counts as failure. Z_BUF_ERROR merely says that no progress was
      // possible, which happens on an empty Write or on the extra round after a buffer was filled
      // exactly.
      if (code == Z_STREAM_ERROR) {
        *error = "the Deflate encoder failed";
        return false;
      }
      if (!out->Append(buffer, sizeof buffer - stream_.avail_out, error))
        return false;
      if (code == Z_STREAM_END ||
          (flush == Z_NO_FLUSH && stream_.avail_in == 0 && stream_.avail_out != 0))
        return true;
    }
  }

  z_stream stream_{};
  bool ready_ = false;
};

class Bzip2Encoder : public StreamEncoder {
 public:
  ~Bzip2Encoder() override {
    if (ready_)
      BZ2_bzCompressEnd(&stream_);
  }
  bool Start(int level, std::string* error) {
    // bzip2 takes block sizes 1 to 9 only, so a level of 0 becomes 1 instead of failing.
    ready_ = BZ2_bzCompressInit(&stream_, std::clamp(level, 1, 9), 0, 0) == BZ_OK;
    if (!ready_)
      *error = "cannot start the BZip2 encoder";
    return ready_;
  }
  bool Write(const std::uint8_t* data, std::size_t size, SpillBuffer* out,
             std::string* error) override {
    // avail_in is an unsigned int, so larger input goes in parts of at most 1 GiB. Empty input
    // skips the loop, since bzip2 rejects a BZ_RUN call that can make no progress.
    while (size > 0) {
      std::size_t part = std::min<std::size_t>(size, 1 << 30);
      if (!Run(data, part, BZ_RUN, out, error))
        return false;
      data += part;
      size -= part;
    }
    return true;
  }
  bool Finish(SpillBuffer* out, std::string* error) override {
    return Run(nullptr, 0, BZ_FINISH, out, error);
  }

 private:
  bool Run(const std::uint8_t* data, std::size_t size, int action,
           SpillBuffer* out, std::string* error) {
    char buffer[kOutChunk];
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
    stream_.avail_in = static_cast<unsigned>(size);
    for (;;) {
      stream_.next_out = buffer;
      stream_.avail_out = sizeof buffer;
      int code = BZ2_bzCompress(&stream_, action);
      if (code != BZ_RUN_OK && code != BZ_FINISH_OK && code != BZ_STREAM_END) {
        *error = "the BZip2 encoder failed";
        return false;
      }
      if (!out->Append(reinterpret_cast<std::uint8_t*>(buffer),
                       sizeof buffer - stream_.avail_out, error))
        return false;
      // Output still held by bzip2 when the input is used up may stay there: the next Run collects
      // it, and BZ_FINISH loops until BZ_STREAM_END.
      if (code == BZ_STREAM_END || (action == BZ_RUN && stream_.avail_in == 0))
        return true;
    }
  }

  bz_stream stream_{};
  bool ready_ = false;
};

class CopyEncoder : public StreamEncoder {
 public:
  bool Write(const std::uint8_t* data, std::size_t size, SpillBuffer* out,
             std::string* error) override {
    return out->Append(data, size, error);
  }
  bool Finish(SpillBuffer*, std::string*) override { return true; }
};

}  // namespace

// Doubles from 4096 until the data or the coder's own dictionary is covered. With a 64 MiB
// dictionary and 100,000 bytes it stops at 131072. From 1 GiB it jumps straight to the coder's
// value, so doubling cannot overflow 32 bits, and the final min keeps a dictionary below 4096 as
// it is.
std::uint32_t FittedDictionary(const CoderSpec& coder, std::uint64_t size) {
  std::uint32_t fitted = 4096;
  while (fitted < coder.dictionary && fitted < size)
    fitted = fitted < (1u << 30) ? fitted * 2 : coder.dictionary;
  return std::min(fitted, coder.dictionary);
}

// Returns null with *error set when the library refuses the settings. Only the LZMA branch is
// given the whole chain; the others look at the last coder alone. A kind without a branch of its
// own gets CopyEncoder, which needs no start.
std::unique_ptr<StreamEncoder> MakeEncoder(const std::vector<CoderSpec>& chain,
                                           std::uint64_t size,
                                           std::string* error) {
  const CoderSpec& last = chain.back();
  if (IsLzma(last)) {
    auto encoder = std::make_unique<LzmaEncoder>();
    return encoder->Start(chain, size, error) ? std::move(encoder) : nullptr;
  }
  if (last.kind == CoderKind::kDeflate) {
    auto encoder = std::make_unique<DeflateEncoder>();
    return encoder->Start(last.strength, error) ? std::move(encoder) : nullptr;
  }
  if (last.kind == CoderKind::kBzip2) {
    auto encoder = std::make_unique<Bzip2Encoder>();
    return encoder->Start(last.strength, error) ? std::move(encoder) : nullptr;
  }
  return std::make_unique<CopyEncoder>();
}

HeaderCoder RecordOf(const CoderSpec& coder, std::uint64_t size) {
  HeaderCoder record;
  std::uint32_t dictionary = FittedDictionary(coder, size);
  const Method* method = MethodOf(coder.kind, coder.filter);
  record.id = IdBytes(method != nullptr ? method->id : kMethodCopy);
  switch (coder.kind) {
    case CoderKind::kLzma:
      // Packs the three LZMA parameters into one byte: lc 3, lp 0 and pb 2 give (2 * 5 + 0) * 9 +
      // 3 = 93. The dictionary follows as four little-endian bytes.
      record.props = {static_cast<std::uint8_t>((coder.pb * 5 + coder.lp) * 9 +
                                                coder.lc)};
      for (int i = 0; i < 4; ++i)
        record.props.push_back(static_cast<std::uint8_t>(dictionary >> (8 * i)));
      break;
    case CoderKind::kLzma2:
      record.props = {Lzma2DictionaryProp(dictionary)};
      break;
    case CoderKind::kBcj2:
      record.in_streams = 4;
      break;
    default: break;
  }
  return record;
}

// Starts the encoder afresh on the caller's lzma_stream and compresses the piece in one call. The
// caller initialises that stream and releases it with lzma_end, on failure too.
bool EncodeLzma2Piece(const CoderSpec& coder, std::uint32_t dictionary,
                      const std::uint8_t* data, std::size_t size, void* state,
                      std::vector<std::uint8_t>* out, std::string* error) {
  auto* stream = static_cast<lzma_stream*>(state);
  lzma_options_lzma options = LzmaOptions(coder, dictionary);
  lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options},
                           {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_raw_encoder(stream, filters) != LZMA_OK) {
    *error = "cannot start the LZMA2 encoder with these settings";
    return false;
  }
  // The single lzma_code call must find room for everything, or it returns LZMA_OK and the piece
  // fails. LZMA2 stores incompressible data in chunks of up to 64 KiB with 3 bytes before each, so
  // 1 MiB needs about 49 extra bytes and gets 16448.
  out->resize(size + size / 64 + 64);
  stream->next_in = data;
  stream->avail_in = size;
  stream->next_out = out->data();
  stream->avail_out = out->size();
  lzma_ret code = lzma_code(stream, LZMA_FINISH);
  if (code != LZMA_STREAM_END || stream->total_out == 0) {
    *error = "the LZMA2 encoder failed";
    return false;
  }
  // Subtracting the unused room leaves the bytes written. An empty piece consists of the marker
  // alone, so out ends up empty.
  out->resize(out->size() - stream->avail_out - 1);  // its end marker
  return true;
}

}  // namespace sevenzip
