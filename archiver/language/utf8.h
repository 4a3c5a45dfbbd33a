// UTF-8 as the library takes it: no overlong forms, no surrogates, nothing
// past U+10FFFF.
#pragma once

#include <cstddef>
#include <string_view>

// The length of the sequence at the start of bytes, or 0 when it is not a
// whole, valid one.
std::size_t Utf8SequenceLength(std::string_view bytes);

bool IsUtf8(std::string_view bytes);

// Whether every byte is below 0x80 (which makes it UTF-8 too).
bool IsAscii(std::string_view bytes);
