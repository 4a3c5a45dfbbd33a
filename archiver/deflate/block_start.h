// Finding where a Deflate block begins in the middle of a stream, without
// decoding what comes before it: the first place whose bits read as the
// header of a dynamic block (every code complete, as zlib demands) or of a
// stored block (its length and the length's complement, and a sound header
// after its data). A place found may still be a chance match; the decoder
// in parts (part_inflater.h) only trusts one that the part before it ends
// at exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

struct BlockStart {
  static constexpr int kStored = -1;
  // The first whole byte the block's decoder reads.
  std::size_t next_in = 0;
  // Dynamic block: the bits of the byte before next_in that come before
  // the block's first bit; kStored: next_in is a stored block's length.
  int skip = 0;
};

// The first block start whose first bit lies in bytes [from, to) of data;
// the checks may read on to data + size.
std::optional<BlockStart> FindBlockStart(const std::uint8_t* data,
                                         std::size_t size, std::size_t from,
                                         std::size_t to);
