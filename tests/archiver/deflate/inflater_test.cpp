// The build's Deflate engine (ISA-L where built) against zlib's: the same
// bytes from the same streams, fed whole or in small pieces, and the same
// failures on a table of damaged gzip streams; Deflate64's own decoder on
// Deflate streams that mean the same in both formats.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "archiver/deflate/gzip_reader.h"
#include "archiver/deflate/inflater.h"
#include "tests/archiver/deflate/zlib_compress.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Words from a small vocabulary: matches stay far shorter than 258 bytes,
// so a Deflate stream of it means the same read as Deflate64.
Bytes Words(std::size_t size, std::uint32_t seed) {
  static const char* kWords[] = {"alpha ", "beta ", "gamma\n", "delta ",
                                 "epsilon ", "zeta, ", "eta. ", "theta "};
  Bytes data;
  while (data.size() < size) {
    // A linear congruential step modulo 2^32; the same seed gives the same data on every run. The
    // choice is taken from bit 16 up, since the low bits of such a generator repeat after a short
    // period.
    seed = seed * 1103515245 + 12345;
    const char* word = kWords[(seed >> 16) % 8];
    data.insert(data.end(), word, word + std::char_traits<char>::length(word));
  }
  // Cuts the last word so that the size is exact.
  data.resize(size);
  return data;
}

// Bytes with next to nothing for a compressor to match, repeatable by seed.
Bytes Noise(std::size_t size, std::uint32_t seed) {
  Bytes data(size);
  for (std::uint8_t& byte : data) {
    seed = seed * 1103515245 + 12345;
    byte = static_cast<std::uint8_t>(seed >> 16);
  }
  return data;
}

struct Decoded {
  InflateStatus status;
  Bytes data;
  // Length of the Deflate stream alone, without bytes that follow it.
  std::uint64_t stream_size;
};

// Feeds the stream in pieces of piece bytes into output room of room.
Decoded Inflate(Inflater& inflater, const Bytes& stream, std::size_t piece,
                std::size_t room) {
  Decoded decoded{InflateStatus::kMore, {}, 0};
  std::size_t at = 0;
  Bytes out(room);
  // Ends after three steps in a row that neither take input nor give output. A cut stream thus
  // returns kMore instead of looping forever.
  for (int idle = 0; idle < 3;) {
    const std::uint8_t* in = stream.data() + at;
    // Becomes 0 once the stream is used up; the loop goes on, so output still held by the decoder
    // can drain.
    std::size_t in_left = std::min(piece, stream.size() - at);
    std::uint8_t* next = out.data();
    std::size_t out_left = out.size();
    decoded.status = inflater.Step(&in, &in_left, &next, &out_left);
    std::size_t taken = static_cast<std::size_t>(in - (stream.data() + at));
    at += taken;
    // The output buffer is reused from its start, so its bytes are saved before the next step, and
    // before the status is looked at: the last step may deliver data too.
    decoded.data.insert(decoded.data.end(), out.data(), next);
    if (decoded.status != InflateStatus::kMore)
      break;
    idle = taken == 0 && next == out.data() ? idle + 1 : 0;
  }
  decoded.stream_size = inflater.StreamSize();
  return decoded;
}

struct GoodCase {
  const char* name;
  Bytes data;
  int level;
  int strategy;
};

std::vector<GoodCase> GoodCases() {
  // Long runs compress to matches of 258 bytes, the longest that Deflate has.
  Bytes runs(300000, 'a');
  runs.insert(runs.end(), 1000, 'b');
  return {
      {"empty", {}, 6, Z_DEFAULT_STRATEGY},
      {"one byte", {'x'}, 6, Z_DEFAULT_STRATEGY},
      {"words", Words(500000, 1), 6, Z_DEFAULT_STRATEGY},
      {"words, fast", Words(200000, 2), 1, Z_DEFAULT_STRATEGY},
      {"words, fixed codes", Words(100000, 3), 9, Z_FIXED},
      {"literals only", Words(100000, 4), 6, Z_HUFFMAN_ONLY},
      {"stored blocks", Noise(200000, 5), 0, Z_DEFAULT_STRATEGY},
      {"noise", Noise(300000, 6), 6, Z_DEFAULT_STRATEGY},
      {"runs", runs, 6, Z_DEFAULT_STRATEGY},
  };
}

