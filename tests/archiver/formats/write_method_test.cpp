/*
 * Runs tables of method parameters through MapZipMethod and compares the compression, level and
 * thread count it fills in. Refused parameters are checked by their result code and by the token
 * their message must contain.
 */
#include "archiver/formats/write_method.h"

#include <gtest/gtest.h>

#include "tests/archiver/formats/method_params.h"

namespace {

TEST(MapZipMethod, LevelsAndMethods) {
  struct Case {
    std::vector<MethodParam> params;
    ZipCompression compression;
    int level;
  };
  // Level and method are set apart from each other: "copy" alone stores but leaves the level at 5,
  // while "x" of 0 gives both kStore and level 0.
  const Case cases[] = {
      {{}, ZipCompression::kDeflate, 5},
      {Params({{"x", "0"}}), ZipCompression::kStore, 0},
      {Params({{"x", "9"}, {"m", "BZip2"}}), ZipCompression::kBzip2, 9},
      {Params({{"m", "copy"}}), ZipCompression::kStore, 5},
      {Params({{"x", "0"}, {"m", "Copy"}}), ZipCompression::kStore, 0},
      {Params({{"mt", "4"}}), ZipCompression::kDeflate, 5},
  };
  for (const Case& c : cases) {
    ZipMethod method;
    std::string error;
    ASSERT_EQ(MapZipMethod(c.params, &method, &error), Result::kSuccess) << error;
    EXPECT_EQ(method.compression, c.compression);
    EXPECT_EQ(method.level, c.level);
  }
}

TEST(MapZipMethod, Threads) {
  // Zero threads is what a missing, "on" or empty "mt" gives, and "off" means one. The last of
  // repeated parameters wins, so 3 followed by "off" gives 1.
  const std::pair<std::vector<MethodParam>, unsigned> cases[] = {
      {{}, 0},
      {Params({{"mt", "on"}}), 0},
      {Params({{"mt", ""}}), 0},
      {Params({{"mt", "OFF"}}), 1},
      {Params({{"mt", "1"}}), 1},
      {Params({{"mt", "12"}}), 12},
      {Params({{"mt", "3"}, {"mt", "off"}}), 1},
  };
  for (const auto& [params, threads] : cases) {
    ZipMethod method;
    std::string error;
    ASSERT_EQ(MapZipMethod(params, &method, &error), Result::kSuccess) << error;
    EXPECT_EQ(method.threads, threads);
  }
}

TEST(MapZipMethod, RefusalsNameTheParameter) {
  struct Case {
    std::vector<MethodParam> params;
    Result result;
  };
  const Case cases[] = {
      {Params({{"m", "Deflate64"}}), Result::kUnsupported},
      {Params({{"fb", "64"}}), Result::kUnsupported},
      {Params({{"x", "0"}, {"m", "Deflate"}}), Result::kUsage},
      {Params({{"x", "12"}}), Result::kUsage},
      {Params({{"hc", "on"}}), Result::kUsage},
      {Params({{"mt", "0"}}), Result::kUsage},
  };
  for (const Case& c : cases) {
    std::string error;
    ZipMethod zip;
    Result result = MapZipMethod(c.params, &zip, &error);
    // The refused parameter stands last in each row, so back() is the token to look for: for level
    // 0 with Deflate, the method's.
    EXPECT_EQ(result, c.result) << c.params.back().token;
    EXPECT_NE(error.find(c.params.back().token), std::string::npos) << error;
  }
}

}  // namespace
