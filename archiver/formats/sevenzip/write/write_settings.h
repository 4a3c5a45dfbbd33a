// How the writer compresses, from the -m parameters of the native type:
// the coders and their bindings, the solid blocks, the header and the
// threads. What it cannot honour is refused by name, never ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archiver/formats/sevenzip/coders/coder_spec.h"
#include "archiver/language/options.h"
#include "archiver/result_codes.h"

namespace sevenzip {

// One -mb: out stream `out_stream` of coder `from` feeds in stream
// `in_stream` of coder `to`, numbered as the -m{N}= switches number them.
struct Binding {
  int from = 0, out_stream = 0, to = 0, in_stream = 0;
};

struct SolidLimits {
  bool solid = true;
  bool per_extension = false;
  std::uint64_t files = 0;  // 0: no limit
  std::uint64_t bytes = 0;  // 0: no limit
};

struct WriteSettings {
  int level = 5;
  // In the order of their numbers; empty: the level's default coder.
  std::vector<CoderSpec> coders;
  std::vector<Binding> bindings;
  SolidLimits solid;
  bool exe_filter = true;    // f
  bool compress_header = true;  // hc
  // he; unset: as the old archive's header is, else not.
  std::optional<bool> encrypt_header;
  unsigned threads = 0;      // 0: one per available core
  std::optional<std::string> password;

  // PPMd is written by libarchive's writer, which takes no parameters.
  bool UsesPpmd() const;
};

// The settings of LZMA and LZMA2 at a level, 1..9.
CoderSpec LevelCoder(CoderKind kind, int level);
// The solid block size of a level; 0: no limit.
std::uint64_t LevelBlockBytes(int level);

// With error naming the parameter: unsupported for what cannot be
// honoured, a usage error for what is malformed or unknown.
Result MapWriteSettings(const std::vector<MethodParam>& params,
                        WriteSettings* settings, std::string* error);

}  // namespace sevenzip
