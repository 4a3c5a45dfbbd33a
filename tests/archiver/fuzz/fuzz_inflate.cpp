// Fuzz target: the Deflate decoders on the input as a raw stream (the
// build's engine and zlib must give the same bytes wherever both reach the
// stream's end; Deflate64's own decoder must end or fail cleanly), and the
// gzip reader on it as a gzip stream with either engine, which must both
// read it or both fail. Their messages may differ: ISA-L takes incomplete
// Huffman codes that zlib refuses, and then the CRC finds the damage.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "archiver/deflate/gzip_reader.h"
#include "archiver/deflate/inflater.h"

namespace {

struct Decoded {
  InflateStatus status = InflateStatus::kMore;
  std::vector<std::uint8_t> data;
};

// Output room is kept small so that matches and stored blocks cross it.
Decoded Inflate(Inflater& inflater, const std::uint8_t* data,
                std::size_t size) {
  Decoded decoded;
  std::vector<std::uint8_t> room(1000);
  for (std::size_t at = 0, idle = 0; idle < 3 && decoded.data.size() < 1 << 24;) {
    const std::uint8_t* in = data + at;
    std::size_t in_left = std::min<std::size_t>(size - at, 4096);
    std::uint8_t* out = room.data();
    std::size_t out_left = room.size();
    decoded.status = inflater.Step(&in, &in_left, &out, &out_left);
    std::size_t taken = static_cast<std::size_t>(in - (data + at));
    at += taken;
    decoded.data.insert(decoded.data.end(), room.data(), out);
    if (decoded.status != InflateStatus::kMore)
      break;
    idle = taken == 0 && out == room.data() ? idle + 1 : 0;
  }
  return decoded;
}

bool ReadsGzip(const std::uint8_t* data, std::size_t size,
               std::unique_ptr<Inflater> inflater) {
  std::size_t at = 0;
  GzipReader reader(
      [&](void* buffer, std::size_t room, std::size_t* got, std::string*) {
        *got = std::min({room, size - at, std::size_t{777}});
        std::copy_n(data + at, *got, static_cast<std::uint8_t*>(buffer));
        at += *got;
        return Result::kSuccess;
      },
      std::move(inflater));
  std::vector<std::uint8_t> block(4096);
  for (std::size_t total = 0; total < 1 << 24;) {
    std::size_t got = 0;
    std::string error;
    if (reader.Read(block.data(), block.size(), &got, &error) !=
        Result::kSuccess)
      return false;
    if (got == 0)
      return true;
    total += got;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::unique_ptr<Inflater> engine = MakeInflater();
  std::unique_ptr<Inflater> zlib = MakeZlibInflater();
  Decoded by_engine = Inflate(*engine, data, size);
  Decoded by_zlib = Inflate(*zlib, data, size);
  if (by_engine.status == InflateStatus::kEnd &&
      by_zlib.status == InflateStatus::kEnd && by_engine.data != by_zlib.data)
    std::abort();
  std::unique_ptr<Inflater> deflate64 = MakeDeflate64Inflater();
  Inflate(*deflate64, data, size);
  if (ReadsGzip(data, size, MakeInflater()) !=
      ReadsGzip(data, size, MakeZlibInflater()))
    std::abort();
  return 0;
}
