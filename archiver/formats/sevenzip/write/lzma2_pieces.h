// Where an LZMA2 folder is cut into pieces that compress on their own, on
// as many threads: from the data alone, never from the threads, so that
// the archive is the same on any number of them. As many pieces as keep
// 32 threads busy (none under 1 MiB) when the data gains little from a
// long window, fewer where cutting it would cost size: the count halves
// while a survey of its repeats (repeat_census.h) says the cuts lose too
// much. No piece is over twice the dictionary (a larger one gains little),
// and the pieces are as even as their count allows.
#pragma once

#include <cstdint>
#include <vector>

#include "archiver/formats/sevenzip/write/block_input.h"

namespace sevenzip {

// The sizes weighed for a folder of `size` bytes, from the most pieces to
// the fewest.
std::vector<std::uint64_t> Lzma2PieceSizes(std::uint64_t size,
                                           std::uint32_t dictionary);

// The piece size for `input`; the survey runs on `threads` threads (at
// least 1). A folder whose files cannot be read gets the largest pieces.
// Where the survey reads the whole folder (one of up to 64 MiB), its
// bytes go to whole, unless that is nullptr, so that they are not read
// from disk again; whole is left empty otherwise.
std::uint64_t Lzma2PieceSize(const FolderInput& input, std::uint32_t dictionary,
                             unsigned threads,
                             std::vector<std::uint8_t>* whole = nullptr);

}  // namespace sevenzip
