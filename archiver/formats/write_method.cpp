/*
 * Goes through the -m parameters in the order given and stops at the first that fails, turning
 * them into a thread count or a full set of zip settings. ZipParam judges one parameter at a time,
 * with the small helpers above it for lower case, digits and error texts. MapZipMethod gathers the
 * settings in locals, weighs level against method after the last parameter, and fills the caller's
 * struct only on success. MapDecodeThreads shares just the parsing of mt.
 */
#include "archiver/formats/write_method.h"

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace {

std::string Lower(std::string_view text) {
  std::string lower;
  for (char c : text)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// A level is exactly one digit: 7 gives 7, while 10, +5 and an empty value give nullopt.
std::optional<int> Level(const std::string& value) {
  if (value.size() != 1 || !std::isdigit(static_cast<unsigned char>(value[0])))
    return std::nullopt;
  return value[0] - '0';
}

Result Refuse(const MethodParam& param, const std::string& why,
              std::string* error) {
  *error = param.token + " cannot be honoured: " + why;
  return Result::kUnsupported;
}

Result Bad(const MethodParam& param, const std::string& why,
           std::string* error) {
  *error = param.token + ": " + why;
  return Result::kUsage;
}

// off (one thread), on (one per core, as 0 says) or a number of threads.
Result Threads(const MethodParam& param, unsigned* threads,
               std::string* error) {
  std::string value = Lower(param.value);
  // Only one to three digits reach std::stoi, so it cannot throw or overflow. Everything else
  // becomes 0, which the chain below rejects unless the value is off, on or empty: 16 gives 16,
  // but 0 and 1000 end in the usage error.
  int number = !value.empty() && value.size() < 4 &&
                       value.find_first_not_of("0123456789") == std::string::npos
                   ? std::stoi(value)
                   : 0;
  if (value == "off") {
    *threads = 1;
  } else if (value == "on" || value.empty()) {
    *threads = 0;
  } else if (number > 0) {
    *threads = static_cast<unsigned>(number);
  } else {
    return Bad(param, "mt takes off, on or a number of threads from 1 to 999",
               error);
  }
  return Result::kSuccess;
}

}  // namespace

// With mt given more than once the last one wins, though a malformed one before it still ends the
// call.
Result MapDecodeThreads(const std::vector<MethodParam>& params,
                        unsigned* threads, std::string* error) {
  *threads = 0;
  for (const MethodParam& param : params) {
    if (param.key != "mt")
      continue;
    Result result = Threads(param, threads, error);
    if (result != Result::kSuccess)
      return result;
  }
  return Result::kSuccess;
}

namespace {

Result ZipParam(const MethodParam& param, ZipMethod* method,
              std::optional<ZipCompression>* named, std::string* error) {
  std::string value = Lower(param.value);
  if (param.key == "x") {
    std::optional<int> level = Level(param.value);
    if (!level)
      return Bad(param, "the level is a digit 0 to 9", error);
    method->level = *level;
    return Result::kSuccess;
  }
  if (param.key == "m") {
    if (value == "copy")
      *named = ZipCompression::kStore;
    else if (value == "deflate")
      *named = ZipCompression::kDeflate;
    else if (value == "bzip2")
      *named = ZipCompression::kBzip2;
    else if (value == "deflate64")
      return Refuse(param, "Deflate64 cannot be written here (Copy, Deflate "
                           "and BZip2 can)", error);
    else
      return Bad(param, "unknown zip method (Copy, Deflate, BZip2)", error);
    return Result::kSuccess;
  }
  // Known keys, so they give kUnsupported whatever their value, not the usage error of an unknown
  // key.
  if (param.key == "fb" || param.key == "pass")
    return Refuse(param, "the Deflate encoder here has no such setting",
                  error);
  if (param.key == "mt")
    return Threads(param, &method->threads, error);
  return Bad(param, "unknown parameter for a zip archive", error);
}

}  // namespace

Result MapZipMethod(const std::vector<MethodParam>& params,
                    ZipMethod* method, std::string* error) {
  ZipMethod mapped;
  // Kept apart from mapped.compression so that a method the user named can be told from the
  // default.
  std::optional<ZipCompression> named;
  for (const MethodParam& param : params)
    if (Result result = ZipParam(param, &mapped, &named, error);
        result != Result::kSuccess)
      return result;
  // Has to follow the loop, since x and m may come in either order.
  if (mapped.level == 0 && named && *named != ZipCompression::kStore) {
    // Each m overwrites the message, so it names the last one, which is also the one that set
    // named.
    for (const MethodParam& param : params)
      if (param.key == "m")
        *error = "-mx=0 (no compression) contradicts " + param.token;
    return Result::kUsage;
  }
  // Level 0 alone turns the default kDeflate into kStore.
  if (mapped.level == 0)
    mapped.compression = ZipCompression::kStore;
  else if (named)
    mapped.compression = *named;
  *method = mapped;
  return Result::kSuccess;
}
