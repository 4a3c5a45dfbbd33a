/*
 * Decodes raw Deflate with zlib behind the Inflater interface. The constructor sets up one
 * z_stream, which Step feeds with the caller's buffers and Reset rewinds for the next stream.
 * ready_ records whether the setup worked: without it Step returns kNoMemory and zlib is not
 * called again.
 */
#include <zlib.h>

#include <algorithm>

#include "archiver/deflate/inflater.h"

namespace {

// zlib counts in unsigned int.
constexpr std::size_t kMaxStep = 1u << 30;

class ZlibInflater : public Inflater {
 public:
  // Negative window bits tell zlib to expect raw Deflate, with no zlib or gzip header or checksum
  // around it.
  ZlibInflater() { ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
  ~ZlibInflater() override {
    if (ready_)
      inflateEnd(&stream_);
  }

  InflateStatus Step(const std::uint8_t** in, std::size_t* in_left,
                     std::uint8_t** out, std::size_t* out_left) override {
    if (!ready_)
      return InflateStatus::kNoMemory;
    stream_.next_in = const_cast<Bytef*>(*in);
    stream_.avail_in = static_cast<uInt>(std::min(*in_left, kMaxStep));
    stream_.next_out = *out;
    stream_.avail_out = static_cast<uInt>(std::min(*out_left, kMaxStep));
    uInt given_in = stream_.avail_in, given_out = stream_.avail_out;
    int status = inflate(&stream_, Z_NO_FLUSH);
    *in += given_in - stream_.avail_in;
    *in_left -= given_in - stream_.avail_in;
    *out += given_out - stream_.avail_out;
    *out_left -= given_out - stream_.avail_out;
    switch (status) {
      // Z_BUF_ERROR only means that no progress was possible with these buffers; the stream can go
      // on once there is more input or room.
      case Z_OK: case Z_BUF_ERROR: return InflateStatus::kMore;
      case Z_STREAM_END: return InflateStatus::kEnd;
      case Z_MEM_ERROR: return InflateStatus::kNoMemory;
      default: return InflateStatus::kDamaged;
    }
  }

  void Reset() override {
    if (ready_)
      inflateReset(&stream_);
  }

  std::uint64_t StreamSize() const override { return stream_.total_in; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace

std::unique_ptr<Inflater> MakeZlibInflater() {
  return std::make_unique<ZlibInflater>();
}
