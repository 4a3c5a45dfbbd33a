/*
 * Turns the list of -m parameters into one checked WriteSettings. SettingsParam handles the
 * parameters one by one and sets the coders aside by number; MapWriteSettings then parses those at
 * the final level, fills in defaults, and has CheckPpmd or CheckGraph judge the combination. Work
 * is done on a local copy, so the caller's settings change only on success.
 */
#include "archiver/formats/sevenzip/write/write_settings.h"

#include <lzma.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>

#include "archiver/formats/sevenzip/write/coder_graph.h"
#include "archiver/formats/sevenzip/write/coder_params.h"
#include "archiver/formats/sevenzip/write/settings_text.h"

namespace sevenzip {

namespace {

constexpr std::uint32_t kMiB = 1 << 20;

// Starts from fresh limits, so a later -ms replaces an earlier one entirely. "e100f64m" sets
// per_extension, 100 files and 64 MiB.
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
  while (i < value.size()) {
    if (value[i] == 'e') {
      solid->per_extension = true;
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < value.size() && std::isdigit(static_cast<unsigned char>(value[end])))
      ++end;
    // A number needs a unit after it. The cap of 12 digits keeps stoull from throwing.
    if (end == i || end == value.size() || end - i > 12)
      return Bad(param.token, "s takes on, off or [e][{N}f][{N}b|k|m|g]", error);
    std::uint64_t number = std::stoull(value.substr(i, end - i));
    if (value[end] == 'f')
      solid->files = number;
    else if (!Size(value.substr(i, end - i + 1), false, &solid->bytes))
      return Bad(param.token, "s takes on, off or [e][{N}f][{N}b|k|m|g]", error);
    // Zero means "no limit" inside SolidLimits, so a typed 0 is turned down instead of silently
    // lifting the limit.
    if (number == 0)
      return Bad(param.token, "a limit of 0", error);
    i = end + 1;
  }
  return Result::kSuccess;
}

Result OnOff(const MethodParam& param, bool* value, std::string* error) {
  std::string text = param.value.empty() ? "on" : Lower(param.value);
  if (text != "on" && text != "off")
    return Bad(param.token, "takes on or off", error);
  *value = text == "on";
  return Result::kSuccess;
}

// Zero stands for one thread per core, which is why a typed 0 is malformed.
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
  auto part = [](const std::string& text, int* coder, int* stream) {
    // Without an 's' find gives npos, so substr takes the whole text and the stream is 0: "0s1:2"
    // binds stream 1 of coder 0 to stream 0 of coder 2.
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

// Dispatches on the key. A coder is only stored here, because its defaults depend on the level and
// -mx may come later in the list.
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
  if (key == "he") {
    // The setting is optional, so it goes through a plain bool; "off" thus becomes a definite
    // false, distinct from unset.
    bool on = false;
    Result result = OnOff(param, &on, error);
    settings->encrypt_header = on;
    return result;
  }
  // "on" is accepted and changes nothing, as a whole compressed header is what is written.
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
    settings->bindings.push_back(binding);
    return result;
  }
  return Refuse(param.token, "no such setting in the writer", error);
}

// Must run before MapWriteSettings fills in the level's block size, or the default itself would
// count as a limit and be refused.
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

bool WriteSettings::UsesPpmd() const {
  return std::any_of(coders.begin(), coders.end(), [](const CoderSpec& c) {
    return c.kind == CoderKind::kPpmd;
  });
}

CoderSpec LevelCoder(CoderKind kind, int level) {
  static const std::uint32_t kDictionary[] = {
      1, 1, 2, 4, 4, 8, 8, 16, 32, 64};
  CoderSpec coder;
  coder.kind = kind;
  // Level 0 has no LZMA settings of its own and is treated as 1.
  level = std::clamp(level, 1, 9);
  coder.dictionary = kDictionary[level] * kMiB;
  bool fast = level < 5;
  coder.match_finder = fast ? LZMA_MF_HC4 : LZMA_MF_BT4;
  // Levels 1 to 4 use 128 with the hash chain finder, 5 and 6 use 32, and 7 to 9 use 64, both with
  // the binary tree.
  coder.fast_bytes = fast ? 128 : level < 7 ? 32 : 64;
  coder.normal_mode = !fast;
  coder.strength = level;
  return coder;
}

// Level 5 gives 1024 MiB. The table is 64 bits wide because 4096 MiB does not fit in 32.
std::uint64_t LevelBlockBytes(int level) {
  static const std::uint64_t kBlock[] = {
      0, 64, 128, 256, 256, 1024, 1024, 2048, 4096, 4096};
  return kBlock[std::clamp(level, 0, 9)] * kMiB;
}

Result MapWriteSettings(const std::vector<MethodParam>& params,
                        WriteSettings* settings, std::string* error) {
  WriteSettings mapped;
  // The password does not come from -m, so it is carried over by hand.
  mapped.password = settings->password;
  std::map<int, MethodParam> coders;
  for (const MethodParam& param : params)
    if (Result result = SettingsParam(param, &mapped, &coders, error);
        result != Result::kSuccess)
      return result;
  // The checks on the whole combination name one switch: the highest numbered coder's, else the
  // last parameter.
  std::string last_token = params.empty() ? "-m" : params.back().token;
  for (const auto& [number, param] : coders) {
    // The map yields numbers in ascending order, so the count so far is the number expected:
    // coders 0 and 2 fail at 2, while -m1 given before -m0 is fine.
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
  if (mapped.coders.empty())
    mapped.coders.push_back(
        mapped.level == 0 ? LevelCoder(CoderKind::kCopy, 1)
                          : LevelCoder(CoderKind::kLzma2, mapped.level));
  // LevelCoder sets no name, so the default coder gets one here for messages such as CheckGraph's.
  if (mapped.coders.front().name.empty())
    mapped.coders.front().name = mapped.level == 0 ? "Copy" : "LZMA2";
  // Unset counts as off here, so no password is demanded when -mhe was not given.
  if (mapped.encrypt_header.value_or(false) && !mapped.password)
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
  if (!mapped.solid.solid)
    mapped.solid = SolidLimits{false, false, 0, 0};
  else if (mapped.solid.bytes == 0)
    mapped.solid.bytes = LevelBlockBytes(mapped.level);
  *settings = mapped;
  return Result::kSuccess;
}

}  // namespace sevenzip
