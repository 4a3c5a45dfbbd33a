#include "archiver/formats/libarchive/stream_check.h"

#include <archive.h>
#include <lz4frame.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kChunk = 256 * 1024;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

Result Damaged(const std::string& what, std::string* error) {
  *error = what;
  return Result::kDamaged;
}

bool StartsMember(const Bytef* next, uInt avail) {
  return avail >= 2 && next[0] == 0x1F && next[1] == 0x8B;
}

// Moves what is left of the input to the front and reads more behind it.
void Refill(std::FILE* file, std::vector<Bytef>& in, z_stream& stream) {
  std::memmove(in.data(), stream.next_in, stream.avail_in);
  stream.next_in = in.data();
  stream.avail_in += static_cast<uInt>(
      std::fread(in.data() + stream.avail_in, 1, in.size() - stream.avail_in,
                 file));
}

// Every member of the file; bytes after the last member that do not begin
// another are ignored, as gzip itself does.
Result CheckGzip(std::FILE* file, std::string* error) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
    return Result::kInternal;
  std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, inflateEnd);
  std::vector<Bytef> in(kChunk), out(kChunk);
  stream.next_in = in.data();
  bool member_open = false;
  for (;;) {
    if (stream.avail_in < (member_open ? 1u : 2u)) {
      Refill(file, in, stream);
      if (stream.avail_in == 0)
        return member_open ? Damaged("the gzip stream is cut off", error)
                           : Result::kSuccess;
    }
    if (!member_open && !StartsMember(stream.next_in, stream.avail_in))
      return Result::kSuccess;
    member_open = true;
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int status = inflate(&stream, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      member_open = false;
      inflateReset(&stream);
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      return Damaged("gzip check failed: " +
                         std::string(stream.msg ? stream.msg : "bad data"),
                     error);
    }
  }
}

Result CheckLz4(std::FILE* file, std::string* error) {
  LZ4F_dctx* context = nullptr;
  if (LZ4F_isError(LZ4F_createDecompressionContext(&context, LZ4F_VERSION)))
    return Result::kInternal;
  std::unique_ptr<LZ4F_dctx, LZ4F_errorCode_t (*)(LZ4F_dctx*)> end(
      context, LZ4F_freeDecompressionContext);
  std::vector<char> in(kChunk), out(kChunk);
  std::size_t expected = 1;
  while (std::size_t read = std::fread(in.data(), 1, kChunk, file)) {
    for (std::size_t used = 0; used < read;) {
      std::size_t in_size = read - used, out_size = out.size();
      expected = LZ4F_decompress(context, out.data(), &out_size,
                                 in.data() + used, &in_size, nullptr);
      if (LZ4F_isError(expected))
        return Damaged(std::string("lz4 check failed: ") +
                           LZ4F_getErrorName(expected),
                       error);
      used += in_size;
    }
  }
  return expected == 0 ? Result::kSuccess
                       : Damaged("the lz4 stream is cut off", error);
}

}  // namespace

Result CheckStream(const std::string& path, int filter, std::string* error) {
  if (filter != ARCHIVE_FILTER_GZIP && filter != ARCHIVE_FILTER_LZ4)
    return Result::kSuccess;
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    *error = "cannot read " + path;
    return Result::kArchiveNotFound;
  }
  return filter == ARCHIVE_FILTER_GZIP ? CheckGzip(file.get(), error)
                                       : CheckLz4(file.get(), error);
}
