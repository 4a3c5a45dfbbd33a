// The header: the 32-byte start header, and the header block it points to,
// plain or encoded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archiver/formats/sevenzip/container/archive_model.h"
#include "archiver/formats/sevenzip/container/failures.h"

namespace sevenzip {

constexpr std::size_t kStartHeaderSize = 32;

// Whether `size` bytes start with the 7z signature.
bool HasSignature(const std::uint8_t* bytes, std::size_t size);

// Checks the signature, the version and the start header's CRC, and fills
// the next header's offset and size, which must lie within `file_size`.
// Returns the next header's CRC in `*next_header_crc`.
Result ParseStartHeader(const std::uint8_t* bytes, std::uint64_t file_size,
                        ArchiveModel* model, std::uint32_t* next_header_crc,
                        std::string* error);

// Parses one header block. A plain header fills `model`; an encoded one
// fills only its pack streams and folders, which hold the real header
// packed, and sets `*encoded`.
Result ParseHeaderBlock(const std::uint8_t* data, std::size_t size,
                        std::uint64_t file_size, ArchiveModel* model,
                        bool* encoded, std::string* error);

}  // namespace sevenzip
