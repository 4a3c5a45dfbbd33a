// What a folder's decoding hands its caller: each file's start, its data
// in order, and its end with the result of its CRC check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archiver/result_codes.h"

namespace sevenzip {

class FolderSink {
 public:
  virtual ~FolderSink() = default;
  // `file` indexes the archive's files. Any result but kSuccess stops the
  // decoding, which then returns that result.
  virtual Result FileStart(std::size_t file) = 0;
  virtual Result FileData(const std::uint8_t* data, std::size_t size) = 0;
  // `crc_ok` is true also for a file without a stored CRC.
  virtual Result FileEnd(std::size_t file, bool crc_ok) = 0;
};

}  // namespace sevenzip
