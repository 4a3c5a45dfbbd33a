// What zip's readers and writer share of its records: the general-purpose
// flags they set and test, and the blocks of an extra field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archiver/formats/zip/little_endian.h"

// General-purpose flag 0: the entry is encrypted.
constexpr std::uint16_t kEncryptedFlag = 1;
// General-purpose flag 11: the name and comment are UTF-8.
constexpr std::uint16_t kUtf8Flag = 1 << 11;

// The extra field of that id among fields as stored, or empty.
inline std::string_view ExtraField(std::string_view extra, std::uint16_t id) {
  while (extra.size() >= 4) {
    std::size_t field_id = Little(extra, 0, 2), length = Little(extra, 2, 2);
    if (4 + length > extra.size())
      break;
    if (field_id == id)
      return extra.substr(4, length);
    extra.remove_prefix(4 + length);
  }
  return {};
}
