/*
 * Checks how MapWriteSettings turns a list of name and value parameters into the settings for
 * writing an archive. Most tests run a table: each row is mapped into fresh WriteSettings, and the
 * result code and the fields it should set are compared. The accepted rows cover levels, coders,
 * solid limits and bindings between coders, and the refused ones tell wrong usage from what is
 * unsupported. The settings object is input as well as output, since a password placed in it
 * beforehand decides whether header encryption is accepted.
 */
#include "archiver/formats/sevenzip/write/write_settings.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include "tests/archiver/formats/method_params.h"

namespace sevenzip {
namespace {

TEST(MapWriteSettings, LevelsCodersAndTheirParameters) {
  struct Case {
    std::vector<MethodParam> params;
    CoderKind kind;
    std::uint32_t dictionary;
    int fast_bytes;
    int match_finder;
  };
  // The first row gives no parameters and so fixes the defaults. A plain number for d is a power
  // of two, so d=24 is 16 MiB, while d=512k is a size. What a coder states wins over the level
  // wherever x stands: with d=512k and a later x=7, the dictionary stays at 512 KiB and only the
  // 64 fast bytes come from the level.
  const Case cases[] = {
      {{}, CoderKind::kLzma2, 8 << 20, 32, LZMA_MF_BT4},
      {Params({{"x", "1"}}), CoderKind::kLzma2, 1 << 20, 128, LZMA_MF_HC4},
      {Params({{"x", "9"}, {"0", "LZMA"}}), CoderKind::kLzma, 64 << 20, 64,
       LZMA_MF_BT4},
      {Params({{"0", "LZMA:d=24:fb=64:mf=hc3"}}), CoderKind::kLzma, 16 << 20,
       64, LZMA_MF_HC3},
      {Params({{"0", "LZMA2:d=512k"}, {"x", "7"}}), CoderKind::kLzma2,
       512 << 10, 64, LZMA_MF_BT4},
      {Params({{"x", "0"}}), CoderKind::kCopy, 1 << 20, 128, LZMA_MF_HC4},
      // The match finders that liblzma lacks take its nearest, bt4.
      {Params({{"0", "LZMA:mf=bt4b"}}), CoderKind::kLzma, 8 << 20, 32,
       LZMA_MF_BT4},
      {Params({{"0", "LZMA2:mf=PAT2R"}, {"x", "1"}}), CoderKind::kLzma2,
       1 << 20, 128, LZMA_MF_BT4},
      {Params({{"0", "LZMA:mf=pat2"}}), CoderKind::kLzma, 8 << 20, 32,
       LZMA_MF_BT4},
      {Params({{"0", "LZMA:mf=pat2h"}}), CoderKind::kLzma, 8 << 20, 32,
       LZMA_MF_BT4},
      {Params({{"0", "LZMA:mf=pat3h"}}), CoderKind::kLzma, 8 << 20, 32,
       LZMA_MF_BT4},
      {Params({{"0", "LZMA:mf=pat4h"}}), CoderKind::kLzma, 8 << 20, 32,
       LZMA_MF_BT4},
  };
  for (const Case& c : cases) {
    WriteSettings settings;
    std::string error;
    ASSERT_EQ(MapWriteSettings(c.params, &settings, &error), Result::kSuccess)
        << error;
    // Stops the test here if the count is wrong, because the checks below index the first coder.
    ASSERT_EQ(settings.coders.size(), 1u);
    EXPECT_EQ(settings.coders[0].kind, c.kind);
    // Copy has no dictionary or match finder to set, so the last three values of its row are not
    // compared.
    if (c.kind != CoderKind::kCopy) {
      EXPECT_EQ(settings.coders[0].dictionary, c.dictionary);
      EXPECT_EQ(settings.coders[0].fast_bytes, c.fast_bytes);
      EXPECT_EQ(settings.coders[0].match_finder, c.match_finder);
    }
  }
}

TEST(MapWriteSettings, SolidLimitsCombine) {
  // The limits are solid, per extension, files and bytes. A part left out of the value keeps its
  // default: "10f" sets the file count and leaves the block size of level 5, the level used when x
  // is absent. A limit by itself also means solid, with no "on" needed. The 4 GiB of "4g" doesn't
  // fit in 32 bits, hence the 64-bit constants.
  const std::pair<const char*, SolidLimits> cases[] = {
      {"on", {true, false, 0, LevelBlockBytes(5)}},
      {"off", {false, false, 0, 0}},
      {"e", {true, true, 0, LevelBlockBytes(5)}},
      {"e100f64m", {true, true, 100, 64ull << 20}},
      {"10f", {true, false, 10, LevelBlockBytes(5)}},
      {"4g", {true, false, 0, 4ull << 30}},
      {"512b", {true, false, 0, 512}},
  };
  for (const auto& [value, limits] : cases) {
    WriteSettings settings;
    std::string error;
    ASSERT_EQ(MapWriteSettings(Params({{"s", value}}), &settings, &error),
              Result::kSuccess) << value << ": " << error;
    EXPECT_EQ(settings.solid.solid, limits.solid) << value;
    EXPECT_EQ(settings.solid.per_extension, limits.per_extension) << value;
    EXPECT_EQ(settings.solid.files, limits.files) << value;
    EXPECT_EQ(settings.solid.bytes, limits.bytes) << value;
  }
}

TEST(MapWriteSettings, ChainsAndBcj2AsTheUsageTextWritesThem) {
  WriteSettings chain;
  std::string error;
  // The binding "0:1" sends the output of coder 0, the filter, into coder 1, the LZMA that
  // compresses it.
  ASSERT_EQ(MapWriteSettings(Params({{"0", "BCJ"}, {"1", "LZMA:d=24"},
                                     {"b", "0:1"}}),
                             &chain, &error),
            Result::kSuccess) << error;
  ASSERT_EQ(chain.coders.size(), 2u);
  EXPECT_EQ(chain.coders[0].filter, LZMA_FILTER_X86);
  WriteSettings bcj2;
  // BCJ2 has several outputs, and the s in a binding picks one: "0s1:2" joins output 1 of coder 0
  // to coder 2. The name b comes three times, and each one must add a binding and not replace the
  // one before.
  ASSERT_EQ(MapWriteSettings(
                Params({{"0", "BCJ2"}, {"1", "LZMA:d=25"}, {"2", "LZMA:d=19"},
                        {"3", "LZMA:d=19"}, {"b", "0:1"}, {"b", "0s1:2"},
                        {"b", "0s2:3"}}),
                &bcj2, &error),
            Result::kSuccess) << error;
  ASSERT_EQ(bcj2.bindings.size(), 3u);
  // Bindings keep the order they were given in, so the last is "0s2:3".
  EXPECT_EQ(bcj2.bindings[2].out_stream, 2);
  EXPECT_EQ(bcj2.bindings[2].to, 3);
  // Coder 3 was given d=19, which is 2^19 bytes or 512 KiB; the d=25 of coder 1 must not spread to
  // it.
  EXPECT_EQ(bcj2.coders[3].dictionary, 1u << 19);
}

TEST(MapWriteSettings, RefusalsNameTheParameter) {
  // kUsage is for values that are malformed or out of range, such as "4x" or lc=4 with lp=1, whose
  // sum of 5 is over the 4 that liblzma allows. kUnsupported is for parameters that are understood
  // but that this writer doesn't carry out, such as Deflate64 or a filter with no compressor after
  // it.
  const std::pair<std::vector<MethodParam>, Result> cases[] = {
      {Params({{"0", "LZMA:mf=xx"}}), Result::kUsage},
      {Params({{"0", "LZMA:d=2g"}}), Result::kUsage},
      {Params({{"0", "LZMA:lc=4:lp=1"}}), Result::kUsage},
      {Params({{"0", "LZMA:tm=on"}}), Result::kUnsupported},
      {Params({{"0", "Deflate:fb=64"}}), Result::kUnsupported},
      {Params({{"0", "PPMd:mem=64m:o=16"}}), Result::kUnsupported},
      {Params({{"0", "PPMd"}, {"s", "off"}}), Result::kUnsupported},
      {Params({{"0", "Deflate64"}}), Result::kUnsupported},
      {Params({{"0", "Rar"}}), Result::kUsage},
      {Params({{"0", "BCJ"}}), Result::kUnsupported},
      {Params({{"0", "BCJ"}, {"1", "BZip2"}}), Result::kUnsupported},
      {Params({{"0", "LZMA"}, {"1", "BCJ"}}), Result::kUnsupported},
      {Params({{"1", "LZMA"}}), Result::kUsage},
      {Params({{"0", "BCJ"}, {"1", "LZMA"}, {"b", "1:0"}}), Result::kUnsupported},
      {Params({{"0", "BCJ2"}, {"1", "LZMA"}, {"b", "0s4:1"}}),
       Result::kUnsupported},
      {Params({{"b", "x:1"}}), Result::kUsage},
      {Params({{"he", "on"}}), Result::kUsage},
      {Params({{"hcf", "off"}}), Result::kUnsupported},
      {Params({{"s", "4x"}}), Result::kUsage},
      {Params({{"f", "maybe"}}), Result::kUsage},
      {Params({{"mt", "many"}}), Result::kUsage},
      {Params({{"yx", "9"}}), Result::kUnsupported},
  };
  for (const auto& [params, result] : cases) {
    WriteSettings settings;
    std::string error;
    EXPECT_EQ(MapWriteSettings(params, &settings, &error), result)
        << params.back().token << ": " << error;
    // Whichever code is returned, the caller must get a text to show.
    EXPECT_FALSE(error.empty());
  }
}

TEST(MapWriteSettings, HeaderEncryptionNeedsAPassword) {
  WriteSettings settings;
  // Has to be set before the call, since the parameters themselves carry no password; without it
  // the same "he=on" is refused as wrong usage.
  settings.password = "secret";
  std::string error;
  EXPECT_EQ(MapWriteSettings(Params({{"he", "on"}}), &settings, &error),
            Result::kSuccess) << error;
  EXPECT_EQ(settings.encrypt_header, true);
  // Mapping fills in the settings around the password and must leave it as it was.
  EXPECT_EQ(settings.password, "secret");
  // Off needs none; unset leaves it to the old archive.
  WriteSettings plain;
  // Here the value is set and false, which is different from the unset state checked below.
  EXPECT_EQ(MapWriteSettings(Params({{"he", "off"}}), &plain, &error),
            Result::kSuccess) << error;
  EXPECT_EQ(plain.encrypt_header, false);
  EXPECT_EQ(MapWriteSettings(Params({{"x", "5"}}), &plain, &error),
            Result::kSuccess) << error;
  // The same object held false from the call before, so this also shows that mapping clears an
  // earlier choice when the parameters don't mention it.
  EXPECT_FALSE(plain.encrypt_header.has_value());
}

}  // namespace
}  // namespace sevenzip
