// Decoders for the zip methods that libzip leaves to others here: LZMA
// (14), Zstandard (93) and XZ (95). libzip hands over the entry's data
// decrypted but still compressed; these decode it and check its CRC-32.
#pragma once

#include <zip.h>

#include <cstdint>
#include <string>

#include "archiver/formats/archive_reader.h"

bool DecodesStream(std::uint16_t method);

// Reads raw to its end, decoding by method into sink: size bytes whose
// CRC-32 must be crc.
Result DecodeStream(std::uint16_t method, zip_file_t* raw, std::uint64_t size,
                    std::uint32_t crc, const DataSink& sink,
                    std::string* error);
