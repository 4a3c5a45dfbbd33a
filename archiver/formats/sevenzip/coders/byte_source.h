// A pull stream of bytes: the packed streams of a folder and the coders
// stacked on them are each one, so a folder decodes by reading its top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "archiver/formats/sevenzip/container/failures.h"

namespace sevenzip {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `capacity` bytes; `*got` is 0 only at the end.
  virtual Result Read(std::uint8_t* data, std::size_t capacity,
                      std::size_t* got, std::string* error) = 0;
};

// Each coder's input is read in blocks of this size.
constexpr std::size_t kInputBlock = 1 << 16;

// The bytes a read of `capacity` may take when `left` remain.
inline std::size_t ReadSize(std::size_t capacity, std::uint64_t left) {
  return capacity < left ? capacity : static_cast<std::size_t>(left);
}

inline Result CutOff(std::string* error) {
  return Damaged("the data is cut off", error);
}

// Exactly `size` bytes of `input`: a shorter input is damage.
std::unique_ptr<ByteSource> MakeCopyDecoder(std::unique_ptr<ByteSource> input,
                                           std::uint64_t size);

// `size` bytes at `offset` of the file `fd`, read with pread so that
// several threads can share the descriptor; checks `crc` when `has_crc`.
std::unique_ptr<ByteSource> MakePackSource(int fd,
                                           std::uint64_t offset,
                                           std::uint64_t size,
                                           bool has_crc,
                                           std::uint32_t crc);

}  // namespace sevenzip
