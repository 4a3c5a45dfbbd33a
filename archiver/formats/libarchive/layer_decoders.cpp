/*
 * Undoes the compression wrapped around a whole archive. LayerFilter tells the compression from
 * the first bytes, and MakeLayerDecode turns it into a callable that fills the caller's buffer,
 * each call going on where the last one stopped. Compressed bytes come through ReadLayerFile from
 * the descriptor's current position; the descriptor is neither rewound nor closed here, so it must
 * stay open, and be read by nothing else, while the callable is in use. xz has a decoder of its
 * own, gzip goes to GzipReader, and bzip2, zstd and lz4 share FramedDecode, with a FrameCodec for
 * each library.
 */
#include "archiver/formats/libarchive/layer_decoders.h"

#include <archive.h>
#include <bzlib.h>
#include <lz4frame.h>
#include <lzma.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "archiver/deflate/gzip_reader.h"

namespace {

// Compressed bytes are read in blocks of up to 1 MiB. It is also the most that FramedDecode can
// hold undecoded.
constexpr std::size_t kInputSize = 1 << 20;

Result Damaged(const std::string& what, std::string* error) {
  *error = what;
  return Result::kDamaged;
}

// Gives the same value on any host: the bytes 28 B5 2F FD become 0xFD2FB528. The last byte is cast
// before its shift, because as a signed int a value of 0x80 or more would run into the sign bit.
std::uint32_t Little32(const std::uint8_t* at) {
  return at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3])
                                                << 24;
}

constexpr std::uint32_t kZstdMagic = 0xFD2FB528u;
constexpr std::uint32_t kLz4Magic = 0x184D2204u;

// A frame of the format whose magic is given, or one of the skippable
// frames that zstd and lz4 share (0x184D2A50 to 0x184D2A5F).
bool StartsFrame(const std::uint8_t* at, std::uint32_t magic) {
  std::uint32_t found = Little32(at);
  return found == magic || (found & 0xFFFFFFF0u) == 0x184D2A50u;
}

// A codec whose state could not be made ran out of memory.
Result Made(bool made, std::string* error) {
  if (made)
    return Result::kSuccess;
  *error = "out of memory";
  return Result::kInternal;
}

// xz streams one after another, decoded with liblzma's threads.
class XzDecode {
 public:
  XzDecode(int fd, unsigned threads) : fd_(fd), input_(kInputSize) {
    lzma_mt options{};
    // Without this flag the decoder would stop after the first stream of a file that holds
    // several.
    options.flags = LZMA_CONCATENATED;
    // lzma_cputhreads returns 0 where it cannot tell the number of cores, and the decoder needs at
    // least one thread.
    options.threads =
        threads != 0 ? threads : std::max(1u, lzma_cputhreads());
    // The two limits differ: above a quarter of the physical memory liblzma uses fewer threads but
    // still decodes, while passing memlimit_stop would make it fail, so that one is set out of
    // reach.
    options.memlimit_threading = lzma_physmem() / 4;
    options.memlimit_stop = UINT64_MAX;
    // A constructor has no result to return, so a failure is kept in ready_ and reported by the
    // first call.
    ready_ = lzma_stream_decoder_mt(&stream_, &options) == LZMA_OK;
  }
  ~XzDecode() { lzma_end(&stream_); }

