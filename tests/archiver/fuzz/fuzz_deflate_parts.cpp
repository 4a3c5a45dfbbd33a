// Fuzz target: a Deflate stream decoded in parts against the same stream
// decoded in one piece. The input's first four bytes give the size the
// entry states and the part size, the rest is the stream; parts of a few
// KiB let small inputs have many, so that the search for block starts,
// the marks and the check of each part's start all meet fuzzed bytes.
// Both must give the same result, and the same bytes where they succeed.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archiver/formats/zip/deflate_parts.h"
#include "archiver/formats/zip/zip_stream_decoder.h"

namespace {

struct Outcome {
  Result result;
  std::vector<std::uint8_t> data;
};

Outcome Decode(const std::uint8_t* packed, std::size_t packed_size,
               std::uint64_t size, std::size_t part) {
  Outcome outcome;
  DataSink sink = [&](std::int64_t, const void* data, std::size_t count) {
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
    outcome.data.insert(outcome.data.end(), bytes, bytes + count);
    return true;
  };
  std::string error;
  if (part == 0) {
    std::size_t at = 0;
    CompressedSource source = [&](void* buffer, std::size_t room,
                                  std::string*) -> std::int64_t {
      std::size_t count = std::min(room, packed_size - at);
      std::memcpy(buffer, packed + at, count);
      at += count;
      return static_cast<std::int64_t>(count);
    };
    outcome.result = DecodeStream(8, source, size, std::nullopt, sink, &error);
  } else {
    CompressedReadAt read_at = [&](std::uint64_t offset, void* buffer,
                                   std::size_t room,
                                   std::string*) -> std::int64_t {
      if (offset >= packed_size)
        return 0;
      std::size_t count = std::min<std::size_t>(room, packed_size - offset);
      std::memcpy(buffer, packed + offset, count);
      return static_cast<std::int64_t>(count);
    };
    outcome.result = InflateInParts(read_at, packed_size, size, std::nullopt,
                                    3, part, sink, &error);
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 4)
    return 0;
  std::uint64_t stated = (data[0] | data[1] << 8 | data[2] << 16) & 0xffffff;
  std::size_t part = 1024 + std::size_t{data[3]} * 64;
  Outcome one = Decode(data + 4, size - 4, stated, 0);
  Outcome parts = Decode(data + 4, size - 4, stated, part);
  if (one.result != parts.result ||
      (one.result == Result::kSuccess && one.data != parts.data))
    std::abort();
  return 0;
}
