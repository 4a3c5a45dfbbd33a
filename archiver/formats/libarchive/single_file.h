// A single compressed file (.gz, .bz2, .xz, .zst, .lz4, .lzma, .Z) read as
// an archive of one entry: named after the file without its suffix, or by
// the name a gzip header keeps.
#pragma once

#include <ctime>
#include <string>

struct SingleEntry {
  std::string name;
  bool has_mtime = false;
  std::time_t mtime = 0;
};

// The entry of the compressed file at path.
SingleEntry DescribeSingleFile(const std::string& path);
