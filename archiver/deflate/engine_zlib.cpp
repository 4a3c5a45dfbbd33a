// The engine of a build without ISA-L: zlib decodes and sums.
#include <zlib.h>

#include <algorithm>

#include "archiver/deflate/crc32.h"
#include "archiver/deflate/inflater.h"
#include "archiver/deflate/part_inflater.h"

std::unique_ptr<Inflater> MakeInflater() { return MakeZlibInflater(); }

const char* InflateEngineName() { return "zlib"; }

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
  const Bytef* bytes = static_cast<const Bytef*>(data);
  uLong sum = crc;
  while (size > 0) {
    uInt step = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    sum = crc32(sum, bytes, step);
    bytes += step;
    size -= step;
  }
  return static_cast<std::uint32_t>(sum);
}

// zlib's state cannot be started at a chosen bit with a window of marks.
std::unique_ptr<PartInflater> MakePartInflater() { return nullptr; }
