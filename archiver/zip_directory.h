// The packed sizes of a zip archive's entries, from its central directory,
// which libarchive reads but does not tell. Keyed by the stored name; a
// name stored twice has no size here.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

using PackedSizes = std::unordered_map<std::string, std::int64_t>;

// Empty when the directory cannot be found or read: sizes are then unknown.
PackedSizes ReadZipPackedSizes(const std::string& path);
