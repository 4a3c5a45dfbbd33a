/*
 * Checks bytes as UTF-8 one sequence at a time: IsUtf8 steps over ASCII itself and leaves the rest
 * to Utf8SequenceLength, whose 0 ends the check.
 */
#include "archiver/language/utf8.h"

std::size_t Utf8SequenceLength(std::string_view bytes) {
  if (bytes.empty())
    return 0;
  unsigned char lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80)
    return 1;
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || bytes.size() < length)
    return 0;
  unsigned char second = static_cast<unsigned char>(bytes[1]);
  // Four leads narrow the second byte: after E0 and F0 lower values would be overlong, after ED
  // higher ones would be surrogates, and after F4 they would pass U+10FFFF.
  unsigned low = 0x80, high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (second < low || second > high)
    return 0;
  for (std::size_t i = 2; i < length; ++i)
    if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80)
      return 0;
  return length;
}

bool IsAscii(std::string_view bytes) {
  unsigned char high = 0;
  for (char byte : bytes)
    high |= static_cast<unsigned char>(byte);
  return high < 0x80;
}

bool IsUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    if (static_cast<unsigned char>(bytes[0]) < 0x80) {
      bytes.remove_prefix(1);
      continue;
    }
    std::size_t length = Utf8SequenceLength(bytes);
    if (length == 0)
      return false;
    bytes.remove_prefix(length);
  }
  return true;
}
