/*
 * Turns the text of one coder, such as "LZMA:d=24:fb=64", into a CoderSpec. ParseCoder looks the
 * name up, fills the spec with the level's settings and then cuts the rest at the colons;
 * LzmaParam lays each key and value over one field. The first refusal ends the parse, so after a
 * failure the spec may be half filled and must not be used.
 */
#include "archiver/formats/sevenzip/write/coder_params.h"

#include <lzma.h>

#include <cctype>
#include <map>

#include "archiver/formats/sevenzip/write/settings_text.h"

namespace sevenzip {

namespace {

constexpr std::uint32_t kMiB = 1 << 20;

Result LzmaParam(const std::string& token, const std::string& key,
                 const std::string& value, CoderSpec* coder,
                 std::string* error) {
  // Digits lets through nine digits at most, so std::stoi can neither throw nor overflow. On a
  // refusal *out keeps the level's setting.
  auto number = [&](int low, int high, int* out) {
    if (!Digits(value) || std::stoi(value) < low || std::stoi(value) > high)
      return Bad(token, key + " takes " + std::to_string(low) + " to " +
                            std::to_string(high), error);
    *out = std::stoi(value);
    return Result::kSuccess;
  };
  if (key == "d") {
    std::uint64_t size = 0;
    // A bare number is a power of two: "24" gives 1 << 24, or 16 MiB, while "64m" gives 64 MiB.
    // Size comes first because back() needs a value that is not empty. The suffix g is refused
    // even for "1g", whose size is in range. The upper limit fits in 32 bits, so the cast below
    // loses nothing.
    if (!Size(value, true, &size) || size < 4096 || size > 1536ull * kMiB ||
        Lower(value).back() == 'g')
      return Bad(token, "d takes 4KB to 1536MB", error);
    coder->dictionary = static_cast<std::uint32_t>(size);
    return Result::kSuccess;
  }
  if (key == "mf") {
    // Those that liblzma lacks (bt4b, the Patricia trees) take the nearest
    // one it has: a match finder changes speed and size, never what the
    // archive holds.
    static const std::map<std::string, int> kFinders = {
        {"bt2", LZMA_MF_BT2},   {"bt3", LZMA_MF_BT3},   {"bt4", LZMA_MF_BT4},
        {"hc3", LZMA_MF_HC3},   {"hc4", LZMA_MF_HC4},   {"bt4b", LZMA_MF_BT4},
        {"pat2r", LZMA_MF_BT4}, {"pat2", LZMA_MF_BT4},  {"pat2h", LZMA_MF_BT4},
        {"pat3h", LZMA_MF_BT4}, {"pat4h", LZMA_MF_BT4}};
    auto found = kFinders.find(Lower(value));
    if (found == kFinders.end())
      return Bad(token, "unknown match finder", error);
    coder->match_finder = found->second;
    return Result::kSuccess;
  }
  int mode = 0;
  if (key == "a") {
    Result result = number(0, 1, &mode);
    coder->normal_mode = mode == 1;
    return result;
  }
  if (key == "fb")
    return number(5, 273, &coder->fast_bytes);
  if (key == "lc")
    return number(0, 4, &coder->lc);
  if (key == "lp")
    return number(0, 4, &coder->lp);
  if (key == "pb")
    return number(0, 4, &coder->pb);
  return Refuse(token, coder->name + " has no parameter " + key + " here "
                       "(a, d, mf, fb, lc, lp, pb)", error);
}

}  // namespace

Result ParseCoder(const std::string& token, const std::string& text,
                  int level, CoderSpec* coder, std::string* error) {
  std::size_t colon = text.find(':');
  std::string name = Lower(text.substr(0, colon));
  const Method* found = MethodNamed(name);
  // A name that is known but has no writer is kUnsupported; an unknown one is a usage error.
  if (found == nullptr || !found->written) {
    if (found != nullptr || name == "riscv")
      return Refuse(token, "the method " + name + " cannot be written here",
                    error);
    return Bad(token, "unknown 7z method (LZMA, LZMA2, PPMd, BZip2, Deflate, "
                      "Copy, BCJ, BCJ2, PPC, IA64, ARM, ARMT, ARM64, SPARC)",
               error);
  }
  *coder = LevelCoder(found->kind, level);
  coder->name = text.substr(0, colon);
  if (found->kind == CoderKind::kBranch)
    coder->filter = found->lzma_filter;
  while (colon != std::string::npos) {
    std::size_t next = text.find(':', colon + 1);
    // For the last parameter next is npos; the count is then far too large and substr stops at the
    // end of the text.
    std::string param = text.substr(colon + 1, next - colon - 1);
    colon = next;
    std::size_t key_end = 0;
    while (key_end < param.size() &&
           std::isalpha(static_cast<unsigned char>(param[key_end])))
      ++key_end;
    // The key is the leading run of letters, so "fb64" and "fb=64" mean the same. A value that
    // starts with a letter needs its "=": "mfbt4" would read as key "mfbt" with value "4".
    std::string key = Lower(param.substr(0, key_end));
    std::string value = param.substr(key_end);
    if (!value.empty() && value[0] == '=')
      value.erase(0, 1);
    bool lzma = coder->kind == CoderKind::kLzma ||
                coder->kind == CoderKind::kLzma2;
    if (!lzma)
      return Refuse(token, coder->name + " takes no parameters here (" +
                               param + ")", error);
    if (Result result = LzmaParam(token, key, value, coder, error);
        result != Result::kSuccess)
      return result;
  }
  // A limit of liblzma. It is checked after the loop because lc and lp may come in either order,
  // and one left out still counts with its level setting: lc=3 with lp=2 makes 5 and is refused.
  if (coder->lc + coder->lp > 4)
    return Bad(token, "lc + lp may be 4 at most", error);
  return Result::kSuccess;
}

}  // namespace sevenzip
