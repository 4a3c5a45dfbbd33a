// The header's bytes: numbers in the format's variable-length form, the
// streams of the folders and the files' properties.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archiver/formats/sevenzip/container/header_ids.h"
#include "archiver/formats/sevenzip/container/write_model.h"

namespace sevenzip {

class HeaderBytes {
 public:
  void Byte(std::uint8_t value) { bytes_.push_back(value); }
  void Number(std::uint64_t value);
  void UInt32(std::uint32_t value);
  void UInt64(std::uint64_t value);
  void Bytes(const std::vector<std::uint8_t>& data);
  // Most significant bit first, padded to whole bytes.
  void Bits(const std::vector<bool>& bits);
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Pack info, folders and substreams; pack_pos is where the first folder's
// packed streams start, after the signature header.
void WriteStreamsInfo(std::uint64_t pack_pos,
                      const std::vector<HeaderFolder>& folders,
                      HeaderBytes* out);
void WriteFolder(const HeaderFolder& folder, HeaderBytes* out);
// The whole plain header.
std::vector<std::uint8_t> WriteHeader(const std::vector<HeaderFolder>& folders,
                                      const std::vector<HeaderFile>& files);
// The 32 bytes at the start of the archive that point at the header.
std::vector<std::uint8_t> SignatureHeader(std::uint64_t header_offset,
                                          std::uint64_t header_size,
                                          std::uint32_t header_crc);
std::uint32_t Crc32(const void* data, std::size_t size,
                    std::uint32_t crc = 0);

}  // namespace sevenzip
