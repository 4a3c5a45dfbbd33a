// zlib's encoder as the Deflate tests use it: data compressed whole.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

// window_bits: -15 raw, 31 gzip.
inline std::vector<std::uint8_t> ZlibCompress(
    const std::vector<std::uint8_t>& data, int level,
    int strategy = Z_DEFAULT_STRATEGY, int window_bits = -15) {
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, window_bits, 8, strategy);
  std::vector<std::uint8_t> out(deflateBound(&stream, data.size()) + 64);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}