TEST(InflaterTest, EngineAndZlibGiveTheSameBytes) {
  for (const GoodCase& good : GoodCases()) {
    Bytes stream = ZlibCompress(good.data, good.level, good.strategy, -15);
    // Taken before the trailer is added. StreamSize must return this value even when a piece
    // carries the end of the stream and the trailer together, as the largest piece does.
    std::size_t size = stream.size();
    stream.insert(stream.end(), {'T', 'R', 'A', 'I', 'L', 'E', 'R', '!'});
    for (std::size_t piece : {std::size_t{1}, std::size_t{13}, stream.size()}) {
      for (auto make : {MakeInflater, MakeZlibInflater}) {
        SCOPED_TRACE(std::string(good.name) + ", pieces of " +
                     std::to_string(piece));
        std::unique_ptr<Inflater> inflater = make();
        Decoded decoded = Inflate(*inflater, stream, piece, 4096);
        EXPECT_EQ(decoded.status, InflateStatus::kEnd);
        EXPECT_EQ(decoded.data, good.data);
        EXPECT_EQ(decoded.stream_size, size);
      }
    }
  }
}

TEST(InflaterTest, Deflate64ReadsDeflateWithoutTheLongLengthCode) {
  for (const GoodCase& good : GoodCases()) {
    if (std::string(good.name) == "runs")
      continue;  // length 258 is code 285, which Deflate64 reads otherwise
    Bytes stream = ZlibCompress(good.data, good.level, good.strategy, -15);
    std::size_t size = stream.size();
    // A byte after the end, which must not be counted as part of the stream.
    stream.push_back(0xAA);
    for (std::size_t piece : {std::size_t{1}, std::size_t{1000}}) {
      SCOPED_TRACE(std::string(good.name) + ", pieces of " +
                   std::to_string(piece));
      std::unique_ptr<Inflater> inflater = MakeDeflate64Inflater();
      // With 777 bytes of room a match can run past the end of the output, and the decoder has to
      // carry the rest into the next step.
      Decoded decoded = Inflate(*inflater, stream, piece, 777);
      EXPECT_EQ(decoded.status, InflateStatus::kEnd);
      EXPECT_EQ(decoded.data, good.data);
      EXPECT_EQ(decoded.stream_size, size);
    }
  }
}

// Bits put lowest first, as Deflate packs them.
class BitPacker {
 public:
  // Bit i of the value goes to the next free position, and every eighth bit starts a new zero
  // byte. Put(1, 1).Put(2, 2) lays down 1, 0, 1 and so gives the byte 5.
  BitPacker& Put(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i, ++used_) {
      if (used_ % 8 == 0)
        bytes_.push_back(0);
      bytes_.back() |= static_cast<std::uint8_t>((value >> i & 1) << used_ % 8);
    }
    return *this;
  }
  Bytes bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  int used_ = 0;
};

// A final dynamic block's header whose 19 code length codes are all one
// bit long: more codes than one bit can tell apart.
Bytes OverSubscribed() {
  BitPacker packer;
  // Final block, type 2 (dynamic), 257 + 0 literal codes, 1 + 0 distance codes, 4 + 15 = 19 code
  // length codes.
  packer.Put(1, 1).Put(2, 2).Put(0, 5).Put(0, 5).Put(15, 4);
  for (int i = 0; i < 19; ++i)
    packer.Put(1, 3);
  // The zero bits are padding, so that the decoder meets the bad table rather than the end of its
  // input.
  return packer.Put(0, 16).bytes();
}

