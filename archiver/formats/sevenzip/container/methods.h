// The coders' methods of the format, one row each: the id as stored, the
// kind of coder, liblzma's filter for those liblzma runs and the name that
// -m gives it. The reader, the encoders and the writer's settings all take
// their methods from here.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace sevenzip {

// The id bytes read big-endian as a number.
enum MethodId : std::uint64_t {
  kMethodCopy = 0x00,
  kMethodDelta = 0x03,
  kMethodX86 = 0x03030103,
  kMethodBcj2 = 0x0303011B,
  kMethodPowerPc = 0x03030205,
  kMethodIa64 = 0x03030401,
  kMethodArm = 0x03030501,
  kMethodArmThumb = 0x03030701,
  kMethodSparc = 0x03030805,
  kMethodArm64 = 0x0A,
  kMethodLzma = 0x030101,
  kMethodLzma2 = 0x21,
  kMethodPpmd = 0x030401,
  kMethodDeflate = 0x040108,
  kMethodDeflate64 = 0x040109,
  kMethodBzip2 = 0x040202,
  kMethodAes = 0x06F10701,
};

enum class CoderKind {
  kLzma, kLzma2, kDeflate, kBzip2, kCopy, kBranch, kBcj2, kPpmd,
  kDelta, kDeflate64, kAes
};

// liblzma's LZMA_VLI_UNKNOWN: no liblzma filter.
constexpr std::uint64_t kNoLzmaFilter = ~std::uint64_t{0};

struct Method {
  MethodId id;
  CoderKind kind;
  std::uint64_t lzma_filter;
  std::string_view name;  // as -m spells it, in lower case
  bool written;           // the writer offers it
};

// nullptr for a method the table lacks.
const Method* MethodOf(std::uint64_t id);
const Method* MethodNamed(std::string_view lower_case_name);
// A kind's method; for a branch filter, the one of liblzma's filter.
const Method* MethodOf(CoderKind kind, std::uint64_t lzma_filter);

// The id as stored: its bytes big-endian, the fewest that hold it.
std::vector<std::uint8_t> IdBytes(MethodId id);

}  // namespace sevenzip
