#include "archiver/formats/write_method.h"

#include <gtest/gtest.h>

namespace {

std::vector<MethodParam> Params(
    std::initializer_list<std::pair<const char*, const char*>> pairs) {
  std::vector<MethodParam> params;
  for (const auto& [key, value] : pairs)
    params.push_back({key, value, std::string("-m") + key + "=" + value});
  return params;
}

TEST(MapZipMethod, LevelsAndMethods) {
  struct Case {
    std::vector<MethodParam> params;
    ZipCompression compression;
    int level;
  };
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

TEST(MapSevenZipMethod, LevelsAndMethods) {
  struct Case {
    std::vector<MethodParam> params;
    const char* compression;
    int level;
  };
  const Case cases[] = {
      {{}, "lzma1", 5},
      {Params({{"x", "0"}}), "copy", 0},
      {Params({{"x", "0"}, {"0", "LZMA"}}), "lzma1", 0},
      {Params({{"0", "PPMd"}, {"x", "9"}, {"s", "off"}}), "ppmd", 9},
      {Params({{"0", "lzma2"}, {"hc", "on"}, {"he", "off"}}), "lzma2", 5},
      {Params({{"0", "BZip2"}, {"x", "0"}}), "bzip2", 1},
      {Params({{"0", "Copy"}, {"f", "off"}, {"mt", "on"}}), "copy", 5},
  };
  for (const Case& c : cases) {
    SevenZipMethod method;
    std::string error;
    ASSERT_EQ(MapSevenZipMethod(c.params, &method, &error), Result::kSuccess)
        << error;
    EXPECT_EQ(method.compression, c.compression);
    EXPECT_EQ(method.level, c.level);
  }
}

TEST(MapMethods, RefusalsNameTheParameter) {
  struct Case {
    bool zip;
    std::vector<MethodParam> params;
    Result result;
  };
  const Case cases[] = {
      {true, Params({{"m", "Deflate64"}}), Result::kUnsupported},
      {true, Params({{"fb", "64"}}), Result::kUnsupported},
      {true, Params({{"x", "0"}, {"m", "Deflate"}}), Result::kUsage},
      {true, Params({{"x", "12"}}), Result::kUsage},
      {true, Params({{"hc", "on"}}), Result::kUsage},
      {false, Params({{"0", "BCJ2"}}), Result::kUnsupported},
      {false, Params({{"1", "LZMA"}}), Result::kUnsupported},
      {false, Params({{"0", "LZMA:d=24"}}), Result::kUnsupported},
      {false, Params({{"he", "on"}}), Result::kUnsupported},
      {false, Params({{"hcf", "off"}}), Result::kUnsupported},
      {false, Params({{"s", "4g"}}), Result::kUnsupported},
      {false, Params({{"d", "24"}}), Result::kUnsupported},
      {false, Params({{"f", "maybe"}}), Result::kUsage},
      {false, Params({{"0", "Rar"}}), Result::kUsage},
      {true, Params({{"mt", "0"}}), Result::kUsage},
      {false, Params({{"mt", "many"}}), Result::kUsage},
  };
  for (const Case& c : cases) {
    std::string error;
    ZipMethod zip;
    SevenZipMethod sevenzip;
    Result result = c.zip ? MapZipMethod(c.params, &zip, &error)
                          : MapSevenZipMethod(c.params, &sevenzip, &error);
    EXPECT_EQ(result, c.result) << c.params.back().token;
    EXPECT_NE(error.find(c.params.back().token), std::string::npos) << error;
  }
}

}  // namespace