TEST(InflaterTest, Deflate64RefusesBadStreams) {
  struct Case {
    const char* name;
    Bytes stream;
  };
  // The stored block gives length 5, whose complement is 0xFFFA, but holds 0xEFFA. In the distance
  // case, 0x03 opens a final block with fixed codes, the next seven bits, 0000001, are symbol 257
  // (length 3), and five zero bits are distance 1, with no output yet to copy from.
  const Case cases[] = {
      // A stored block whose length and its complement disagree.
      {"stored length", {0x01, 0x05, 0x00, 0xFA, 0xEF, 'a'}},
      // Block type 3 does not exist.
      {"block type", {0x07}},
      // Fixed codes: a match at distance 1 before any byte.
      {"distance before start", {0x03, 0x02, 0x00}},
      {"over-subscribed", OverSubscribed()},
  };
  for (const Case& bad : cases) {
    SCOPED_TRACE(bad.name);
    std::unique_ptr<Inflater> inflater = MakeDeflate64Inflater();
    // A decoder that merely waited for more input would return kMore and fail here.
    EXPECT_EQ(Inflate(*inflater, bad.stream, 100, 100).status,
              InflateStatus::kDamaged);
  }
}

struct GzipOutcome {
  Result result;
  std::string error;
  Bytes data;
};

// Reads a whole gzip stream through GzipReader, with a source that hands over at most piece bytes
// a call and reports the end as success with 0 bytes. The source holds references to locals, so
// the reader must not outlive this call.
GzipOutcome ReadGzip(const Bytes& stream, std::unique_ptr<Inflater> inflater,
                     std::size_t piece) {
  std::size_t at = 0;
  GzipReader reader(
      [&](void* data, std::size_t size, std::size_t* got, std::string*) {
        *got = std::min({size, piece, stream.size() - at});
        std::copy_n(stream.data() + at, *got, static_cast<std::uint8_t*>(data));
        at += *got;
        return Result::kSuccess;
      },
      std::move(inflater));
  GzipOutcome outcome{Result::kSuccess, "", {}};
  Bytes block(5000);
  for (;;) {
    std::size_t got = 0;
    outcome.result = reader.Read(block.data(), block.size(), &got,
                                 &outcome.error);
    // Success with nothing read is the end of the stream. A failed read returns before its block
    // is added, so data holds only blocks from successful reads.
    if (outcome.result != Result::kSuccess || got == 0)
      return outcome;
    outcome.data.insert(outcome.data.end(), block.data(), block.data() + got);
  }
}

Bytes Flipped(Bytes bytes, std::ptrdiff_t at, std::uint8_t bits = 0x01) {
  // A negative position counts from the end; the sum wraps in unsigned arithmetic to the right
  // index. A gzip member ends with four CRC bytes and four length bytes, so -6 falls in the CRC
  // and -3 in the length.
  bytes[at < 0 ? bytes.size() + at : at] ^= bits;
  return bytes;
}

// keep must not exceed the size, or resize would append zeros instead of cutting.
Bytes Cut(Bytes bytes, std::size_t keep) {
  bytes.resize(keep);
  return bytes;
}

Bytes Joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// A header with every optional field: extra, name, comment, header CRC.
Bytes WithFullHeader(const Bytes& member) {
  // Flags 0x1E announce all four optional fields. The bytes here add up to 10 + 6 + 5 + 3 = 24,
  // which puts the header CRC at offsets 24 and 25; the bad header CRC case flips offset 24.
  Bytes header = {0x1F, 0x8B, 8, 0x1E, 0, 0, 0, 0, 0, 3, 4, 0, 'a', 'b',
                  'c', 'd', 'n', 'a', 'm', 'e', 0, 'h', 'i', 0};
  // The header CRC is the low 16 bits of the CRC-32 over everything before it, low byte first.
  uLong sum = crc32(0, header.data(), static_cast<uInt>(header.size()));
  header.push_back(static_cast<std::uint8_t>(sum));
  header.push_back(static_cast<std::uint8_t>(sum >> 8));
  // Skips the member's own fixed header, which must be the plain 10 bytes without optional fields.
  header.insert(header.end(), member.begin() + 10, member.end());
  return header;
}

