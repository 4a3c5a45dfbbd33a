// What a zip archive's central directory tells that libarchive does not:
// the packed size of each entry, and whether entries share their bytes
// (overlap), as hostile archives do to multiply their size.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

// Keyed by the stored name with '/' for every '\\', as readers give it; a
// name stored twice has no size here.
using PackedSizes = std::unordered_map<std::string, std::int64_t>;

struct ZipDirectory {
  PackedSizes packed;  // empty when the directory cannot be read
  bool overlapping = false;
  std::string comment;  // the archive's, from the end record
};

// A stored name as a key of PackedSizes.
std::string PackedSizeKey(std::string name);

ZipDirectory ReadZipDirectory(const std::string& path);
