#include "archiver/formats/libarchive/stream_check.h"

#include <archive.h>
#include <lz4frame.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "archiver/deflate/gzip_reader.h"

namespace {

constexpr std::size_t kChunk = 256 * 1024;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Reads the next bytes of a layer into data: false when the layers
// outside it cannot be decoded, *got 0 at its end.
using ReadLayer =
    std::function<bool(void* data, std::size_t size, std::size_t* got)>;

Result Damaged(const std::string& what, std::string* error) {
  *error = what;
  return Result::kDamaged;
}

Result Undecodable(std::string* error) {
  return Damaged("the compressed layers around the archive are damaged",
                 error);
}

// A layer's bytes, read ahead in a buffer.
class LayerInput {
 public:
  explicit LayerInput(const ReadLayer& read) : read_(read) {}

  // Makes at least count bytes available where the layer has them: false
  // when the layers outside cannot be decoded.
  bool Fill(std::size_t count) {
    if (avail_ >= count)
      return true;
    std::memmove(buffer_.data(), next_, avail_);
    next_ = buffer_.data();
    std::size_t got = 0;
    if (!read_(buffer_.data() + avail_, buffer_.size() - avail_, &got))
      return false;
    avail_ += got;
    return true;
  }
  const unsigned char* next() const { return next_; }
  std::size_t avail() const { return avail_; }
  void Consume(std::size_t count) {
    next_ += count;
    avail_ -= count;
  }

 private:
  const ReadLayer& read_;
  std::vector<unsigned char> buffer_ = std::vector<unsigned char>(kChunk);
  const unsigned char* next_ = buffer_.data();
  std::size_t avail_ = 0;
};

// An lz4 frame (magic 0x184D2204) or a skippable frame (0x184D2A5x).
bool StartsLz4Frame(const LayerInput& input) {
  if (input.avail() < 4)
    return false;
  const unsigned char* at = input.next();
  bool lz4 = at[0] == 0x04 && at[1] == 0x22;
  bool skippable = (at[0] & 0xF0) == 0x50 && at[1] == 0x2A;
  return (lz4 || skippable) && at[2] == 0x4D && at[3] == 0x18;
}

// One decoding step: consumes what it decoded from input and says whether
// a frame is still open.
using DecodeStep =
    std::function<Result(LayerInput& input, bool* open, std::string* error)>;

// The lz4 frames of a layer, one after another; bytes after the last frame
// that do not begin another (the zeros that pad a block) are ignored, as
// gzip does after its last member.
Result CheckFrames(const ReadLayer& read, const DecodeStep& step,
                   std::string* error) {
  LayerInput input(read);
  bool open = false;
  for (;;) {
    if (!input.Fill(open ? 1 : 4))
      return Undecodable(error);
    if (input.avail() == 0)
      return open ? Damaged("the lz4 stream is cut off", error)
                  : Result::kSuccess;
    if (!open && !StartsLz4Frame(input))
      return Result::kSuccess;
    if (Result result = step(input, &open, error); result != Result::kSuccess)
      return result;
  }
}

// Through the library's own gzip reader, which checks each member's
// trailer as it ends.
Result CheckGzip(const ReadLayer& read, std::string* error) {
  GzipReader reader([&read](void* data, std::size_t size, std::size_t* got,
                            std::string* pull_error) {
    return read(data, size, got) ? Result::kSuccess : Undecodable(pull_error);
  });
  std::vector<std::uint8_t> out(kChunk);
  for (;;) {
    std::size_t got = 0;
    if (Result result = reader.Read(out.data(), out.size(), &got, error);
        result != Result::kSuccess)
      return result;
    if (got == 0)
      return Result::kSuccess;
  }
}

Result CheckLz4(const ReadLayer& read, std::string* error) {
  LZ4F_dctx* context = nullptr;
  if (LZ4F_isError(LZ4F_createDecompressionContext(&context, LZ4F_VERSION)))
    return Result::kInternal;
  std::unique_ptr<LZ4F_dctx, LZ4F_errorCode_t (*)(LZ4F_dctx*)> end(
      context, LZ4F_freeDecompressionContext);
  std::vector<char> out(kChunk);
  auto step = [&](LayerInput& input, bool* open, std::string* error) {
    std::size_t in_size = input.avail(), out_size = out.size();
    std::size_t expected = LZ4F_decompress(context, out.data(), &out_size,
                                           input.next(), &in_size, nullptr);
    if (LZ4F_isError(expected))
      return Damaged(std::string("lz4 check failed: ") +
                         LZ4F_getErrorName(expected),
                     error);
    input.Consume(in_size);
    *open = expected != 0;
    return Result::kSuccess;
  };
  return CheckFrames(read, step, error);
}

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

Result CheckLayer(int filter, const ReadLayer& read, std::string* error) {
  return filter == ARCHIVE_FILTER_GZIP ? CheckGzip(read, error)
                                       : CheckLz4(read, error);
}

// The layer at depth (0: the file itself), read through libarchive's
// filters for the layers outside it.
Result CheckAtDepth(const std::string& path, const std::vector<int>& filters,
                    std::size_t depth, std::string* error) {
  if (depth == 0) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
      *error = "cannot read " + path;
      return Result::kArchiveNotFound;
    }
    return CheckLayer(filters[0], [&](void* data, std::size_t size,
                                      std::size_t* got) {
      *got = std::fread(data, 1, size, file.get());
      return !std::ferror(file.get());
    }, error);
  }
  ArchivePtr outer(archive_read_new());
  if (!outer)
    return Result::kInternal;
  archive_read_support_format_raw(outer.get());
  for (std::size_t i = 0; i < depth; ++i)
    if (archive_read_append_filter(outer.get(), filters[i]) != ARCHIVE_OK)
      return Undecodable(error);
  archive_entry* entry = nullptr;
  if (archive_read_open_filename(outer.get(), path.c_str(), kChunk) !=
          ARCHIVE_OK ||
      archive_read_next_header(outer.get(), &entry) != ARCHIVE_OK)
    return Undecodable(error);
  return CheckLayer(filters[depth], [&](void* data, std::size_t size,
                                        std::size_t* got) {
    la_ssize_t read = archive_read_data(outer.get(), data, size);
    *got = read > 0 ? static_cast<std::size_t>(read) : 0;
    return read >= 0;
  }, error);
}

}  // namespace

Result CheckStreams(const std::string& path, const std::vector<int>& filters,
                    std::size_t first, std::string* error) {
  for (std::size_t depth = first; depth < filters.size(); ++depth) {
    if (filters[depth] != ARCHIVE_FILTER_GZIP &&
        filters[depth] != ARCHIVE_FILTER_LZ4)
      continue;
    if (Result result = CheckAtDepth(path, filters, depth, error);
        result != Result::kSuccess)
      return result;
  }
  return Result::kSuccess;
}