  Result operator()(std::uint8_t* data, std::size_t size, std::size_t* got,
                    std::string* error) {
    *got = 0;
    if (!ready_)
      return Failed(LZMA_MEM_ERROR, error);
    stream_.next_out = data;
    stream_.avail_out = size;
    // Runs until some output exists, not until the buffer is full, so a call may give fewer than
    // size bytes. With a nonzero size, success with no bytes means the end of the data.
    while (stream_.avail_out == size && !ended_) {
      if (stream_.avail_in == 0 && !input_ended_) {
        std::size_t count = 0;
        if (Result result = ReadLayerFile(fd_, input_.data(), input_.size(),
                                          &count, error);
            result != Result::kSuccess)
          return result;
        // A read of no bytes is the end of the file, after which no more reading is tried.
        input_ended_ = count == 0;
        stream_.next_in = input_.data();
        stream_.avail_in = count;
      }
      // Since streams may follow one another, the decoder cannot know that the last one is over
      // until LZMA_FINISH says that no input will follow; only then does it return
      // LZMA_STREAM_END. On a file cut short it runs out of progress and returns LZMA_BUF_ERROR
      // instead.
      lzma_ret status = lzma_code(&stream_, input_ended_ ? LZMA_FINISH
                                                         : LZMA_RUN);
      ended_ = status == LZMA_STREAM_END;
      if (status != LZMA_OK && !ended_)
        return Failed(status, error);
    }
    *got = size - stream_.avail_out;
    return Result::kSuccess;
  }

 private:
  // Keeps apart what is no damage: lack of memory is kInternal and unsupported options are
  // kUnsupported, while the other cases break out of the switch to kDamaged.
  static Result Failed(lzma_ret status, std::string* error) {
    switch (status) {
      case LZMA_MEM_ERROR: *error = "out of memory"; return Result::kInternal;
      case LZMA_BUF_ERROR: *error = "the xz stream is cut off"; break;
      case LZMA_FORMAT_ERROR: *error = "xz: not an xz stream"; break;
      case LZMA_OPTIONS_ERROR:
        *error = "xz: the stream's options are not supported";
        return Result::kUnsupported;
      default: *error = "xz: the compressed data is damaged"; break;
    }
    return Result::kDamaged;
  }

  int fd_;
  std::vector<std::uint8_t> input_;
  // liblzma requires this initial value before the first use; it also lets the destructor call
  // lzma_end when the decoder could not be made.
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool ready_ = false;
  bool input_ended_ = false;
  bool ended_ = false;
};

// The frames of bzip2, zstd or lz4: one at a time, from its first bytes.
class FrameCodec {
 public:
  virtual ~FrameCodec() = default;
  virtual const char* Name() const = 0;
  // Whether the four bytes at begin a frame.
  virtual bool Starts(const std::uint8_t* at) const = 0;
  // Called before the first Step of each frame, so more than once where a file holds several.
  virtual Result Begin(std::string* error) = 0;
  // Decodes from in into out: what it took and gave, and whether the frame
  // ended.
  virtual Result Step(const std::uint8_t* in, std::size_t in_size,
                      std::size_t* taken, std::uint8_t* out,
                      std::size_t out_size, std::size_t* given, bool* ended,
                      std::string* error) = 0;
};

class Bzip2Codec : public FrameCodec {
 public:
  ~Bzip2Codec() override { End(); }
  const char* Name() const override { return "bzip2"; }
  bool Starts(const std::uint8_t* at) const override {
    return at[0] == 'B' && at[1] == 'Z' && at[2] == 'h' && at[3] >= '1' &&
           at[3] <= '9';
  }
  Result Begin(std::string* error) override {
    // Every bzip2 stream needs a fresh init, which allocates new state, so that of the stream
    // before is freed first.
    End();
    open_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
    return Made(open_, error);
  }
  Result Step(const std::uint8_t* in, std::size_t in_size, std::size_t* taken,
              std::uint8_t* out, std::size_t out_size, std::size_t* given,
              bool* ended, std::string* error) override {
    // bzlib's field is not const, though the library only reads the input through it.
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
    // bzlib counts in unsigned int. A size of 4 GiB cast straight to 32 bits would become 0;
    // capped at 1 GiB, the rest simply waits for the next Step, as taken and given report what was
    // really used.
    stream_.avail_in = static_cast<unsigned>(std::min<std::size_t>(in_size,
                                                                   1u << 30));
    stream_.next_out = reinterpret_cast<char*>(out);
    stream_.avail_out = static_cast<unsigned>(std::min<std::size_t>(out_size,
                                                                    1u << 30));
    int status = BZ2_bzDecompress(&stream_);
    *taken = static_cast<const char*>(stream_.next_in) -
             reinterpret_cast<const char*>(in);
    *given = stream_.next_out - reinterpret_cast<char*>(out);
    *ended = status == BZ_STREAM_END;
    if (status == BZ_OK || *ended)
      return Result::kSuccess;
    if (status == BZ_MEM_ERROR) {
      *error = "out of memory";
      return Result::kInternal;
    }
    return Damaged("bzip2: the compressed data is damaged", error);
  }

