// The parts of the header parser, one per section of the header.
#pragma once

#include <cstdint>

#include "archiver/formats/sevenzip/archive_model.h"
#include "archiver/formats/sevenzip/byte_reader.h"
#include "archiver/formats/sevenzip/status.h"

namespace sevenzip {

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

// Limits on one folder, far above what writers use; they bound the work
// of checking a hostile chain.
constexpr std::uint64_t kMaxCoders = 32;
constexpr std::uint64_t kMaxFolderStreams = 32;

inline Status HeaderDamaged(const char* what) {
  return Damaged(std::string("the header is damaged (") + what + ")");
}

// Pack info, unpack info (folders) and substreams, up to their end id.
// Packed streams must lie within `file_size`.
Status ParseStreamsInfo(ByteReader& reader,
                        std::uint64_t file_size,
                        ArchiveModel* model);

// One folder record, its coder chain checked.
Status ParseFolder(ByteReader& reader, Folder* folder);

// The file properties; ties each file with data to its substream.
Status ParseFilesInfo(ByteReader& reader, ArchiveModel* model);

}  // namespace sevenzip
