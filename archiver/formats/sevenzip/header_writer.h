// The header's bytes: numbers in the format's variable-length form, the
// streams of the folders and the files' properties.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archiver/formats/sevenzip/write_model.h"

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

// The property ids of the header.
enum Property : std::uint8_t {
  kEnd = 0x00, kHeader = 0x01, kMainStreamsInfo = 0x04, kFilesInfo = 0x05,
  kPackInfo = 0x06, kUnpackInfo = 0x07, kSubStreamsInfo = 0x08, kSize = 0x09,
  kCrc = 0x0A, kFolder = 0x0B, kCodersUnpackSize = 0x0C,
  kNumUnpackStream = 0x0D, kEmptyStream = 0x0E, kEmptyFile = 0x0F,
  kAnti = 0x10, kName = 0x11, kMTime = 0x14, kWinAttributes = 0x15,
  kEncodedHeader = 0x17,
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