TEST(GzipReaderTest, EngineAndZlibFailAlike) {
  Bytes words = Words(300000, 7);
  Bytes gzip = ZlibCompress(words, 6, Z_DEFAULT_STRATEGY, 31);
  Bytes small = ZlibCompress(Words(100, 8), 6, Z_DEFAULT_STRATEGY, 31);
  Bytes block_type_3 = small;
  // Offset 10 is the first Deflate byte after the plain header. Setting bits 1 and 2 gives type 3
  // whatever the type was, and leaves the final-block bit alone.
  block_type_3[10] |= 0x06;  // the first block's type bits
  struct Case {
    std::string name;
    Bytes stream;
    Result expected;
    const char* error;  // nullptr: whatever both engines say alike
  };
  std::vector<Case> cases = {
      {"whole", gzip, Result::kSuccess, ""},
      {"two members", Joined(gzip, small), Result::kSuccess, ""},
      {"padded with zeros", Joined(gzip, Bytes(512)), Result::kSuccess, ""},
      {"full header", WithFullHeader(small), Result::kSuccess, ""},
      {"bad header CRC", Flipped(WithFullHeader(small), 24), Result::kDamaged,
       "gzip check failed: header crc mismatch"},
      {"bad CRC", Flipped(gzip, -6), Result::kDamaged,
       "gzip check failed: incorrect data check"},
      {"bad length", Flipped(gzip, -3), Result::kDamaged,
       "gzip check failed: incorrect length check"},
      {"second member's CRC", Flipped(Joined(gzip, small), -8),
       Result::kDamaged, "gzip check failed: incorrect data check"},
      {"method", Flipped(gzip, 2), Result::kDamaged,
       "gzip check failed: unknown compression method"},
      {"reserved flag", Flipped(gzip, 3, 0x80), Result::kDamaged,
       "gzip check failed: unknown header flags set"},
      {"cut in the header", Cut(gzip, 6), Result::kDamaged,
       "the gzip stream is cut off"},
      {"cut in the data", Cut(gzip, gzip.size() / 2), Result::kDamaged,
       "the gzip stream is cut off"},
      {"cut in the trailer", Cut(gzip, gzip.size() - 3), Result::kDamaged,
       "the gzip stream is cut off"},
      {"block type 3", block_type_3, Result::kDamaged,
       "gzip check failed: invalid compressed data"},
  };
  // Single-bit damage at the start, inside and near the end of the compressed data; size - 12 is
  // still four bytes ahead of the trailer. What a flip breaks depends on where it lands, so only
  // failure, and the same message from both engines, is required.
  for (std::size_t at : {std::size_t{10}, std::size_t{11}, std::size_t{200},
                         gzip.size() / 3, gzip.size() / 2, gzip.size() - 12})
    for (std::uint8_t bits : {0x01, 0x10, 0x80})
      cases.push_back({"bit " + std::to_string(bits) + " at " +
                           std::to_string(at),
                       Flipped(gzip, static_cast<std::ptrdiff_t>(at), bits),
                       Result::kDamaged, nullptr});
  for (const Case& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{4096}}) {
      SCOPED_TRACE(c.name + ", pieces of " + std::to_string(piece));
      GzipOutcome engine = ReadGzip(c.stream, MakeInflater(), piece);
      GzipOutcome zlib = ReadGzip(c.stream, MakeZlibInflater(), piece);
      EXPECT_EQ(engine.result, c.expected) << engine.error;
      EXPECT_EQ(engine.result, zlib.result);
      EXPECT_EQ(engine.error, zlib.error);
      if (c.error != nullptr) {
        EXPECT_EQ(engine.error, c.error);
      }
      // After a failure the data is not compared: the engines need only agree on the result and
      // the message, not on how much came out first.
      if (c.expected == Result::kSuccess) {
        EXPECT_EQ(engine.data, zlib.data);
      }
    }
  }
}

}  // namespace
