// Deflate (the library's Inflater) and BZip2 (libbz2) decoders.
#include <bzlib.h>

#include <algorithm>
#include <vector>

#include "archiver/deflate/inflater.h"
#include "archiver/formats/sevenzip/coders/decoders.h"

namespace sevenzip {
namespace {

// The loop of a library's decoder: refill input, decode, stop at the
// size. `Stream` is bz_stream or a type with the same fields.
template <typename Stream>
class InflateLoop : public ByteSource {
 public:
  InflateLoop(std::unique_ptr<ByteSource> input, std::uint64_t size)
      : input_(std::move(input)), left_(size), buffer_(kInputBlock) {}

  Result Read(std::uint8_t* data, std::size_t capacity, std::size_t* got,
              std::string* error) override {
    *got = 0;
    // The libraries count in unsigned int.
    std::size_t want =
        ReadSize(std::min<std::size_t>(capacity, 1u << 30), left_);
    stream_.next_out = reinterpret_cast<decltype(stream_.next_out)>(data);
    stream_.avail_out = static_cast<unsigned>(want);
    while (stream_.avail_out == want && want > 0 && !ended_) {
      if (stream_.avail_in == 0) {
        std::size_t size;
        if (Result result =
                input_->Read(buffer_.data(), buffer_.size(), &size, error);
            result != Result::kSuccess)
          return result;
        if (size == 0)
          return CutOff(error);
        stream_.next_in =
            reinterpret_cast<decltype(stream_.next_in)>(buffer_.data());
        stream_.avail_in = static_cast<unsigned>(size);
      }
      if (Result result = Step(error); result != Result::kSuccess)
        return result;
    }
    *got = want - stream_.avail_out;
    left_ -= *got;
    if (*got == 0 && want > 0)
      return CutOff(error);
    return Result::kSuccess;
  }

 protected:
  // One call of the library; sets ended_ at the stream's end.
  virtual Result Step(std::string* error) = 0;

  Stream stream_{};
  bool ended_ = false;

 private:
  std::unique_ptr<ByteSource> input_;
  std::uint64_t left_;
  std::vector<std::uint8_t> buffer_;
};

// Deflate through the library's one Inflater (ISA-L where it is built).
class DeflateDecoder : public ByteSource {
 public:
  DeflateDecoder(std::unique_ptr<ByteSource> input, std::uint64_t size)
      : input_(std::move(input)), left_(size), buffer_(kInputBlock),
        inflater_(MakeInflater()) {}

  Result Read(std::uint8_t* data, std::size_t capacity, std::size_t* got,
              std::string* error) override {
    std::size_t want = ReadSize(capacity, left_);
    std::uint8_t* out = data;
    std::size_t out_left = want;
    while (out_left == want && want > 0 && !ended_) {
      if (in_left_ == 0 && !input_ended_) {
        if (Result result =
                input_->Read(buffer_.data(), buffer_.size(), &in_left_, error);
            result != Result::kSuccess)
          return result;
        input_ended_ = in_left_ == 0;
        next_in_ = buffer_.data();
      }
      // Once the input has ended, the engine may still hold the last
      // symbols (ISA-L stops when the output is full): one more step.
      InflateStatus status =
          inflater_->Step(&next_in_, &in_left_, &out, &out_left);
      if (status == InflateStatus::kNoMemory)
        return Fail(Result::kInternal, "out of memory", error);
      if (status == InflateStatus::kDamaged)
        return Damaged("the data is damaged", error);
      ended_ = status == InflateStatus::kEnd;
      if (input_ended_ && !ended_ && out_left == want)
        return CutOff(error);
    }
    *got = want - out_left;
    left_ -= *got;
    if (*got == 0 && want > 0)
      return CutOff(error);
    return Result::kSuccess;
  }

 private:
  std::unique_ptr<ByteSource> input_;
  std::uint64_t left_;
  std::vector<std::uint8_t> buffer_;
  const std::uint8_t* next_in_ = nullptr;
  std::size_t in_left_ = 0;
  std::unique_ptr<Inflater> inflater_;
  bool input_ended_ = false;
  bool ended_ = false;
};

// A BZip2 coder may hold several streams one after another.
class Bzip2Decoder : public InflateLoop<bz_stream> {
 public:
  Bzip2Decoder(std::unique_ptr<ByteSource> input, std::uint64_t size)
      : InflateLoop(std::move(input), size) {
    ready_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
  }
  ~Bzip2Decoder() override {
    if (ready_)
      BZ2_bzDecompressEnd(&stream_);
  }

 protected:
  Result Step(std::string* error) override {
    if (!ready_)
      return Fail(Result::kInternal, "out of memory", error);
    int ret = BZ2_bzDecompress(&stream_);
    if (ret == BZ_STREAM_END)
      return Restart();
    if (ret == BZ_MEM_ERROR)
      return Fail(Result::kInternal, "out of memory", error);
    if (ret != BZ_OK)
      return Damaged("the data is damaged", error);
    return Result::kSuccess;
  }

 private:
  // Starts the next stream, keeping the unread input and the output room.
  Result Restart() {
    bz_stream next{};
    next.next_in = stream_.next_in;
    next.avail_in = stream_.avail_in;
    next.next_out = stream_.next_out;
    next.avail_out = stream_.avail_out;
    BZ2_bzDecompressEnd(&stream_);
    stream_ = next;
    ready_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
    return Result::kSuccess;
  }

  bool ready_;
};

}  // namespace

std::unique_ptr<ByteSource> MakeDeflateDecoder(std::unique_ptr<ByteSource> input,
                                              std::uint64_t size) {
  return std::make_unique<DeflateDecoder>(std::move(input), size);
}

std::unique_ptr<ByteSource> MakeBzip2Decoder(std::unique_ptr<ByteSource> input,
                                            std::uint64_t size) {
  return std::make_unique<Bzip2Decoder>(std::move(input), size);
}

}  // namespace sevenzip
