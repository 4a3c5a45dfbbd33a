// Zip's numbers: little-endian, 2, 4 or 8 bytes wide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The number of width bytes at `at`.
inline std::uint64_t Little(std::string_view bytes, std::size_t at,
                            int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

inline void PutLittle(std::string* out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i)
    out->push_back(static_cast<char>(value >> (8 * i)));
}
