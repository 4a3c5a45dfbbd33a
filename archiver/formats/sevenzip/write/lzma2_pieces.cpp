#include "archiver/formats/sevenzip/write/lzma2_pieces.h"

#include <algorithm>
#include <string>

#include "archiver/formats/ordered_work.h"
#include "archiver/formats/sevenzip/write/repeat_census.h"

namespace sevenzip {

namespace {

constexpr std::uint64_t kLeast = 1 << 20;
constexpr std::uint64_t kPieces = 32;
// The survey reads the folder's first 64 MiB, 1 MiB a job (tiny files
// cost their opening more than their bytes).
constexpr std::uint64_t kSample = 64 << 20;
constexpr std::uint64_t kChunk = 1 << 20;
// The survey tells data with long repeats from data without rather than
// measuring what cuts cost: text and code, where it finds 1 in 2,000 of
// the new windows lost or more, lose 5 to 50 times that (2% and more even
// in two pieces); generated or random data, where it finds next to none
// (1 in 30,000), lose under 1% in 32 pieces.
constexpr double kLossGoal = 0.0001;

std::uint64_t Ceil(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// The anchors of the first `sample` bytes of input, into census, and
// those bytes into whole unless it is nullptr; false if a file cannot be
// read.
bool Survey(const FolderInput& input, std::uint64_t sample, unsigned threads,
            RepeatCensus* census, std::vector<std::uint8_t>* whole) {
  std::size_t jobs = static_cast<std::size_t>(Ceil(sample, kChunk));
  std::vector<std::vector<Anchor>> anchors(jobs);
  std::vector<char> read(jobs);
  std::vector<std::vector<std::uint8_t>> buffers(threads + 1);
  auto make = [&](std::size_t job, unsigned worker) {
    std::uint64_t start = job * kChunk;
    std::uint64_t lead = std::min<std::uint64_t>(start, kAnchorLead);
    std::uint64_t end = std::min(sample, start + kChunk);
    std::vector<std::uint8_t>& buffer = buffers[worker];
    buffer.resize(static_cast<std::size_t>(end - start + lead));
    std::string error;
    read[job] = input.Read(start - lead, buffer.size(), buffer.data(), nullptr,
                           &error);
    if (read[job] && whole != nullptr)
      std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(lead), buffer.end(),
                whole->begin() + static_cast<std::ptrdiff_t>(start));
    if (read[job])
      FindAnchors(buffer.data(), buffer.size(), lead,
                  static_cast<std::uint32_t>(start), &anchors[job]);
  };
  OrderedWork work(jobs, threads, 2 * threads + 2, make);
  for (std::size_t job = 0; job < jobs; ++job) {
    work.Take(job);
    if (!read[job])
      return false;
    census->Add(anchors[job]);
    std::vector<Anchor>().swap(anchors[job]);
  }
  return true;
}

}  // namespace

std::vector<std::uint64_t> Lzma2PieceSizes(std::uint64_t size,
                                           std::uint32_t dictionary) {
  std::uint64_t most = std::max(kLeast, std::uint64_t{2} * dictionary);
  std::uint64_t fewest = Ceil(size, most);
  std::uint64_t count =
      std::max({fewest, std::min(kPieces, size / kLeast), std::uint64_t{1}});
  std::vector<std::uint64_t> sizes;
  for (;;) {
    sizes.push_back(std::max(kLeast, Ceil(size, count)));
    if (count <= std::max(fewest, std::uint64_t{1}))
      return sizes;
    count = std::max(Ceil(count, 2), fewest);
  }
}

std::uint64_t Lzma2PieceSize(const FolderInput& input, std::uint32_t dictionary,
                             unsigned threads, std::vector<std::uint8_t>* whole) {
  std::vector<std::uint64_t> sizes = Lzma2PieceSizes(input.size(), dictionary);
  if (sizes.size() == 1)
    return sizes[0];
  std::uint64_t sample = std::min(input.size(), kSample);
  RepeatCensus census(sizes, dictionary, sample);
  bool keep = whole != nullptr && sample == input.size();
  if (keep)
    whole->resize(static_cast<std::size_t>(sample));
  if (!Survey(input, sample, std::max(threads, 1u), &census,
              keep ? whole : nullptr)) {
    if (keep)
      std::vector<std::uint8_t>().swap(*whole);
    return sizes.back();
  }
  for (std::size_t i = 0; i < sizes.size(); ++i)
    if (census.Loss(i) <= kLossGoal)
      return sizes[i];
  return sizes.back();
}

}  // namespace sevenzip
