#include "archiver/formats/sevenzip/coders/lzma2_chunks.h"

#include <algorithm>

namespace sevenzip {
namespace {

// Headers are read a window at a time: a stream of small chunks costs few
// reads, one of large chunks a few bytes each.
constexpr std::size_t kWindow = 4096;

class HeaderReader {
 public:
  HeaderReader(const ReadAt& read, std::uint64_t size)
      : read_(read), size_(size) {}

  // The `count` bytes at `offset`, or nullptr where the stream ends first
  // or cannot be read.
  const std::uint8_t* At(std::uint64_t offset, std::size_t count) {
    if (offset > size_ || count > size_ - offset)
      return nullptr;
    if (offset < start_ || offset + count > start_ + filled_) {
      start_ = offset;
      filled_ = static_cast<std::size_t>(
          std::min<std::uint64_t>(kWindow, size_ - offset));
      if (!read_(offset, window_, filled_)) {
        filled_ = 0;
        return nullptr;
      }
    }
    return window_ + (offset - start_);
  }

 private:
  const ReadAt& read_;
  std::uint64_t size_;
  std::uint64_t start_ = 0;
  std::size_t filled_ = 0;
  std::uint8_t window_[kWindow];
};

struct Chunk {
  bool end = false;
  bool reset = false;  // of the dictionary
  std::uint64_t size = 0;  // header and data
  std::uint64_t unpacked = 0;
};

// The chunk whose header is at `offset`; false where there is none.
bool ReadChunk(HeaderReader& reader, std::uint64_t offset, Chunk* chunk) {
  const std::uint8_t* h = reader.At(offset, 1);
  if (h == nullptr)
    return false;
  std::uint8_t control = h[0];
  *chunk = Chunk();
  if (control == 0x00) {
    chunk->end = true;
    return true;
  }
  if (control == 0x01 || control == 0x02) {  // stored
    if ((h = reader.At(offset, 3)) == nullptr)
      return false;
    chunk->reset = control == 0x01;
    chunk->unpacked = (std::uint64_t{h[1]} << 8 | h[2]) + 1;
    chunk->size = 3 + chunk->unpacked;
    return true;
  }
  if (control < 0x80)
    return false;
  std::size_t header = control >= 0xC0 ? 6 : 5;  // with new properties
  if ((h = reader.At(offset, header)) == nullptr)
    return false;
  chunk->reset = control >= 0xE0;
  chunk->unpacked =
      (std::uint64_t{control & 0x1Fu} << 16 | std::uint64_t{h[1]} << 8 | h[2]) +
      1;
  chunk->size = header + (std::uint64_t{h[3]} << 8 | h[4]) + 1;
  return true;
}

}  // namespace

bool CutLzma2Stream(const ReadAt& read, std::uint64_t packed_size,
                    std::uint64_t unpack_size, std::uint64_t min_part,
                    std::vector<Lzma2Part>* parts) {
  parts->clear();
  HeaderReader reader(read, packed_size);
  std::vector<Lzma2Part> found;
  Lzma2Part part;
  std::uint64_t offset = 0, total = 0;
  while (offset < packed_size) {
    Chunk chunk;
    if (!ReadChunk(reader, offset, &chunk))
      return false;
    if (chunk.end)
      break;
    if (offset == 0 && !chunk.reset)
      return false;
    if (chunk.reset && part.unpacked_size >= min_part && offset > 0) {
      found.push_back(part);
      part = Lzma2Part{offset, 0, 0};
    }
    // Both sums stay below the packed and unpack sizes, so neither wraps.
    if (chunk.size > packed_size - offset ||
        chunk.unpacked > unpack_size - total)
      return false;
    offset += chunk.size;
    total += chunk.unpacked;
    part.packed_size += chunk.size;
    part.unpacked_size += chunk.unpacked;
  }
  if (total != unpack_size)
    return false;
  found.push_back(part);
  *parts = std::move(found);
  return true;
}

}  // namespace sevenzip
