/*
 * Converts between UTF-16LE bytes and UTF-8 one code point at a time: a loop decodes a code point,
 * then appends it in the other form. Malformed input is not reported as an error but turns into
 * U+FFFD.
 */
#include "archiver/formats/sevenzip/container/utf16.h"

namespace sevenzip {
namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

// Longer forms put the top bits in the lead byte and six bits in each byte after it: 0x20AC
// becomes E2 82 AC. `code` must be at most 0x10FFFF and no surrogate, which the caller sees to.
void AppendUtf8(std::uint32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | code >> 6));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | code >> 12));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | code >> 18));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

void AppendUnit(std::uint32_t unit, std::string* out) {
  out->push_back(static_cast<char>(unit & 0xFF));
  out->push_back(static_cast<char>(unit >> 8));
}

// Decodes one UTF-8 sequence at `text[*at]`, advancing past it.
std::uint32_t NextCodePoint(const std::string& text, std::size_t* at) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t lead = byte((*at)++);
  if (lead < 0x80)
    return lead;
  // The number of bytes after the lead; -1 marks 80 to BF, which cannot start a sequence.
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0 || lead > 0xF4 || *at + extra > text.size())
    return kReplacement;
  std::uint32_t code = lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    // Leaves *at just past the lead byte, so the bytes after it are decoded afresh.
    if ((byte(*at + i) & 0xC0) != 0x80)
      return kReplacement;
    code = code << 6 | (byte(*at + i) & 0x3F);
  }
  *at += extra;
  // The smallest code for each length, indexed by `extra`: C0 80 decodes to 0, below 0x80, and is
  // refused as overlong.
  static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  bool surrogate = code >= 0xD800 && code < 0xE000;
  if (code < kSmallest[extra] || code > 0x10FFFF || surrogate)
    return kReplacement;
  return code;
}

}  // namespace

std::string Utf16LeToUtf8(const std::uint8_t* bytes, std::size_t units) {
  std::string out;
  AppendUtf16LeAsUtf8(bytes, units, &out);
  return out;
}

void AppendUtf16LeAsUtf8(const std::uint8_t* bytes, std::size_t units,
                         std::string* out) {
  auto unit = [&](std::size_t i) {
    return static_cast<std::uint32_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  };
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t code = unit(i);
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < units &&
        unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code < 0xE000) {
      code = kReplacement;
    }
    AppendUtf8(code, out);
  }
}

std::string Utf8ToUtf16Le(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t code = NextCodePoint(text, &at);
    // The pair's sum undone: 0x1F600 less 0x10000 is 0xF600, which splits into D83D and DE00.
    if (code >= 0x10000) {
      AppendUnit(0xD800 + ((code - 0x10000) >> 10), &out);
      AppendUnit(0xDC00 + ((code - 0x10000) & 0x3FF), &out);
    } else {
      AppendUnit(code, &out);
    }
  }
  return out;
}

}  // namespace sevenzip
