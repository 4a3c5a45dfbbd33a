// What an encoder is asked to do: the coder's kind and its settings, as the
// writer's -m parameters set them.
#pragma once

#include <cstdint>
#include <string>

#include "archiver/formats/sevenzip/container/methods.h"

namespace sevenzip {

struct CoderSpec {
  CoderKind kind = CoderKind::kLzma2;
  std::string name;  // as the usage text spells it, for reports
  // LZMA and LZMA2.
  std::uint32_t dictionary = 8 << 20;
  int match_finder = 0;  // lzma_match_finder
  int fast_bytes = 32;
  int lc = 3, lp = 0, pb = 2;
  bool normal_mode = true;
  // Deflate and BZip2: the level's strength, 1..9.
  int strength = 5;
  // A branch filter: liblzma's filter id.
  std::uint64_t filter = 0;
};

}  // namespace sevenzip
