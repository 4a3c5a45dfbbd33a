/*
 * Reads the -m parameters into WriteSettings, from single switches down to the parameters inside a
 * coder's text. Switches are taken in the order given, but coders wait in a map until the level is
 * known; ParseCoder then starts each from the level's defaults and overrides them. Last, the
 * coders are checked as a graph: CheckChain for filters before a compressor, CheckBcj2 when BCJ2
 * comes first, both writing the implied bindings back. Helpers return the first error with its
 * text, and MapWriteSettings assigns its result only when all checks pass.
 */
#include "archiver/formats/sevenzip/write_settings.h"

#include <lzma.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>

namespace sevenzip {

namespace {

constexpr std::uint32_t kMiB = 1 << 20;

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF.
std::string Lower(std::string_view text) {
  std::string lower;
  for (char c : text)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// At most nine digits, so the largest value, 999999999, fits an int and callers can use stoi
// without it throwing.
bool Digits(std::string_view text) {
  return !text.empty() && text.size() < 10 &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Differs from Bad in the code returned as well as the wording: kUnsupported for a request that is
// understood, kUsage for one that is malformed.
Result Refuse(const std::string& token, const std::string& why,
              std::string* error) {
  *error = token + " cannot be honoured: " + why;
  return Result::kUnsupported;
}

Result Bad(const std::string& token, const std::string& why,
           std::string* error) {
  *error = token + ": " + why;
  return Result::kUsage;
}

// One row per writable method: the lower-case name, the kind, and the liblzma filter id for branch
// filters, 0 for the rest.
struct MethodName {
  std::string_view name;
  CoderKind kind;
  std::uint64_t filter;
};

// Names are matched whole, so "bcj" and "bcj2" cannot be confused and the order of rows does not
// matter.
constexpr MethodName kMethods[] = {
    {"lzma", CoderKind::kLzma, 0},       {"lzma2", CoderKind::kLzma2, 0},
    {"ppmd", CoderKind::kPpmd, 0},       {"bzip2", CoderKind::kBzip2, 0},
    {"deflate", CoderKind::kDeflate, 0}, {"copy", CoderKind::kCopy, 0},
    {"bcj2", CoderKind::kBcj2, 0},
    {"bcj", CoderKind::kBranch, LZMA_FILTER_X86},
    {"ppc", CoderKind::kBranch, LZMA_FILTER_POWERPC},
    {"ia64", CoderKind::kBranch, LZMA_FILTER_IA64},
    {"arm", CoderKind::kBranch, LZMA_FILTER_ARM},
    {"armt", CoderKind::kBranch, LZMA_FILTER_ARMTHUMB},
    {"arm64", CoderKind::kBranch, LZMA_FILTER_ARM64},
    {"sparc", CoderKind::kBranch, LZMA_FILTER_SPARC},
};

// Sizes as "{N}" alone (2^N bytes when `power`), or "{N}b|k|m|g".
bool Size(std::string_view text, bool power, std::uint64_t* size) {
  std::size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
    ++digits;
  // At most one character may follow the digits. Nine digits shifted by 30 bits still fit in 64,
  // so no suffix can overflow.
  if (digits == 0 || digits > 9 || text.size() > digits + 1)
    return false;
  std::uint64_t number = std::stoull(std::string(text.substr(0, digits)));
  // A bare number is an exponent: "24" gives 2^24 bytes, 16 MiB. The bound of 40 keeps the shift
  // well below 64 bits.
  if (text.size() == digits) {
    if (!power || number > 40)
      return false;
    *size = std::uint64_t{1} << number;
    return true;
  }
  // Shifts per suffix: "64m" is 64 << 20, or 67108864 bytes.
  static const std::map<char, int> kShift = {
      {'b', 0}, {'k', 10}, {'m', 20}, {'g', 30}};
  auto shift = kShift.find(static_cast<char>(std::tolower(text[digits])));
  if (shift == kShift.end())
    return false;
  *size = number << shift->second;
  return true;
}

// Applies one key and value to a coder already filled with the level's defaults, so keys not given
// keep those. A repeated key overrides the earlier one.
Result LzmaParam(const std::string& token, const std::string& key,
                 const std::string& value, CoderSpec* coder,
                 std::string* error) {
  auto number = [&](int low, int high, int* out) {
    // Digits comes first because stoi throws on text that is not a number. The output stays as it
    // was when the value is out of range.
    if (!Digits(value) || std::stoi(value) < low || std::stoi(value) > high)
      return Bad(token, key + " takes " + std::to_string(low) + " to " +
                            std::to_string(high), error);
    *out = std::stoi(value);
    return Result::kSuccess;
  };
  if (key == "d") {
    std::uint64_t size = 0;
    // Size must succeed before back() is called, as that rules out an empty value. A bare exponent
    // can be 12 (4 KiB) to 30 (1 GiB); 31 is already over 1536 MiB. The g suffix is turned down
    // even where the size would fit.
    if (!Size(value, true, &size) || size < 4096 || size > 1536ull * kMiB ||
        Lower(value).back() == 'g')
      return Bad(token, "d takes 4KB to 1536MB", error);
    // The upper bound of 1536 MiB makes the narrowing to 32 bits lossless.
    coder->dictionary = static_cast<std::uint32_t>(size);
    return Result::kSuccess;
  }
  if (key == "mf") {
    static const std::map<std::string, int> kFinders = {
        {"bt2", LZMA_MF_BT2}, {"bt3", LZMA_MF_BT3}, {"bt4", LZMA_MF_BT4},
        {"hc3", LZMA_MF_HC3}, {"hc4", LZMA_MF_HC4}};
    auto found = kFinders.find(Lower(value));
    if (found != kFinders.end()) {
      coder->match_finder = found->second;
      return Result::kSuccess;
    }
    // Finders that are known by name but that liblzma does not offer. They are refused as
    // unsupported, whereas any other unknown name is a usage error.
    static const std::string_view kOthers[] = {
        "bt4b", "pat2r", "pat2", "pat2h", "pat3h", "pat4h"};
    if (std::find(std::begin(kOthers), std::end(kOthers), Lower(value)) !=
        std::end(kOthers))
      return Refuse(token, "the match finder " + value +
                               " is not in liblzma (bt2, bt3, bt4, hc3, hc4 are)",
                    error);
    return Bad(token, "unknown match finder", error);
  }
  int mode = 0;
  if (key == "a") {
    // 1 selects normal mode and 0 fast mode, overriding the level's choice: a=0 at level 9 keeps
    // the large dictionary but searches in fast mode.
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

// "Name[:key=value]..." at the given level.
Result ParseCoder(const std::string& token, const std::string& text,
                  int level, CoderSpec* coder, std::string* error) {
  // The text up to the first colon is the method. Without a colon find gives npos and substr takes
  // the whole text.
  std::size_t colon = text.find(':');
  std::string name = Lower(text.substr(0, colon));
  const MethodName* found = nullptr;
  for (const MethodName& method : kMethods)
    if (name == method.name)
      found = &method;
  if (found == nullptr) {
    // Known 7z methods that this writer lacks get their own refusal, so that they are not reported
    // as unknown.
    if (name == "deflate64" || name == "delta" || name == "riscv" ||
        name == "7zaes")
      return Refuse(token, "the method " + name + " cannot be written here",
                    error);
    return Bad(token, "unknown 7z method (LZMA, LZMA2, PPMd, BZip2, Deflate, "
                      "Copy, BCJ, BCJ2, PPC, IA64, ARM, ARMT, ARM64, SPARC)",
               error);
  }
  *coder = LevelCoder(found->kind, level);
  // The name keeps the user's spelling for later messages; only the lookup is in lower case. It is
  // set after LevelCoder, whose assignment replaces the whole coder.
  coder->name = text.substr(0, colon);
  coder->filter = found->filter;
  // Each round takes the piece between two colons. For the last one next is npos, and substr
  // clamps the huge length to the end of the text, after which the loop stops.
  while (colon != std::string::npos) {
    std::size_t next = text.find(':', colon + 1);
    std::string param = text.substr(colon + 1, next - colon - 1);
    colon = next;
    std::size_t key_end = 0;
    // The key is the leading letters, and the '=' is optional: "d=24" and "d24" both give key "d"
    // and value "24". A value that starts with a letter needs the sign, since "mfbt4" would read
    // as key "mfbt".
    while (key_end < param.size() &&
           std::isalpha(static_cast<unsigned char>(param[key_end])))
      ++key_end;
    std::string key = Lower(param.substr(0, key_end));
    std::string value = param.substr(key_end);
    if (!value.empty() && value[0] == '=')
      value.erase(0, 1);
    bool lzma = coder->kind == CoderKind::kLzma ||
                coder->kind == CoderKind::kLzma2;
    // Checked inside the loop, so BZip2 alone passes and is refused only once a parameter follows.
    if (!lzma)
      return Refuse(token, coder->name + " takes no parameters here (" +
                               param + ")", error);
    if (Result result = LzmaParam(token, key, value, coder, error);
        result != Result::kSuccess)
      return result;
  }
  // liblzma requires this of the sum. It is tested after the loop because either half may come
  // first: lc=4 is fine alone but not with lp=1.
  if (coder->lc + coder->lp > 4)
    return Bad(token, "lc + lp may be 4 at most", error);
  return Result::kSuccess;
}

// Resets the limits before reading, so switches do not add up: "e" followed by a second -ms=10f
// leaves per_extension false.
Result SolidParam(const MethodParam& param, SolidLimits* solid,
                  std::string* error) {
  std::string value = Lower(param.value);
  *solid = SolidLimits();
  if (value == "on" || value.empty())
    return Result::kSuccess;
  if (value == "off") {
    solid->solid = false;
    return Result::kSuccess;
  }
  std::size_t i = 0;
  // Pieces may come in any order, and a repeated one overwrites the earlier. "100f64m" is read as
  // 100 files, then 64 << 20 bytes.
  while (i < value.size()) {
    if (value[i] == 'e') {
      solid->per_extension = true;
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < value.size() && std::isdigit(static_cast<unsigned char>(value[end])))
      ++end;
    // Covers a letter with no number before it, a number at the end of the text with no unit, and
    // one too long for stoull.
    if (end == i || end == value.size() || end - i > 12)
      return Bad(param.token, "s takes on, off or [e][{N}f][{N}b|k|m|g]", error);
    std::uint64_t number = std::stoull(value.substr(i, end - i));
    if (value[end] == 'f')
      solid->files = number;
    else if (!Size(value.substr(i, end - i + 1), false, &solid->bytes))
      return Bad(param.token, "s takes on, off or [e][{N}f][{N}b|k|m|g]", error);
    if (number == 0)
      return Bad(param.token, "a limit of 0", error);
    i = end + 1;
  }
  return Result::kSuccess;
}

// An empty value means on, so a bare switch enables its setting. On failure the target keeps its
// value.
Result OnOff(const MethodParam& param, bool* value, std::string* error) {
  std::string text = param.value.empty() ? "on" : Lower(param.value);
  if (text != "on" && text != "off")
    return Bad(param.token, "takes on or off", error);
  *value = text == "on";
  return Result::kSuccess;
}

// "off" is one thread and "on" is 0, the value that stands for one per core; a typed number must
// therefore be at least 1. Fewer than four digits keeps it to 999.
Result Threads(const MethodParam& param, unsigned* threads,
               std::string* error) {
  std::string value = Lower(param.value);
  if (value == "off")
    *threads = 1;
  else if (value == "on" || value.empty())
    *threads = 0;
  else if (Digits(value) && value.size() < 4 && std::stoi(value) > 0)
    *threads = static_cast<unsigned>(std::stoi(value));
  else
    return Bad(param.token, "mt takes off, on or a number of threads from 1 "
                            "to 999", error);
  return Result::kSuccess;
}

// "C1[sS1]:C2[sS2]".
Result ParseBinding(const MethodParam& param, Binding* binding,
                    std::string* error) {
  std::string value = Lower(param.value);
  // Reads one side of the colon. "0s1" is coder 0, stream 1, and "2" is coder 2, stream 0. A
  // trailing 's' leaves an empty index, which Digits rejects, and a second colon fails the same
  // test.
  auto part = [](const std::string& text, int* coder, int* stream) {
    std::size_t s = text.find('s');
    std::string number = text.substr(0, s);
    std::string index = s == std::string::npos ? "0" : text.substr(s + 1);
    if (!Digits(number) || !Digits(index) || number.size() > 2 ||
        index.size() > 1)
      return false;
    *coder = std::stoi(number);
    *stream = std::stoi(index);
    return true;
  };
  std::size_t colon = value.find(':');
  if (colon == std::string::npos ||
      !part(value.substr(0, colon), &binding->from, &binding->out_stream) ||
      !part(value.substr(colon + 1), &binding->to, &binding->in_stream))
    return Bad(param.token, "b takes {C1}[s{S1}]:{C2}[s{S2}]", error);
  return Result::kSuccess;
}

// True for Copy as well, so a coder that stores its data may take a BCJ2 stream or stand alone in
// a chain.
bool IsCompressor(CoderKind kind) {
  return kind != CoderKind::kBranch && kind != CoderKind::kBcj2;
}

// Bindings that the writer can build: a chain of branch filters ending in
// LZMA or LZMA2, or BCJ2 whose outputs each go to one coder or are stored.
Result CheckGraph(WriteSettings* settings, const std::string& token,
                  std::string* error);

// Handles one parameter and leaves anything that depends on several to MapWriteSettings, as the
// order of switches is free.
Result SettingsParam(const MethodParam& param, WriteSettings* settings,
                     std::map<int, MethodParam>* coders, std::string* error) {
  const std::string& key = param.key;
  if (key == "x") {
    if (param.value.size() != 1 || !std::isdigit(static_cast<unsigned char>(param.value[0])))
      return Bad(param.token, "the level is a digit 0 to 9", error);
    settings->level = param.value[0] - '0';
    return Result::kSuccess;
  }
  if (std::isdigit(static_cast<unsigned char>(key[0]))) {
    if (key.size() > 2)
      return Bad(param.token, "coder numbers go from 0 to 99", error);
    (*coders)[std::stoi(key)] = param;
    return Result::kSuccess;
  }
  if (key == "s")
    return SolidParam(param, &settings->solid, error);
  if (key == "f")
    return OnOff(param, &settings->exe_filter, error);
  if (key == "hc")
    return OnOff(param, &settings->compress_header, error);
  if (key == "he")
    return OnOff(param, &settings->encrypt_header, error);
  // Only "off" is refused; "on" asks for what happens anyway.
  if (key == "hcf") {
    bool full = true;
    Result result = OnOff(param, &full, error);
    if (result == Result::kSuccess && !full)
      return Refuse(param.token, "the header is compressed whole or not at "
                                 "all (-mhc=off)", error);
    return result;
  }
  if (key == "mt")
    return Threads(param, &settings->threads, error);
  if (key == "b") {
    Binding binding;
    Result result = ParseBinding(param, &binding, error);
    // Added even when parsing failed; the error makes the caller drop the whole result.
    settings->bindings.push_back(binding);
    return result;
  }
  return Refuse(param.token, "no such setting in the writer", error);
}

// Each test stands for something the PPMd path cannot pass on. The limits must still be as the
// user gave them, so this runs before the default block size is filled in.
Result CheckPpmd(const WriteSettings& settings, const std::string& token,
                 std::string* error) {
  if (settings.coders.size() != 1 || !settings.bindings.empty())
    return Refuse(token, "PPMd is written alone, with no filter or binding",
                  error);
  if (!settings.solid.solid || settings.solid.per_extension ||
      settings.solid.files != 0 || settings.solid.bytes != 0)
    return Refuse(token, "PPMd archives are written as one solid block", error);
  if (settings.password)
    return Refuse(token, "PPMd archives cannot be encrypted here", error);
  if (!settings.compress_header)
    return Refuse(token, "PPMd archives always have compressed headers", error);
  return Result::kSuccess;
}

}  // namespace

// True if PPMd is anywhere among the coders, so a mix with other coders reaches CheckPpmd and is
// refused there.
bool WriteSettings::UsesPpmd() const {
  return std::any_of(coders.begin(), coders.end(), [](const CoderSpec& c) {
    return c.kind == CoderKind::kPpmd;
  });
}

// Builds the defaults that ParseCoder then overrides. Level 5 gives an 8 MiB dictionary, the BT4
// finder, 32 fast bytes and normal mode; level 3 gives 4 MiB, HC4, 128 and fast mode.
CoderSpec LevelCoder(CoderKind kind, int level) {
  static const std::uint32_t kDictionary[] = {
      1, 1, 2, 4, 4, 8, 8, 16, 32, 64};
  CoderSpec coder;
  coder.kind = kind;
  // Keeps the table index in range and turns level 0 into 1. This also lets ParseCoder use the
  // same defaults for a coder named at level 0.
  level = std::clamp(level, 1, 9);
  coder.dictionary = kDictionary[level] * kMiB;
  bool fast = level < 5;
  coder.match_finder = fast ? LZMA_MF_HC4 : LZMA_MF_BT4;
  coder.fast_bytes = fast ? 128 : level < 7 ? 32 : 64;
  coder.normal_mode = !fast;
  coder.strength = level;
  return coder;
}

// In MiB before the multiplication, with 0 at level 0 meaning no limit. The product is 64 bits
// wide, as levels 8 and 9 reach 2^32 bytes.
std::uint64_t LevelBlockBytes(int level) {
  static const std::uint64_t kBlock[] = {
      0, 64, 128, 256, 256, 1024, 1024, 2048, 4096, 4096};
  return kBlock[std::clamp(level, 0, 9)] * kMiB;
}

// The order matters: all switches first, then the coders at the final level, then defaults, then
// checks on the combination, then the block size.
Result MapWriteSettings(const std::vector<MethodParam>& params,
                        WriteSettings* settings, std::string* error) {
  WriteSettings mapped;
  mapped.password = settings->password;
  std::map<int, MethodParam> coders;
  for (const MethodParam& param : params)
    if (Result result = SettingsParam(param, &mapped, &coders, error);
        result != Result::kSuccess)
      return result;
  // Names a switch for errors that belong to no single parameter; the loop below replaces it with
  // the last coder's.
  std::string last_token = params.empty() ? "-m" : params.back().token;
  for (const auto& [number, param] : coders) {
    // Keys come in ascending order, so a gap shows as soon as a number differs from the count
    // parsed: with 0, 1 and 3, the error falls on 3, when the count is 2.
    if (number != static_cast<int>(mapped.coders.size()))
      return Bad(param.token, "coders are numbered from 0 without gaps",
                 error);
    CoderSpec coder;
    if (Result result = ParseCoder(param.token, param.value, mapped.level,
                                   &coder, error);
        result != Result::kSuccess)
      return result;
    mapped.coders.push_back(coder);
    last_token = param.token;
  }
  // From here on there is at least one coder, which front() and CheckGraph depend on. Level 0
  // stores the data.
  if (mapped.coders.empty())
    mapped.coders.push_back(
        mapped.level == 0 ? LevelCoder(CoderKind::kCopy, 1)
                          : LevelCoder(CoderKind::kLzma2, mapped.level));
  if (mapped.coders.front().name.empty())
    mapped.coders.front().name = mapped.level == 0 ? "Copy" : "LZMA2";
  if (mapped.encrypt_header && !mapped.password)
    return Bad("-mhe=on", "encrypting the header needs a password (-p)",
               error);
  if (mapped.UsesPpmd()) {
    if (Result result = CheckPpmd(mapped, last_token, error);
        result != Result::kSuccess)
      return result;
  } else if (Result result = CheckGraph(&mapped, last_token, error);
             result != Result::kSuccess) {
    return result;
  }
  // Without solid blocks the limits have no meaning. With them, a missing byte limit is taken from
  // the level even if a file limit was given.
  if (!mapped.solid.solid)
    mapped.solid = SolidLimits{false, false, 0, 0};
  else if (mapped.solid.bytes == 0)
    mapped.solid.bytes = LevelBlockBytes(mapped.level);
  *settings = mapped;
  return Result::kSuccess;
}

namespace {

// Accepts coders where each feeds the next. Bindings may be left out or must spell out just that
// chain; either way they end up filled in and sorted.
Result CheckChain(WriteSettings* settings, const std::string& token,
                  std::string* error) {
  std::size_t count = settings->coders.size();
  std::vector<Binding> chain;
  // Three coders give 0:1 and 1:2, and a single coder gives none. The test is i + 1 < count
  // because count - 1 would wrap for an unsigned 0.
  for (std::size_t i = 0; i + 1 < count; ++i)
    chain.push_back({static_cast<int>(i), 0, static_cast<int>(i + 1), 0});
  if (!settings->bindings.empty()) {
    auto order = [](const Binding& a, const Binding& b) { return a.from < b.from; };
    std::vector<Binding> given = settings->bindings;
    // Sorting a copy lets -mb1:2 -mb0:1 pass like the usual order. Two bindings from the same
    // coder still fail, since the second then differs from the chain.
    std::sort(given.begin(), given.end(), order);
    bool same = given.size() == chain.size();
    for (std::size_t i = 0; same && i < given.size(); ++i)
      same = given[i].from == chain[i].from && given[i].to == chain[i].to &&
             given[i].out_stream == 0 && given[i].in_stream == 0;
    if (!same)
      return Refuse(token, "these coders are written as a chain, each "
                           "feeding the next (-mb0:1 -mb1:2 ...)", error);
  }
  settings->bindings = chain;
  for (std::size_t i = 0; i < count; ++i) {
    CoderKind kind = settings->coders[i].kind;
    bool last = i + 1 == count;
    // What is not last must be a branch filter, so LZMA before another coder is refused by its own
    // name.
    if (!last && kind != CoderKind::kBranch)
      return Refuse(token, settings->coders[i].name + " can only end a chain; "
                           "branch filters go before LZMA or LZMA2", error);
    if (last && !IsCompressor(kind))
      return Refuse(token, "a branch filter needs LZMA or LZMA2 after it",
                    error);
    // Applies only with a filter in front: BZip2 alone is fine, but BCJ followed by BZip2 is
    // refused.
    if (last && count > 1 && kind != CoderKind::kLzma &&
        kind != CoderKind::kLzma2)
      return Refuse(token, "branch filters go only before LZMA or LZMA2",
                    error);
  }
  return Result::kSuccess;
}

// Coder 0 is BCJ2, which CheckGraph has made sure of. Streams left without a binding are stored,
// so BCJ2 may even stand alone.
Result CheckBcj2(WriteSettings* settings, const std::string& token,
                 std::string* error) {
  std::size_t count = settings->coders.size();
  // Default layout: s0 to coder 1, s1 to coder 2, s2 to coder 3. The fourth stream, s3, gets a
  // coder only through an explicit binding.
  if (settings->bindings.empty())
    for (std::size_t i = 1; i < count && i <= 3; ++i)
      settings->bindings.push_back(
          {0, static_cast<int>(i - 1), static_cast<int>(i), 0});
  // The two tallies guard opposite directions: bound_to counts the streams entering each coder,
  // and stream_used marks the streams already given away.
  std::vector<int> bound_to(count, 0);
  std::vector<bool> stream_used(4, false);
  for (const Binding& b : settings->bindings) {
    // The range tests stand before stream_used is indexed, and the check on b.to protects bound_to
    // below. Coder 0 cannot be a target, so BCJ2 never feeds itself.
    if (b.from != 0 || b.out_stream > 3 || b.in_stream != 0 || b.to < 1 ||
        b.to >= static_cast<int>(count) || stream_used[b.out_stream])
      return Refuse(token, "BCJ2's streams s0 to s3 each go to a coder of "
                           "their own or are stored (-mb0:1 -mb0s1:2 "
                           "-mb0s2:3)", error);
    stream_used[b.out_stream] = true;
    ++bound_to[b.to];
  }
  for (std::size_t i = 1; i < count; ++i) {
    // Exactly one stream per coder: 0 means it would have no input, 2 that streams would be
    // merged. This also catches a fifth coder when no bindings were given, as the default reaches
    // coder 3 at most.
    if (bound_to[i] != 1 || !IsCompressor(settings->coders[i].kind))
      return Refuse(token, settings->coders[i].name + " must take one of "
                           "BCJ2's streams", error);
  }
  return Result::kSuccess;
}

// Splits by the first coder. BCJ2 further back is refused before either check, so CheckChain meets
// no BCJ2 and CheckBcj2 can take index 0 for granted.
Result CheckGraph(WriteSettings* settings, const std::string& token,
                  std::string* error) {
  for (std::size_t i = 1; i < settings->coders.size(); ++i)
    if (settings->coders[i].kind == CoderKind::kBcj2)
      return Refuse(token, "BCJ2 can only be the first coder (0=BCJ2)", error);
  if (settings->coders.front().kind == CoderKind::kBcj2)
    return CheckBcj2(settings, token, error);
  return CheckChain(settings, token, error);
}

}  // namespace

}  // namespace sevenzip
