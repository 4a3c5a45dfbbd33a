// CRC-32 as zip, gzip and 7z store it (zlib's crc32): with ISA-L's
// folding code where it is built (about four times the speed of Debian's
// zlib 1.2.13 here), else zlib.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC of data following crc, the CRC of what came before (0 at first).
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);
