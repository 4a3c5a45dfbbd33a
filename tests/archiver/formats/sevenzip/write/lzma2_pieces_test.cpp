#include "archiver/formats/sevenzip/write/lzma2_pieces.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "archiver/formats/sevenzip/write/repeat_census.h"

namespace sevenzip {
namespace {

constexpr std::uint64_t kMiB = 1 << 20;

std::vector<std::uint8_t> RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> data(size);
  for (std::uint8_t& byte : data)
    byte = static_cast<std::uint8_t>(random());
  return data;
}

// A folder of one item whose bytes are in a temporary file, `declared`
// bytes long (more than it holds for a file that cannot be read).
class Folder {
 public:
  explicit Folder(const std::vector<std::uint8_t>& data, std::uint64_t declared = 0)
      : file_(std::tmpfile()),
        input_({{nullptr, fileno(file_), 0, declared ? declared : data.size()}}) {
    std::fwrite(data.data(), 1, data.size(), file_);
    std::fflush(file_);
  }
  ~Folder() { std::fclose(file_); }
  const FolderInput& input() const { return input_; }

 private:
  FILE* file_;
  FolderInput input_;
};

TEST(Lzma2PieceSizes, FromMostPiecesToFewestWithinTheirBounds) {
  struct Case {
    std::uint64_t size;
    std::uint32_t dictionary;
    std::vector<std::uint64_t> sizes;
  };
  const Case cases[] = {
      {kMiB / 2, 8 * kMiB, {kMiB}},  // one piece
      {6 * kMiB, 64 * kMiB, {kMiB, 2 * kMiB, 3 * kMiB, 6 * kMiB}},
      // 32 pieces, halved while none is over twice the dictionary.
      {40 * kMiB, 2 * kMiB, {5 * kMiB / 4, 5 * kMiB / 2, 4 * kMiB}},
      {3 * kMiB, kMiB, {kMiB, 3 * kMiB / 2}},
      // Over 32 pieces of twice the dictionary: that size alone.
      {1024 * kMiB, 8 * kMiB, {16 * kMiB}},
      // Even pieces: 35 MiB + 1 byte in 32, 16, 8, 4 and at last 3, the
      // fewest of at most 16 MiB.
      {35 * kMiB + 1, 8 * kMiB,
       {1'146'881, 2'293'761, 4'587'521, 9'175'041, 12'233'387}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Lzma2PieceSizes(c.size, c.dictionary), c.sizes) << c.size;
}

TEST(Lzma2PieceSize, CutsSmallOnlyWhatRepeatsNothingAcrossTheCuts) {
  std::vector<std::uint8_t> fresh = RandomBytes(6 * kMiB, 1);
  std::vector<std::uint8_t> twice = RandomBytes(3 * kMiB, 2);
  twice.insert(twice.end(), twice.begin(), twice.end());
  struct Case {
    const std::vector<std::uint8_t>* data;
    std::uint32_t dictionary;
    std::uint64_t piece;
  };
  const Case cases[] = {
      {&fresh, 64 * kMiB, kMiB},
      // Every cut severs the repeat of the first half: one piece.
      {&twice, 64 * kMiB, 6 * kMiB},
      // One stream could not reach back 3 MiB either.
      {&twice, kMiB, kMiB},
  };
  for (const Case& c : cases) {
    Folder folder(*c.data);
    for (unsigned threads : {1u, 3u, 8u})
      EXPECT_EQ(Lzma2PieceSize(folder.input(), c.dictionary, threads), c.piece)
          << c.dictionary << " on " << threads;
  }
}

TEST(Lzma2PieceSize, AFolderThatCannotBeReadGetsTheLargestPieces) {
  Folder folder(RandomBytes(kMiB, 3), 6 * kMiB);
  EXPECT_EQ(Lzma2PieceSize(folder.input(), 64 * kMiB, 4), 6 * kMiB);
}

// Anchors found a range at a time, each with the bytes before it as its
// lead, are those of one pass: the survey is the same on any threads.
TEST(FindAnchors, RangesWithTheirLeadFindWhatOnePassFinds) {
  std::vector<std::uint8_t> data = RandomBytes(1 << 18, 4);
  for (std::size_t run = 0; run < 4096; ++run)  // runs a cut may fall in
    data[100'000 + run] = 0x20;
  std::vector<Anchor> whole;
  FindAnchors(data.data(), data.size(), 0, 0, &whole);
  ASSERT_GT(whole.size(), 1000u);
  for (std::size_t cut : {1u, 95u, 96u, 4097u, 100'000u, 102'000u}) {
    std::vector<Anchor> parts;
    FindAnchors(data.data(), cut, 0, 0, &parts);
    std::size_t lead = std::min(cut, kAnchorLead);
    FindAnchors(data.data() + cut - lead, data.size() - cut + lead, lead,
                static_cast<std::uint32_t>(cut), &parts);
    ASSERT_EQ(parts.size(), whole.size()) << cut;
    for (std::size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(parts[i].offset, whole[i].offset) << cut;
      EXPECT_EQ(parts[i].key, whole[i].key) << cut;
    }
  }
}

TEST(FindAnchors, ARunOfOneByteIsOneAnchorAtMost) {
  for (int value = 0; value < 256; ++value) {
    std::vector<std::uint8_t> run(1 << 16, static_cast<std::uint8_t>(value));
    std::vector<Anchor> anchors;
    FindAnchors(run.data(), run.size(), 0, 0, &anchors);
    EXPECT_LE(anchors.size(), 2u) << value;  // the hash settles in 64 bytes
  }
}

TEST(RepeatCensus, LostRepeatsAreThoseBeforeThePieceWithinReach) {
  // Window i is anchor key i + 1 at offset 64 i; the second 16 repeat the
  // first 16 at 1024 bytes' distance.
  std::vector<Anchor> anchors;
  for (std::uint32_t i = 0; i < 32; ++i)
    anchors.push_back({64 * i, i % 16 + 1});
  RepeatCensus census({512, 1024, 2048}, 1024, 2048);
  census.Add(anchors);
  // 16 fresh, 16 repeated (a sixteenth each): 17 in all.
  EXPECT_DOUBLE_EQ(census.Loss(0), 16 / 17.0);  // every repeat crosses
  EXPECT_DOUBLE_EQ(census.Loss(1), 16 / 17.0);
  EXPECT_DOUBLE_EQ(census.Loss(2), 0);           // one piece loses none
  RepeatCensus short_reach({512}, 1000, 2048);
  short_reach.Add(anchors);
  EXPECT_DOUBLE_EQ(short_reach.Loss(0), 0);      // out of reach: fresh
}

}  // namespace
}  // namespace sevenzip
