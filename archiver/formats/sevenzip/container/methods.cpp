/*
 * Holds the one table that ties a method's stored id, coder kind, liblzma filter and command name
 * together. The lookups scan it in order and return pointers into it, which stay valid for the
 * program's life. IdBytes turns an id back into the bytes a header stores.
 */
#include "archiver/formats/sevenzip/container/methods.h"

#include <lzma.h>

namespace sevenzip {

namespace {

constexpr Method kMethods[] = {
    {kMethodCopy, CoderKind::kCopy, kNoLzmaFilter, "copy", true},
    {kMethodLzma, CoderKind::kLzma, LZMA_FILTER_LZMA1, "lzma", true},
    {kMethodLzma2, CoderKind::kLzma2, LZMA_FILTER_LZMA2, "lzma2", true},
    {kMethodPpmd, CoderKind::kPpmd, kNoLzmaFilter, "ppmd", true},
    {kMethodBzip2, CoderKind::kBzip2, kNoLzmaFilter, "bzip2", true},
    {kMethodDeflate, CoderKind::kDeflate, kNoLzmaFilter, "deflate", true},
    {kMethodDeflate64, CoderKind::kDeflate64, kNoLzmaFilter, "deflate64",
     false},
    {kMethodBcj2, CoderKind::kBcj2, kNoLzmaFilter, "bcj2", true},
    {kMethodX86, CoderKind::kBranch, LZMA_FILTER_X86, "bcj", true},
    {kMethodPowerPc, CoderKind::kBranch, LZMA_FILTER_POWERPC, "ppc", true},
    {kMethodIa64, CoderKind::kBranch, LZMA_FILTER_IA64, "ia64", true},
    {kMethodArm, CoderKind::kBranch, LZMA_FILTER_ARM, "arm", true},
    {kMethodArmThumb, CoderKind::kBranch, LZMA_FILTER_ARMTHUMB, "armt", true},
    {kMethodArm64, CoderKind::kBranch, LZMA_FILTER_ARM64, "arm64", true},
    {kMethodSparc, CoderKind::kBranch, LZMA_FILTER_SPARC, "sparc", true},
    {kMethodDelta, CoderKind::kDelta, LZMA_FILTER_DELTA, "delta", false},
    {kMethodAes, CoderKind::kAes, kNoLzmaFilter, "7zaes", false},
};

// methods.h spells the value out and does without lzma.h; this stops the build if the two ever
// differ.
static_assert(kNoLzmaFilter == LZMA_VLI_UNKNOWN);

}  // namespace

const Method* MethodOf(std::uint64_t id) {
  for (const Method& method : kMethods)
    if (method.id == id)
      return &method;
  return nullptr;
}

// Rows with `written` false are found too, so a caller that means to write has to look at that
// flag.
const Method* MethodNamed(std::string_view lower_case_name) {
  for (const Method& method : kMethods)
    if (method.name == lower_case_name)
      return &method;
  return nullptr;
}

// The filter is compared for kBranch alone, because seven rows share that kind; for other kinds it
// is ignored.
const Method* MethodOf(CoderKind kind, std::uint64_t lzma_filter) {
  for (const Method& method : kMethods)
    if (method.kind == kind &&
        (kind != CoderKind::kBranch || method.lzma_filter == lzma_filter))
      return &method;
  return nullptr;
}

std::vector<std::uint8_t> IdBytes(MethodId id) {
  // Drops leading zero bytes but stops at shift 0, so id 0 still gives one byte. For 0x030101 the
  // shift falls from 56 to 16 and the bytes are 03 01 01.
  int shift = 56;
  while (shift > 0 && (id >> shift) == 0)
    shift -= 8;
  std::vector<std::uint8_t> bytes;
  for (; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<std::uint8_t>(id >> shift));
  return bytes;
}

}  // namespace sevenzip
