// The zip methods decoded here rather than in libzip: Store, Deflate and
// BZip2 for entries that are not encrypted (read straight from the file,
// so that worker threads need no libzip handle of their own), and LZMA
// (14), Zstandard (93) and XZ (95), which this build's libzip lacks. Each
// decodes its compressed bytes and checks the CRC-32.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archiver/formats/archive_reader.h"

bool DecodesStream(std::uint16_t method);

// Fills buffer with up to size compressed bytes: the count, 0 at the end,
// -1 with error on a failure.
using CompressedSource =
    std::function<std::int64_t(void* buffer, std::size_t size,
                               std::string* error)>;

// Reads source to its end, decoding by method into sink: size bytes whose
// CRC-32 must be crc.
Result DecodeStream(std::uint16_t method, const CompressedSource& source,
                    std::uint64_t size, std::uint32_t crc,
                    const DataSink& sink, std::string* error);
