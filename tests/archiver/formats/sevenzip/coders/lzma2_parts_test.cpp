// LZMA2 cut at its dictionary resets and decoded in parts, over streams
// that liblzma's encoder writes here a piece at a time (each piece from a
// reset, as the writer and other writers cut theirs), and hostile chunk
// sequences made from them.
#include <gtest/gtest.h>
#include <lzma.h>

#include <cstring>
#include <functional>
#include <random>

#include "archiver/formats/sevenzip/coders/decoders.h"
#include "memory_source.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using sevenzip::Lzma2Part;

constexpr std::uint32_t kDictionary = 1 << 16;
constexpr std::size_t kPiece = 1 << 16;
constexpr std::uint64_t kBudget = std::uint64_t{1} << 30;

// Words with runs of random bytes between them, which liblzma stores as
// they are: some pieces start with a stored chunk (0x01), some with an
// LZMA one (0xE0).
Bytes Sample(std::size_t size) {
  static const char* const kWords[] = {"stream ", "chunk ", "reset ",
                                       "part ", "header "};
  std::mt19937 random(7);
  Bytes data;
  while (data.size() < size) {
    if (data.size() / kPiece % 3 == 1) {
      data.push_back(static_cast<std::uint8_t>(random()));
      continue;
    }
    const char* word = kWords[random() % 5];
    data.insert(data.end(), word, word + std::strlen(word));
  }
  data.resize(size);
  return data;
}

struct Stream {
  Bytes bytes;
  std::vector<std::size_t> starts;  // where each piece's chunks begin
};

// Each piece of `data` LZMA2 from a reset, without its end marker, then one
// end marker for all.
Stream Pieces(const Bytes& data) {
  Stream stream;
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 1);
  options.dict_size = kDictionary;
  lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options},
                           {LZMA_VLI_UNKNOWN, nullptr}};
  for (std::size_t at = 0; at < data.size(); at += kPiece) {
    std::size_t size = std::min(kPiece, data.size() - at);
    Bytes out(size + size / 16 + 64);
    std::size_t out_pos = 0;
    EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, data.data() + at, size,
                                     out.data(), &out_pos, out.size()),
              LZMA_OK);
    stream.starts.push_back(stream.bytes.size());
    stream.bytes.insert(stream.bytes.end(), out.begin(),
                        out.begin() + out_pos - 1);
  }
  stream.bytes.push_back(0x00);
  return stream;
}

sevenzip::ReadAt ReadFrom(const Bytes& bytes) {
  return [&bytes](std::uint64_t offset, std::uint8_t* data, std::size_t size) {
    if (offset > bytes.size() || size > bytes.size() - offset)
      return false;
    std::memcpy(data, bytes.data() + offset, size);
    return true;
  };
}

sevenzip::CoderRecord Lzma2Coder() {
  lzma_options_lzma options{};
  options.dict_size = kDictionary;
  lzma_filter filter{LZMA_FILTER_LZMA2, &options};
  sevenzip::CoderRecord coder;
  coder.method = sevenzip::kMethodLzma2;
  coder.properties.resize(1);
  EXPECT_EQ(lzma_properties_encode(&filter, coder.properties.data()), LZMA_OK);
  return coder;
}

std::unique_ptr<sevenzip::ByteSource> InParts(const Bytes& bytes,
                                              std::uint64_t size,
                                              std::uint64_t min_part,
                                              sevenzip::PartBudget& budget) {
  return sevenzip::MakeLzma2PartsDecoder(Lzma2Coder(), ReadFrom(bytes),
                                         bytes.size(), size, min_part, budget);
}

TEST(Lzma2Chunks, CutAtResetsIntoPartsOfTheLeastSize) {
  Bytes data = Sample(20 * kPiece + 1000);
  Stream stream = Pieces(data);
  Bytes unended(stream.bytes.begin(), stream.bytes.end() - 1);
  for (const Bytes* bytes : {&stream.bytes, &unended}) {
    std::vector<Lzma2Part> parts;
    ASSERT_TRUE(sevenzip::CutLzma2Stream(ReadFrom(*bytes), bytes->size(),
                                         data.size(), 3 * kPiece, &parts));
    ASSERT_EQ(parts.size(), 7u);  // six of three pieces, then the rest
    std::uint64_t unpacked = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      EXPECT_EQ(parts[i].packed_offset, stream.starts[3 * i]);
      if (i + 1 < parts.size()) {
        EXPECT_EQ(parts[i].packed_offset + parts[i].packed_size,
                  parts[i + 1].packed_offset);
      }
      EXPECT_EQ(parts[i].unpacked_size,
                i + 1 < parts.size() ? 3 * kPiece : 2 * kPiece + 1000);
      unpacked += parts[i].unpacked_size;
    }
    EXPECT_EQ(unpacked, data.size());
  }
}

