// Conversions between the archive's UTF-16LE text and UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sevenzip {

// `units` 16-bit little-endian code units to UTF-8; an unpaired surrogate
// becomes U+FFFD.
std::string Utf16LeToUtf8(const std::uint8_t* bytes, std::size_t units);
// The same, appended to *out.
void AppendUtf16LeAsUtf8(const std::uint8_t* bytes, std::size_t units,
                         std::string* out);

// UTF-8 to UTF-16LE bytes; a byte that starts no valid sequence becomes
// U+FFFD.
std::string Utf8ToUtf16Le(const std::string& text);

}  // namespace sevenzip
