// What a zip archive's central directory tells that libarchive does not:
// the packed size of each entry, and whether entries share their bytes
// (overlap), as hostile archives do to multiply their size.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

// Keyed by the stored name; a name stored twice has no size here.
using PackedSizes = std::unordered_map<std::string, std::int64_t>;

struct ZipDirectory {
  PackedSizes packed;  // empty when the directory cannot be read
  bool overlapping = false;
};

ZipDirectory ReadZipDirectory(const std::string& path);