TEST(Lzma2Chunks, HostileSequencesAreNotCut) {
  Bytes data = Sample(6 * kPiece);
  const Stream stream = Pieces(data);
  std::size_t second = stream.starts[1];
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    std::int64_t size_change;
  };
  const Case cases[] = {
      {"a size one more than the chunks", [](Bytes&) {}, 1},
      {"a size one less than the chunks", [](Bytes&) {}, -1},
      {"no reset at the start",
       // An LZMA chunk with new properties but the old dictionary, or a
       // stored one without a reset.
       [](Bytes& b) { b[0] = b[0] >= 0xE0 ? 0xC0 | (b[0] & 0x1F) : 0x02; },
       0},
      {"a header cut off",
       [second](Bytes& b) { b.resize(second + 2); }, 0},
      {"data cut off", [second](Bytes& b) { b.resize(second - 10); }, 0},
      {"a control byte that is no chunk",
       [second](Bytes& b) { b[second] = 0x03; }, 0},
      {"the end marker early", [second](Bytes& b) { b[second] = 0x00; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = stream.bytes;
    c.change(bytes);
    std::vector<Lzma2Part> parts(1);
    EXPECT_FALSE(sevenzip::CutLzma2Stream(ReadFrom(bytes), bytes.size(),
                                          data.size() + c.size_change, 1,
                                          &parts));
    EXPECT_TRUE(parts.empty());
  }
}

TEST(Lzma2Parts, SameBytesOnEveryNumberOfThreads) {
  Bytes data = Sample(40 * kPiece + 123);
  Stream stream = Pieces(data);
  for (unsigned threads : {2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    sevenzip::PartBudget budget(threads, kBudget);
    auto source = InParts(stream.bytes, data.size(), 2 * kPiece, budget);
    ASSERT_NE(source, nullptr);
    Bytes out;
    std::string error;
    ASSERT_EQ(ReadAll(*source, &out, 61, &error), Result::kSuccess) << error;
    EXPECT_EQ(out, data);
  }
  sevenzip::PartBudget one(1, kBudget);
  EXPECT_EQ(InParts(stream.bytes, data.size(), 2 * kPiece, one), nullptr);
}

TEST(Lzma2Parts, FoldersShareTheBudget) {
  Bytes data = Sample(8 * kPiece);
  Stream stream = Pieces(data);
  sevenzip::PartBudget budget(3, kBudget);
  auto first = InParts(stream.bytes, data.size(), kPiece, budget);
  ASSERT_NE(first, nullptr);
  // The first took both helpers: the second decodes as one stream.
  EXPECT_EQ(InParts(stream.bytes, data.size(), kPiece, budget), nullptr);
  first.reset();
  EXPECT_NE(InParts(stream.bytes, data.size(), kPiece, budget), nullptr);
  // Parts ahead that the memory cannot hold are not made either.
  sevenzip::PartBudget small(8, 2 * kPiece);
  EXPECT_EQ(InParts(stream.bytes, data.size(), kPiece, small), nullptr);
}

TEST(Lzma2Parts, DamageInAPartFailsAfterTheBytesBeforeIt) {
  Bytes data = Sample(12 * kPiece);
  Stream stream = Pieces(data);
  // Inside the sixth piece's data, past its header.
  stream.bytes[stream.starts[6] + 40] ^= 0x55;
  sevenzip::PartBudget budget(4, kBudget);
  auto source = InParts(stream.bytes, data.size(), 2 * kPiece, budget);
  ASSERT_NE(source, nullptr);
  Bytes out;
  EXPECT_EQ(ReadAll(*source, &out, 64), Result::kDamaged);
  // The parts before the damaged one are whole.
  ASSERT_GE(out.size(), 6 * kPiece);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 6 * kPiece, data.begin()));
}

TEST(Lzma2Parts, ChunksClaimingMoreThanTheirBytesHoldAreNotMade) {
  // Chunks of 2 MiB each from one byte of data: a buffer of 2 MiB per 7
  // packed bytes, far past what LZMA can make of them.
  Bytes bytes;
  for (int i = 0; i < 64; ++i)
    bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x5D, 0x00});
  bytes.push_back(0x00);
  sevenzip::PartBudget budget(4, kBudget);
  EXPECT_EQ(InParts(bytes, std::uint64_t{64} << 21, 1, budget), nullptr);
}

}  // namespace
