// How much of a folder's data repeats what came before it, and how much of
// that pieces of given sizes would lose by each starting from an empty
// dictionary: a cheap stand-in for compressing the data whole and in
// pieces. Anchors, set by the content alone, name 64-byte windows: where a
// rolling hash of the last 64 bytes has its top six bits clear (about one
// position in 64), unless one did within the 32 bytes before. An anchor
// whose window occurred before, within the dictionary's reach, is a
// repeat; a piece loses it when that occurrence lies before the piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sevenzip {

struct Anchor {
  std::uint32_t offset;  // in the folder
  std::uint32_t key;     // its window's hash, never 0
};

// Bytes before a range that decide its anchors as they would be decided in
// one pass over everything before it.
constexpr std::size_t kAnchorLead = 96;

// Appends the anchors of data[lead, size), where data[lead] is at `offset`
// in the folder and data[0, lead) are the bytes before it: kAnchorLead of
// them, or all from the folder's start.
void FindAnchors(const std::uint8_t* data, std::size_t size, std::size_t lead,
                 std::uint32_t offset, std::vector<Anchor>* anchors);

class RepeatCensus {
 public:
  // pieces: the piece sizes to weigh; reach: how far back one stream sees
  // (its dictionary); bytes: how much data the anchors come from.
  RepeatCensus(std::vector<std::uint64_t> pieces, std::uint64_t reach,
               std::uint64_t bytes);

  // The next anchors, in the order of the data.
  void Add(const std::vector<Anchor>& anchors);

  // The repeats lost by pieces of pieces[index], as a share of the new
  // content: the anchors not repeated, and a sixteenth for each repeated
  // one (what a match costs beside fresh data).
  double Loss(std::size_t index) const;

 private:
  std::vector<std::uint64_t> pieces_;
  std::uint64_t reach_;
  std::vector<std::uint64_t> table_;  // key << 32 | last offset; 0: free
  std::vector<std::uint64_t> lost_;   // per piece size
  std::uint64_t fresh_ = 0;
  std::uint64_t repeated_ = 0;
};

}  // namespace sevenzip