 private:
  void End() {
    // open_ keeps bzlib from ending a stream that was never set up or has already been ended.
    if (open_)
      BZ2_bzDecompressEnd(&stream_);
    open_ = false;
  }

  bz_stream stream_{};
  bool open_ = false;
};

class ZstdCodec : public FrameCodec {
 public:
  ~ZstdCodec() override { ZSTD_freeDCtx(context_); }
  const char* Name() const override { return "zstd"; }
  bool Starts(const std::uint8_t* at) const override {
    return StartsFrame(at, kZstdMagic);
  }
  Result Begin(std::string* error) override {
    // There is nothing to reset: once a frame is complete, the same context starts on the next one
    // by itself.
    return Made(context_ != nullptr, error);
  }
  Result Step(const std::uint8_t* in, std::size_t in_size, std::size_t* taken,
              std::uint8_t* out, std::size_t out_size, std::size_t* given,
              bool* ended, std::string* error) override {
    ZSTD_inBuffer input{in, in_size, 0};
    ZSTD_outBuffer output{out, out_size, 0};
    std::size_t hint = ZSTD_decompressStream(context_, &output, &input);
    if (ZSTD_isError(hint))
      return Damaged(std::string("zstd: ") + ZSTD_getErrorName(hint), error);
    *taken = input.pos;
    *given = output.pos;
    *ended = hint == 0;
    return Result::kSuccess;
  }

 private:
  ZSTD_DCtx* context_ = ZSTD_createDCtx();
};

class Lz4Codec : public FrameCodec {
 public:
  Lz4Codec() {
    // Null marks the failure for Begin, which turns it into an error.
    if (LZ4F_isError(LZ4F_createDecompressionContext(&context_, LZ4F_VERSION)))
      context_ = nullptr;
  }
  ~Lz4Codec() override { LZ4F_freeDecompressionContext(context_); }
  const char* Name() const override { return "lz4"; }
  bool Starts(const std::uint8_t* at) const override {
    return StartsFrame(at, kLz4Magic);
  }
  Result Begin(std::string* error) override {
    return Made(context_ != nullptr, error);
  }
  Result Step(const std::uint8_t* in, std::size_t in_size, std::size_t* taken,
              std::uint8_t* out, std::size_t out_size, std::size_t* given,
              bool* ended, std::string* error) override {
    *taken = in_size;
    *given = out_size;
    // given and taken work both ways: they go in as the room in out and the bytes in in, and come
    // back as what was written and consumed.
    std::size_t hint =
        LZ4F_decompress(context_, out, given, in, taken, nullptr);
    if (LZ4F_isError(hint))
      return Damaged(std::string("lz4: ") + LZ4F_getErrorName(hint), error);
    *ended = hint == 0;
    return Result::kSuccess;
  }

 private:
  LZ4F_dctx* context_ = nullptr;
};

// Frames one after another, read from the file in blocks.
class FramedDecode {
 public:
  FramedDecode(int fd, std::unique_ptr<FrameCodec> codec)
      : fd_(fd), codec_(std::move(codec)), input_(kInputSize),
        next_(input_.data()) {}

