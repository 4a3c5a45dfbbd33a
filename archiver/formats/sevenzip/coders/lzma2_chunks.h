// Where an LZMA2 stream can be cut. The stream is a run of chunks whose
// headers give their sizes; a chunk that resets the dictionary (control
// byte 0x01, or 0xE0 to 0xFF) starts a part that decodes without anything
// before it. The headers are walked without decoding, reading a few bytes
// at each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace sevenzip {

// Reads exactly `size` bytes at `offset` of a packed stream; false when it
// cannot.
using ReadAt =
    std::function<bool(std::uint64_t offset, std::uint8_t* data,
                       std::size_t size)>;

// A run of chunks from a dictionary reset to the next part, or to the end
// marker (which is not in it).
struct Lzma2Part {
  std::uint64_t packed_offset = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t unpacked_size = 0;
};

// Cuts the stream of `packed_size` bytes at dictionary resets into parts
// of at least `min_part` unpacked bytes (the last may be smaller). False,
// with nothing kept, unless the stream starts with a reset, every header
// is whole and valid, and its chunks make exactly `unpack_size` bytes
// before the end marker or the end of the packed stream: such a stream is
// left to the decoder to judge, as one.
bool CutLzma2Stream(const ReadAt& read, std::uint64_t packed_size,
                    std::uint64_t unpack_size, std::uint64_t min_part,
                    std::vector<Lzma2Part>* parts);

}  // namespace sevenzip
