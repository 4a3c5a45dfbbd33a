#include "archiver/formats/sevenzip/write/repeat_census.h"

#include <array>
#include <bit>

namespace sevenzip {

namespace {

// Apart from this, a qualifying position is no anchor: a run of one byte,
// or a pattern this short, gives one anchor, not one per period.
constexpr std::size_t kSpacing = 32;
constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15;

constexpr std::array<std::uint64_t, 256> GearTable() {
  std::array<std::uint64_t, 256> table{};
  std::uint64_t state = 0;
  for (std::uint64_t& value : table) {  // splitmix64
    state += kGolden;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    value = z ^ (z >> 31);
  }
  return table;
}

std::uint32_t KeyOf(std::uint64_t hash) {
  auto key = static_cast<std::uint32_t>((hash * kGolden) >> 32);
  return key != 0 ? key : 1;
}

}  // namespace

void FindAnchors(const std::uint8_t* data, std::size_t size, std::size_t lead,
                 std::uint32_t offset, std::vector<Anchor>* anchors) {
  static constexpr std::array<std::uint64_t, 256> kGear = GearTable();
  std::uint64_t hash = 0;
  std::size_t last = 0;  // the last position that qualified, plus one
  for (std::size_t i = 0; i < size; ++i) {
    // Each byte's bits move up one place a byte: the top bits hold the
    // last 64 bytes.
    hash = (hash << 1) + kGear[data[i]];
    if (hash >> 58 != 0)
      continue;
    bool spaced = last == 0 || i + 1 - last > kSpacing;
    last = i + 1;
    if (spaced && i >= lead)
      anchors->push_back(
          {offset + static_cast<std::uint32_t>(i - lead), KeyOf(hash)});
  }
}

RepeatCensus::RepeatCensus(std::vector<std::uint64_t> pieces,
                           std::uint64_t reach, std::uint64_t bytes)
    : pieces_(std::move(pieces)),
      reach_(reach),
      // More than kSpacing apart: never full, and under a third full for
      // most data (an anchor in about 100 bytes).
      table_(std::bit_ceil(bytes / (kSpacing + 1) + 2)),
      lost_(pieces_.size()) {}

void RepeatCensus::Add(const std::vector<Anchor>& anchors) {
  const std::size_t mask = table_.size() - 1;
  for (const Anchor& anchor : anchors) {
    std::size_t slot = anchor.key & mask;
    while (table_[slot] != 0 && table_[slot] >> 32 != anchor.key)
      slot = (slot + 1) & mask;
    std::uint64_t seen = table_[slot];
    table_[slot] = std::uint64_t{anchor.key} << 32 | anchor.offset;
    auto before = static_cast<std::uint32_t>(seen);
    if (seen == 0 || anchor.offset - before > reach_) {
      ++fresh_;
      continue;
    }
    ++repeated_;
    for (std::size_t p = 0; p < pieces_.size(); ++p)
      if (before < anchor.offset / pieces_[p] * pieces_[p])
        ++lost_[p];
  }
}

double RepeatCensus::Loss(std::size_t index) const {
  double fresh = static_cast<double>(fresh_) + repeated_ / 16.0;
  return fresh == 0 ? 0 : static_cast<double>(lost_[index]) / fresh;
}

}  // namespace sevenzip
