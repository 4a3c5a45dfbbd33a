/*
 * Small helpers for reading switch values and wording refusals. Digits and Size check a text's
 * form and length before a number is converted, so bad input gives false rather than an exception.
 * Refuse and Bad fill *error and return the code, which lets a caller report and leave in one
 * statement.
 */
#include "archiver/formats/sevenzip/write/settings_text.h"

#include <cctype>
#include <map>

namespace sevenzip {

std::string Lower(std::string_view text) {
  std::string lower;
  for (char c : text)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Nine digits at most: 999999999 still fits in an int of 32 bits.
bool Digits(std::string_view text) {
  return !text.empty() && text.size() < 10 &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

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

// With power set, a bare "24" means 1 << 24; without it a bare number is refused. "64k" gives
// 65536 either way. *size is written only on success.
bool Size(std::string_view text, bool power, std::uint64_t* size) {
  std::size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
    ++digits;
  if (digits == 0 || digits > 9 || text.size() > digits + 1)
    return false;
  std::uint64_t number = std::stoull(std::string(text.substr(0, digits)));
  if (text.size() == digits) {
    if (!power || number > 40)
      return false;
    *size = std::uint64_t{1} << number;
    return true;
  }
  static const std::map<char, int> kShift = {
      {'b', 0}, {'k', 10}, {'m', 20}, {'g', 30}};
  // Even nine digits shifted by 30 stay below 2 to the 60th, so the result cannot overflow.
  auto shift = kShift.find(static_cast<char>(std::tolower(text[digits])));
  if (shift == kShift.end())
    return false;
  *size = number << shift->second;
  return true;
}

}  // namespace sevenzip