  Result operator()(std::uint8_t* data, std::size_t size, std::size_t* got,
                    std::string* error) {
    *got = 0;
    // Goes on across frames until the buffer is full, so fewer than size bytes come back only at
    // the end of the data or with an error.
    while (*got < size && !ended_) {
      if (!in_frame_) {
        if (Result result = Fill(4, error); result != Result::kSuccess)
          return result;
        // Between frames, fewer than four bytes left or bytes that begin no frame end the data
        // without an error, so whatever follows the last frame is ignored. Setting ended_ makes
        // later calls return no bytes.
        ended_ = avail_ < 4 || !codec_->Starts(next_);
        if (ended_)
          break;
        if (Result result = codec_->Begin(error); result != Result::kSuccess)
          return result;
        in_frame_ = true;
      }
      // At the end of the file this leaves avail_ at 0. Step still runs then, since the codec may
      // hold output that did not fit into the last buffer.
      if (Result result = Fill(1, error); result != Result::kSuccess)
        return result;
      std::size_t taken = 0, given = 0;
      bool frame_ended = false;
      if (Result result = codec_->Step(next_, avail_, &taken, data + *got,
                                       size - *got, &given, &frame_ended,
                                       error);
          result != Result::kSuccess)
        return result;
      next_ += taken;
      avail_ -= taken;
      *got += given;
      in_frame_ = !frame_ended;
      // A frame that needs more than the file has is cut off.
      std::size_t before = avail_;
      // No progress either way means that the codec needs more than is buffered. With 3 bytes
      // there, 4 are asked for; if there are still 3 afterwards, the frame cannot be completed.
      if (in_frame_ && taken == 0 && given == 0) {
        if (Result result = Fill(avail_ + 1, error);
            result != Result::kSuccess)
          return result;
        if (avail_ == before)
          return Damaged(std::string("the ") + codec_->Name() +
                             " stream is cut off",
                         error);
      }
    }
    return Result::kSuccess;
  }

 private:
  // Reads on while fewer than count bytes are there and the file goes on.
  Result Fill(std::size_t count, std::string* error) {
    // More than the buffer holds can never be there at once, and asking for it would keep the loop
    // below reading into no space.
    count = std::min(count, input_.size());
    if (avail_ >= count || file_ended_)
      return Result::kSuccess;
    // The undecoded rest moves to the front, so that the space behind it is free for reading.
    // Source and target may overlap, which memcpy does not allow.
    std::memmove(input_.data(), next_, avail_);
    next_ = input_.data();
    // One read may bring fewer bytes than asked for, as from a pipe, so it is repeated. At the end
    // of the file the result is success with fewer than count bytes, and callers look at avail_ to
    // notice it.
    while (avail_ < count && !file_ended_) {
      std::size_t read = 0;
      if (Result result = ReadLayerFile(fd_, input_.data() + avail_,
                                        input_.size() - avail_, &read, error);
          result != Result::kSuccess)
        return result;
      file_ended_ = read == 0;
      avail_ += read;
    }
    return Result::kSuccess;
  }

  int fd_;
  std::unique_ptr<FrameCodec> codec_;
  // Must be declared before next_, which the constructor points into it: members are initialised
  // in the order of their declaration.
  std::vector<std::uint8_t> input_;
  // The first byte not yet decoded, with avail_ valid bytes from there on. Fill moves it, so a
  // copy of it does not outlast a Fill.
  const std::uint8_t* next_;
  std::size_t avail_ = 0;
  bool file_ended_ = false;
  bool in_frame_ = false;
  bool ended_ = false;
};

// The decoders hold library state that must not be copied. The callable shares ownership instead,
// so its copies continue one and the same position in the data.
template <typename Decode>
LayerDecode Shared(std::shared_ptr<Decode> decode) {
  return [decode](std::uint8_t* data, std::size_t size, std::size_t* got,
                  std::string* error) {
    return (*decode)(data, size, got, error);
  };
}

}  // namespace

