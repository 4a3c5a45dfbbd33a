// The liblzma-backed coders over streams that liblzma's encoder writes
// here: LZMA with and without an end marker, and a branch filter on its
// own, which goes through LZMA2's uncompressed chunks.
#include <gtest/gtest.h>
#include <lzma.h>

#include <random>

#include "archiver/formats/sevenzip/coders/decoders.h"
#include "memory_source.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Sample() {
  Bytes data;
  std::mt19937 random(5);
  // 0xE8 and 0xE9 are the x86 CALL and JMP opcodes, and 0x0F 0x80 starts a conditional jump, so
  // the x86 filter finds plenty to convert.
  const std::uint8_t opcodes[] = {0xE8, 0xE9, 0x0F, 0x80, 0x00, 0x01, 0x90};
  for (int i = 0; i < 200000; ++i)
    data.push_back(i % 3 ? opcodes[random() % 7] : 'a' + i % 26);
  // Random words hold every architecture's branch patterns now and then.
  for (int i = 0; i < 100000; ++i)
    data.push_back(static_cast<std::uint8_t>(random()));
  return data;
}

// Encodes or decodes all of `in` with a raw filter chain in one go. The chain must end with an
// LZMA_VLI_UNKNOWN entry, as liblzma requires.
Bytes RawCode(const lzma_filter* filters, const Bytes& in, bool encode) {
  lzma_stream stream = LZMA_STREAM_INIT;
  EXPECT_EQ(encode ? lzma_raw_encoder(&stream, filters)
                   : lzma_raw_decoder(&stream, filters),
            LZMA_OK);
  // 4 MiB is ample for the sample of 300000 bytes, packed or not.
  Bytes out(1 << 22);
  stream.next_in = in.data();
  stream.avail_in = in.size();
  stream.next_out = out.data();
  stream.avail_out = out.size();
  lzma_ret ret;
  // The loop also stops on an error or a full buffer, but only LZMA_STREAM_END passes the check
  // after it.
  do {
    ret = lzma_code(&stream, LZMA_FINISH);
  } while (ret == LZMA_OK && stream.avail_out > 0);
  EXPECT_EQ(ret, LZMA_STREAM_END);
  // What is still free was never written, so the rest is the output.
  out.resize(out.size() - stream.avail_out);
  lzma_end(&stream);
  return out;
}

sevenzip::CoderRecord Coder(std::uint64_t method, const lzma_filter& filter) {
  sevenzip::CoderRecord coder;
  coder.method = method;
  std::uint32_t size = 0;
  // Branch filters are passed here without options and get a record with empty properties; for the
  // others liblzma gives the size first and then fills the bytes.
  if (filter.options != nullptr) {
    EXPECT_EQ(lzma_properties_size(&size, &filter), LZMA_OK);
    coder.properties.resize(size);
    EXPECT_EQ(lzma_properties_encode(&filter, coder.properties.data()),
              LZMA_OK);
  }
  return coder;
}

// `step` limits the packed bytes handed over per read, while the output is always asked for 64 at
// a time. A decoder that cannot be made and one that fails while reading both show in the one
// result returned.
Result Decode(const sevenzip::CoderRecord& coder, const Bytes& in,
              std::uint64_t size, std::size_t step, Bytes* out) {
  std::unique_ptr<sevenzip::ByteSource> source;
  std::string error;
  Result result = sevenzip::MakeLzmaDecoder(coder, Memory(in, step), size, size,
                                            &source, &error);
  return result == Result::kSuccess ? ReadAll(*source, out, 64) : result;
}

TEST(LzmaSource, LzmaWithAndWithoutEndMarker) {
  Bytes data = Sample();
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 6);
  for (bool end_marker : {true, false}) {
    // LZMA1EXT without its flag writes no end marker.
    lzma_filter filters[] = {
        {end_marker ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &options},
        {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes packed = RawCode(filters, data, true);
    // The properties are encoded as plain LZMA1 in both rounds, so the record does not tell the
    // decoder whether an end marker follows.
    lzma_filter plain = {LZMA_FILTER_LZMA1, &options};
    sevenzip::CoderRecord coder = Coder(sevenzip::kMethodLzma, plain);
    for (std::size_t step : {1, 4096, 1 << 20}) {
      Bytes out;
      ASSERT_EQ(Decode(coder, packed, data.size(), step, &out),
                Result::kSuccess);
      EXPECT_EQ(out, data) << end_marker << " " << step;
    }
    // Without its last third the stream cannot reach the stated size, which must count as damage
    // with or without an end marker.
    Bytes cut(packed.begin(), packed.end() - packed.size() / 3);
    Bytes out;
    EXPECT_EQ(Decode(coder, cut, data.size(), 4096, &out), Result::kDamaged);
  }
}

TEST(LzmaSource, Lzma2HoldsNothingPastItsSize) {
  Bytes data = Sample();
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 1);
  lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options},
                           {LZMA_VLI_UNKNOWN, nullptr}};
  Bytes packed = RawCode(filters, data, true);
  // The last byte of an LZMA2 stream is its end marker, so this copy has all the chunks but no
  // marker.
  Bytes unended(packed.begin(), packed.end() - 1);
  sevenzip::CoderRecord coder =
      Coder(sevenzip::kMethodLzma2, {LZMA_FILTER_LZMA2, &options});
  for (const Bytes* stream : {&packed, &unended}) {
    Bytes out;
    EXPECT_EQ(Decode(coder, *stream, data.size(), 4096, &out),
              Result::kSuccess);
    EXPECT_EQ(out, data);
    // Chunks that say there is more than the coder's size: damage, where
    // it was once cut off unseen.
    EXPECT_EQ(Decode(coder, *stream, data.size() - 1, 4096, &out),
              Result::kDamaged);
  }
}

TEST(LzmaSource, FilterOnItsOwn) {
  Bytes data = Sample();
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 1);
  struct Case {
    std::uint64_t method;
    lzma_vli id;
  } cases[] = {{sevenzip::kMethodX86, LZMA_FILTER_X86},
               {sevenzip::kMethodArm64, LZMA_FILTER_ARM64},
               {sevenzip::kMethodSparc, LZMA_FILTER_SPARC}};
  for (const Case& c : cases) {
    // The filtered bytes: the filter with LZMA2, then LZMA2 undone alone.
    lzma_filter both[] = {{c.id, nullptr},
                          {LZMA_FILTER_LZMA2, &options},
                          {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_filter lzma2[] = {{LZMA_FILTER_LZMA2, &options},
                           {LZMA_VLI_UNKNOWN, nullptr}};
    // liblzma does not allow a branch filter as the last of a chain, so LZMA2 is added behind it
    // and then taken off again, which leaves the filter's bare output.
    Bytes filtered = RawCode(lzma2, RawCode(both, data, true), false);
    ASSERT_EQ(filtered.size(), data.size());
    // If the filter had changed nothing, a decoder that merely copies its input would pass as
    // well.
    ASSERT_NE(filtered, data);
    sevenzip::CoderRecord coder = Coder(c.method, {c.id, nullptr});
    // A step of 1 splits every branch instruction across reads, so the decoder has to hold back
    // bytes until it has a whole one.
    for (std::size_t step : {1, 1000, 1 << 20}) {
      Bytes out;
      ASSERT_EQ(Decode(coder, filtered, data.size(), step, &out),
                Result::kSuccess);
      EXPECT_EQ(out, data) << c.method << " step " << step;
    }
  }
}

}  // namespace
