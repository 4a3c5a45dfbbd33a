// Checks of compressed layers whose checksums libarchive's decoders skip:
// a gzip member's trailer (CRC-32 and length) and an lz4 frame's content
// and block checksums, at every depth (a .tar.gz inside xz, uuencoding or
// another gzip). The layers outside the one checked are decoded with
// libarchive's own filters. The other compressions libarchive reads either
// verify their own checks (bzip2, xz, zstd, lzip) or have none.
#pragma once

#include <string>
#include <vector>

#include "archiver/result_codes.h"

// filters: libarchive's codes of the compressions around the archive, the
// outermost (the file's own) first. kSuccess when every gzip and lz4
// layer among them, from the one at first on, checks out.
Result CheckStreams(const std::string& path, const std::vector<int>& filters,
                    std::size_t first, std::string* error);
