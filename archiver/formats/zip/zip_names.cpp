/*
 * Turns a stored zip name into UTF-8 by trying its possible readings in a fixed order.
 * DecodeZipName has a short way for ASCII names, obeys the UTF-8 flag when it is set, and
 * otherwise falls through UnicodePath, plain UTF-8 and two code pages. Convert and UnicodePath
 * write their output only on success, so a refused reading leaves nothing behind for the next one.
 */
#include "archiver/formats/zip/zip_names.h"

#include "archiver/formats/zip/zip_fields.h"
#include "archiver/language/utf8.h"

#include <iconv.h>
#include <zlib.h>

namespace {

constexpr std::uint16_t kUnicodePathField = 0x7075;

// The whole of bytes converted from the code page, or false.
bool Convert(const char* code_page, std::string_view bytes, std::string* out) {
  iconv_t converter = iconv_open("UTF-8", code_page);
  if (converter == reinterpret_cast<iconv_t>(-1))
    return false;
  std::string input(bytes);
  // Four output bytes for each input byte, so a 10-byte name gets 44. Running out of room would
  // make iconv fail and the code page look wrong.
  std::string output(input.size() * 4 + 4, '\0');
  char* in = input.data();
  char* to = output.data();
  std::size_t in_left = input.size(), out_left = output.size();
  bool whole = iconv(converter, &in, &in_left, &to, &out_left) !=
                   static_cast<std::size_t>(-1) && in_left == 0;
  iconv_close(converter);
  if (whole)
    *out = output.substr(0, output.size() - out_left);
  return whole;
}

// The Info-ZIP Unicode Path field: version 1, the CRC-32 of the stored
// name it stands for, then the name in UTF-8.
bool UnicodePath(std::string_view raw, std::string_view extra,
                 std::string* name) {
  std::string_view field = ExtraField(extra, kUnicodePathField);
  // One version byte and four of CRC come before the name.
  if (field.size() < 5 || field[0] != 1)
    return false;
  std::uint32_t stored = 0;
  // The CRC is little-endian, so it is gathered from its last byte down: 78 56 34 12 gives
  // 0x12345678.
  for (int i = 4; i >= 1; --i)
    stored = stored << 8 | static_cast<unsigned char>(field[i]);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(raw.data()),
                    static_cast<uInt>(raw.size()));
  std::string_view utf8 = field.substr(5);
  if (crc != stored || !IsUtf8(utf8))
    return false;
  *name = std::string(utf8);
  return true;
}

// Steps a single byte past each invalid one, so that valid text after it survives: 'a', 0xFF, 'b'
// becomes "a?b".
std::string Masked(std::string_view bytes) {
  std::string masked;
  while (!bytes.empty()) {
    std::size_t length = Utf8SequenceLength(bytes);
    masked += length == 0 ? std::string_view("?") : bytes.substr(0, length);
    bytes.remove_prefix(length == 0 ? 1 : length);
  }
  return masked;
}

}  // namespace

bool DecodeZipName(std::string_view raw, std::uint16_t flags,
                   std::string_view extra, std::string* name) {
  // Most names are ASCII, which every rule below keeps as it is.
  if (IsAscii(raw) && ((flags & kUtf8Flag) ||
                       ExtraField(extra, kUnicodePathField).empty())) {
    name->append(raw);
    return true;
  }
  std::string decoded;
  bool valid = true;
  if (flags & kUtf8Flag) {
    decoded = Masked(raw);
    valid = IsUtf8(raw);
  } else if (!UnicodePath(raw, extra, &decoded)) {
    if (IsUtf8(raw))
      decoded = std::string(raw);
    else if (!Convert("CP932", raw, &decoded) &&
             !Convert("CP437", raw, &decoded))
      decoded = Masked(raw);
  }
  name->append(decoded);
  return valid;
}
