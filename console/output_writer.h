// The buffered writer: the only way bytes reach standard output. Bytes are
// gathered in OutBuffer and handed to one write call at every byte below
// 0x20 and whenever the buffer fills.
#pragma once

#include <cstdint>

inline constexpr int kOutBufferSize = 4096;

extern char OutBuffer[kOutBufferSize];
// The next free byte of OutBuffer; never left at its end.
extern char* OutCursor;

void PutChar(char byte);
void PutText(const char* text);
// CR then LF.
void PutNewLine();
// Exactly five decimal digits, leading zeros.
void PutDecimal5(std::uint16_t value);
// Exactly eight upper-case hexadecimal digits, leading zeros.
void PutHex8(std::uint32_t value);
// One write call for everything pending; none when nothing is.
void FlushOut();
