// The zip methods decoded here rather than in libzip: Store, Deflate,
// Deflate64 and BZip2, LZMA (14), Zstandard (93) and XZ (95), which this
// build's libzip lacks. Entries that are not encrypted are read straight
// from the file, so that worker threads need no libzip handle of their
// own; encrypted ones are decrypted by libzip. Each decodes its compressed
// bytes and checks the CRC-32.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "archiver/formats/archive_reader.h"

bool DecodesStream(std::uint16_t method);

// Fills buffer with up to size compressed bytes: the count, 0 at the end,
// -1 with error on a failure.
using CompressedSource =
    std::function<std::int64_t(void* buffer, std::size_t size,
                               std::string* error)>;

// Reads source to its end, decoding by method into sink: size bytes whose
// CRC-32 must be crc, where the entry keeps one.
Result DecodeStream(std::uint16_t method, const CompressedSource& source,
                    std::uint64_t size, std::optional<std::uint32_t> crc,
                    const DataSink& sink, std::string* error);
