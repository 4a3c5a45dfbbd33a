/*
 * Gathers output bytes in one buffer, which PutChar fills and FlushOut empties; the other
 * functions all go through PutChar. A caller must flush at the end, or text after the last control
 * byte is lost.
 */
#include "console/output_writer.h"

#include "platform/platform.h"

char OutBuffer[kOutBufferSize];
char* OutCursor = OutBuffer;

// Receives the count the write call reports; nothing reads it.
static std::uint32_t WrittenCount;

void FlushOut() {
  if (OutCursor == OutBuffer)
    return;
  WriteFile(reinterpret_cast<void*>(STD_OUTPUT_HANDLE), OutBuffer,
            static_cast<std::uint32_t>(OutCursor - OutBuffer), &WrittenCount,
            nullptr);
  OutCursor = OutBuffer;
}

void PutChar(char byte) {
  *OutCursor++ = byte;
  // Compared as unsigned, since a signed char from 0x80 up would be negative and flush each time.
  if (OutCursor == OutBuffer + kOutBufferSize ||
      static_cast<unsigned char>(byte) < 0x20)
    FlushOut();
}

void PutText(const char* text) {
  while (*text != '\0')
    PutChar(*text++);
}

void PutNewLine() {
  PutChar(13);
  PutChar(10);
}

void PutDecimal5(std::uint16_t value) {
  unsigned remainder = value;
  // Starting at 10000 keeps leading zeros: 920 gives 00920.
  for (unsigned divisor = 10000; divisor != 0; divisor /= 10) {
    PutChar(static_cast<char>('0' + remainder / divisor));
    remainder %= divisor;
  }
}

// One nibble as a digit or an upper-case letter.
static void PutNibble(unsigned nibble) {
  // The 7 skips the characters between '9' and 'A': 10 gives 48 + 10 + 7 = 65, 'A'.
  PutChar(static_cast<char>(nibble < 10 ? '0' + nibble : '0' + nibble + 7));
}

void PutHex8(std::uint32_t value) {
  for (int shift = 28; shift >= 0; shift -= 4)
    PutNibble((value >> shift) & 0xF);
}
