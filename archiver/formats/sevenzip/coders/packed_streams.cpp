// The packed streams in the archive file, and the Copy coder over them.
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "archiver/deflate/crc32.h"
#include "archiver/files/fd_io.h"
#include "archiver/formats/sevenzip/coders/byte_source.h"

namespace sevenzip {
namespace {

// Reads one byte range of the archive by absolute offset, keeping its own position, and sums its
// CRC on the way. The descriptor is borrowed: nothing here closes it, so it must stay open while
// the source is read.
class PackSource : public ByteSource {
 public:
  PackSource(int fd,
             std::uint64_t offset,
             std::uint64_t size,
             bool has_crc,
             std::uint32_t crc)
      : fd_(fd), offset_(offset), left_(size), has_crc_(has_crc), crc_(crc) {}

  Result Read(std::uint8_t* data, std::size_t capacity, std::size_t* got,
              std::string* error) override {
    *got = 0;
    // The end is success with no bytes. An empty stream returns here, so its CRC is not compared.
    if (left_ == 0)
      return Result::kSuccess;
    std::size_t want = ReadSize(capacity, left_);
    ssize_t done = PreadFully(fd_, data, want, offset_);
    if (done < 0)
      return Fail(Result::kDamaged, "the archive cannot be read", error);
    // No bytes while some are still owed: the file ends before the stream does.
    if (done == 0)
      return CutOff(error);
    *got = static_cast<std::size_t>(done);
    offset_ += *got;
    left_ -= *got;
    if (!has_crc_)
      return Result::kSuccess;
    // The sum carries over between calls and can be judged only with the last byte: for 10 bytes
    // read as 4, 4 and 2, a mismatch fails the third call, when the first two have already handed
    // out their data.
    running_crc_ = Crc32(running_crc_, data, *got);
    if (left_ == 0 && running_crc_ != crc_)
      return Damaged("a packed stream's CRC does not match", error);
    return Result::kSuccess;
  }

 private:
  int fd_;
  std::uint64_t offset_, left_;
  bool has_crc_;
  std::uint32_t crc_;
  std::uint32_t running_crc_ = 0;
};

// Passes the input straight into the caller's buffer and ends after `size` bytes, even if the
// input has more; an input that ends earlier is an error.
class CopyDecoder : public ByteSource {
 public:
  CopyDecoder(std::unique_ptr<ByteSource> input, std::uint64_t size)
      : input_(std::move(input)), left_(size) {}

  Result Read(std::uint8_t* data, std::size_t capacity, std::size_t* got,
              std::string* error) override {
    *got = 0;
    if (left_ == 0)
      return Result::kSuccess;
    std::size_t want = ReadSize(capacity, left_);
    if (Result result = input_->Read(data, want, got, error);
        result != Result::kSuccess)
      return result;
    if (*got == 0)
      return CutOff(error);
    left_ -= *got;
    return Result::kSuccess;
  }

 private:
  std::unique_ptr<ByteSource> input_;
  std::uint64_t left_;
};

}  // namespace

std::unique_ptr<ByteSource> MakeCopyDecoder(std::unique_ptr<ByteSource> input,
                                           std::uint64_t size) {
  return std::make_unique<CopyDecoder>(std::move(input), size);
}

std::unique_ptr<ByteSource> MakePackSource(int fd,
                                           std::uint64_t offset,
                                           std::uint64_t size,
                                           bool has_crc,
                                           std::uint32_t crc) {
  return std::make_unique<PackSource>(fd, offset, size, has_crc, crc);
}

}  // namespace sevenzip
