// Checks of whole compressed files whose checksums libarchive's decoders
// skip: a gzip member's trailer (CRC-32 and length) and an lz4 frame's
// content and block checksums. The other compressions libarchive reads
// either verify their own checks (bzip2, xz, zstd, lzip) or have none.
#pragma once

#include <string>

#include "archiver/result_codes.h"

// filter: libarchive's code of the compression around the whole file.
// kSuccess for compressions that need no check here.
Result CheckStream(const std::string& path, int filter, std::string* error);
