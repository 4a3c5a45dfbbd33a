// A Deflate stream decoded in parts against the same stream decoded in one
// piece: the same bytes, sum and result, with parts small enough that the
// cuts fall in every kind of block (text, noise in stored blocks, long
// runs), in pieces handed by a source that gives few bytes at a time, and
// on damaged streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archiver/formats/zip/deflate_parts.h"
#include "archiver/formats/zip/zip_stream_decoder.h"
#include "tests/archiver/deflate/zlib_compress.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Next(std::uint32_t* seed) {
  *seed = *seed * 1103515245 + 12345;
  return *seed >> 8;
}

// Text of a few thousand words, noise, zeros and a short repeated phrase,
// in stretches of random length.
Bytes Mixed(std::size_t size, std::uint32_t seed) {
  std::vector<std::string> words;
  for (int i = 0; i < 2000; ++i) {
    std::string word;
    for (std::uint32_t n = 2 + Next(&seed) % 8; n > 0; --n)
      word += static_cast<char>('a' + Next(&seed) % 26);
    words.push_back(word + " ");
  }
  Bytes data;
  while (data.size() < size) {
    std::size_t stretch = 1000 + Next(&seed) % 200000;
    switch (Next(&seed) % 4) {
      case 0:
        for (std::size_t end = data.size() + stretch; data.size() < end;) {
          const std::string& word = words[Next(&seed) % words.size()];
          data.insert(data.end(), word.begin(), word.end());
        }
        break;
      case 1:
        for (; stretch > 0; --stretch)
          data.push_back(static_cast<std::uint8_t>(Next(&seed)));
        break;
      case 2: data.insert(data.end(), 5 * stretch, 0); break;
      default:
        for (; stretch > 0; stretch -= 1)
          data.push_back(static_cast<std::uint8_t>("abcab"[stretch % 5]));
    }
  }
  data.resize(size);
  return data;
}

std::uint32_t Crc(const Bytes& data) {
  return static_cast<std::uint32_t>(
      crc32(0, data.data(), static_cast<uInt>(data.size())));
}

struct Outcome {
  Result result;
  std::string error;
  Bytes data;
};

// in_piece: the most bytes the source gives per call.
Outcome Decode(const Bytes& packed, std::uint64_t size, std::uint32_t crc,
               std::size_t part, std::size_t in_piece = SIZE_MAX) {
  std::size_t at = 0;
  CompressedSource source = [&](void* buffer, std::size_t room,
                                std::string*) -> std::int64_t {
    std::size_t count = std::min({room, packed.size() - at, in_piece});
    std::copy_n(packed.begin() + static_cast<std::ptrdiff_t>(at), count,
                static_cast<std::uint8_t*>(buffer));
    at += count;
    return static_cast<std::int64_t>(count);
  };
  CompressedReadAt read_at = [&](std::uint64_t offset, void* buffer,
                                 std::size_t room,
                                 std::string*) -> std::int64_t {
    if (offset >= packed.size())
      return 0;
    std::size_t count = std::min({room, packed.size() - offset, in_piece});
    std::memcpy(buffer, packed.data() + offset, count);
    return static_cast<std::int64_t>(count);
  };
  Outcome outcome;
  DataSink sink = [&](std::int64_t offset, const void* data,
                      std::size_t count) {
    EXPECT_EQ(static_cast<std::size_t>(offset), outcome.data.size());
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
    outcome.data.insert(outcome.data.end(), bytes, bytes + count);
    return true;
  };
  outcome.result = part == 0
      ? DecodeStream(8, source, size, crc, sink, &outcome.error)
      : InflateInParts(read_at, packed.size(), size, crc, 4, part, sink,
                       &outcome.error);
  return outcome;
}

TEST(DeflateParts, SameBytesAsOnePieceAtEveryLevelAndPartSize) {
  Bytes data = Mixed(3 << 20, 7);
  for (int level : {1, 6, 9}) {
    Bytes packed = ZlibCompress(data, level);
    for (std::size_t part : {32 << 10, 45'000, 100'003, 1 << 20}) {
      SCOPED_TRACE("level " + std::to_string(level) + ", part " +
                   std::to_string(part));
      Outcome outcome = Decode(packed, data.size(), Crc(data), part);
      EXPECT_EQ(outcome.result, Result::kSuccess) << outcome.error;
      EXPECT_TRUE(outcome.data == data);
    }
  }
}

TEST(DeflateParts, SameBytesFromASourceOfShortReads) {
  Bytes data = Mixed(1 << 20, 3);
  Bytes packed = ZlibCompress(data, 6);
  Outcome outcome = Decode(packed, data.size(), Crc(data), 40'000, 777);
  EXPECT_EQ(outcome.result, Result::kSuccess) << outcome.error;
  EXPECT_TRUE(outcome.data == data);
}

// Damage anywhere gives the result and message of one piece: flipped bits
// before, at and after cuts, the stream cut short, a wrong size or sum.
TEST(DeflateParts, DamageFailsAsInOnePiece) {
  Bytes data = Mixed(1 << 20, 5);
  Bytes packed = ZlibCompress(data, 9);
  ASSERT_GT(packed.size(), 200'000u);  // many parts
  std::uint32_t crc = Crc(data);
  struct Case {
    std::string name;
    Bytes packed;
    std::uint64_t size;
    std::uint32_t crc;
  };
  std::vector<Case> cases = {
      {"wrong size", packed, data.size() + 1, crc},
      {"short size", packed, data.size() - 1, crc},
      {"wrong crc", packed, data.size(), crc ^ 1},
      {"no data", Bytes(), data.size(), crc}};
  for (std::size_t at : {std::size_t{3}, packed.size() / 7, packed.size() / 3,
                         packed.size() / 2 + 5, packed.size() - 9}) {
    for (int bit : {0, 5}) {
      Bytes flipped = packed;
      flipped[at] ^= static_cast<std::uint8_t>(1 << bit);
      cases.push_back({"flip " + std::to_string(at) + ":" +
                           std::to_string(bit),
                       flipped, data.size(), crc});
    }
    cases.push_back({"cut " + std::to_string(at),
                     Bytes(packed.begin(), packed.begin() + at), data.size(),
                     crc});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome one = Decode(c.packed, c.size, c.crc, 0);
    Outcome parts = Decode(c.packed, c.size, c.crc, 32 << 10);
    EXPECT_EQ(parts.result, one.result);
    // A wrong size tells how much was decoded when it was found.
    if (one.result != Result::kSuccess) {
      EXPECT_EQ(parts.error.substr(0, 12), one.error.substr(0, 12));
    }
  }
}

}  // namespace
