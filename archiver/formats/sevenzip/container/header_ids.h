// The fixed numbers of the 7z header, shared by its parser and its writer.
#pragma once

#include <cstdint>

namespace sevenzip {

// The first six bytes of every 7z archive.
constexpr std::uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};

// Property ids of the header's sections.
enum PropertyId : std::uint64_t {
  kIdEnd = 0x00,
  kIdHeader = 0x01,
  kIdArchiveProperties = 0x02,
  kIdAdditionalStreamsInfo = 0x03,
  kIdMainStreamsInfo = 0x04,
  kIdFilesInfo = 0x05,
  kIdPackInfo = 0x06,
  kIdUnpackInfo = 0x07,
  kIdSubStreamsInfo = 0x08,
  kIdSize = 0x09,
  kIdCrc = 0x0A,
  kIdFolder = 0x0B,
  kIdCodersUnpackSize = 0x0C,
  kIdNumUnpackStream = 0x0D,
  kIdEmptyStream = 0x0E,
  kIdEmptyFile = 0x0F,
  kIdAnti = 0x10,
  kIdName = 0x11,
  kIdCTime = 0x12,
  kIdATime = 0x13,
  kIdMTime = 0x14,
  kIdWinAttributes = 0x15,
  kIdEncodedHeader = 0x17,
  kIdDummy = 0x19,
};

}  // namespace sevenzip
