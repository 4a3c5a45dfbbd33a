// The writer of the native type behind the writing commands: the
// project's own, for every coder but PPMd, which libarchive's writer
// writes (one solid block, no encryption, no PPMd parameters).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "archiver/formats/archive_writer.h"

// The 7z writer for -m and -p; with error for what it cannot honour. For
// PPMd none is made: *ppmd_level says the level (0 to 9) to ask
// libarchive's writer for.
Result MakeSevenZipWriter(const WriterSettings& wanted,
                          std::unique_ptr<ArchiveWriter>* writer,
                          std::optional<int>* ppmd_level, std::string* error);