Result ReadLayerFile(int fd, void* data, std::size_t size, std::size_t* got,
                     std::string* error) {
  ssize_t count;
  // A read interrupted by a signal before any byte came is no failure and is tried again. At the
  // end of the file the count is 0, which is returned as success and which the decoders take as
  // the end.
  do {
    count = read(fd, data, size);
  } while (count < 0 && errno == EINTR);
  if (count < 0) {
    *error = std::string("cannot read the archive: ") + std::strerror(errno);
    return Result::kDamaged;
  }
  *got = static_cast<std::size_t>(count);
  return Result::kSuccess;
}

int LayerFilter(const unsigned char* magic, std::size_t size) {
  static constexpr unsigned char kBzip2Block[] = {0x31, 0x41, 0x59,
                                                  0x26, 0x53, 0x59};
  static constexpr unsigned char kBzip2End[] = {0x17, 0x72, 0x45,
                                                0x38, 0x50, 0x90};
  if (size >= 2 && magic[0] == 0x1F && magic[1] == 0x8B)
    return ARCHIVE_FILTER_GZIP;
  // The literal is split because 7 is a hex digit: written in one piece, the escape would run on
  // as \xFD7.
  if (size >= 6 && std::memcmp(magic, "\xFD" "7zXZ\0", 6) == 0)
    return ARCHIVE_FILTER_XZ;
  // "BZh" and a digit could also begin a plain text, so the six bytes after them must match too,
  // which is why ten are needed.
  if (size >= 10 && Bzip2Codec().Starts(magic) &&
      (std::memcmp(magic + 4, kBzip2Block, 6) == 0 ||
       std::memcmp(magic + 4, kBzip2End, 6) == 0))
    return ARCHIVE_FILTER_BZIP2;
  // Compares the magic alone, without StartsFrame: zstd and lz4 share the skippable frames, so one
  // at the start would not tell which of them it is.
  if (size >= 4 && Little32(magic) == kZstdMagic)
    return ARCHIVE_FILTER_ZSTD;
  if (size >= 4 && Little32(magic) == kLz4Magic)
    return ARCHIVE_FILTER_LZ4;
  return ARCHIVE_FILTER_NONE;
}

// The filter should be one that LayerFilter found: any value not named here, ARCHIVE_FILTER_NONE
// included, gets the lz4 decoder. threads matters to xz only.
LayerDecode MakeLayerDecode(int filter, int fd, unsigned threads) {
  switch (filter) {
    case ARCHIVE_FILTER_GZIP: {
      auto gzip = std::make_shared<GzipReader>(
          [fd](void* data, std::size_t size, std::size_t* got,
               std::string* error) {
            return ReadLayerFile(fd, data, size, got, error);
          });
      return [gzip](std::uint8_t* data, std::size_t size, std::size_t* got,
                    std::string* error) {
        return gzip->Read(data, size, got, error);
      };
    }
    case ARCHIVE_FILTER_XZ:
      return Shared(std::make_shared<XzDecode>(fd, threads));
    case ARCHIVE_FILTER_BZIP2:
      return Shared(std::make_shared<FramedDecode>(
          fd, std::make_unique<Bzip2Codec>()));
    case ARCHIVE_FILTER_ZSTD:
      return Shared(std::make_shared<FramedDecode>(
          fd, std::make_unique<ZstdCodec>()));
    default:
      return Shared(std::make_shared<FramedDecode>(
          fd, std::make_unique<Lz4Codec>()));
  }
}

// The default matches that of MakeLayerDecode, so a new filter needs a case in both.
const char* LayerName(int filter) {
  switch (filter) {
    case ARCHIVE_FILTER_GZIP: return "gzip";
    case ARCHIVE_FILTER_XZ: return "xz";
    case ARCHIVE_FILTER_BZIP2: return "bzip2";
    case ARCHIVE_FILTER_ZSTD: return "zstd";
    default: return "lz4";
  }
}
