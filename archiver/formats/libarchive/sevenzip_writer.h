// Archives of the native type, written with libarchive's writer for it.
// That writer makes one solid block and cannot take entries over as they
// are, so every new archive is written whole: kept entries are read from
// the old archive and compressed again, in their order, with the chosen
// method and level.
#pragma once

#include <memory>
#include <string>

#include "archiver/formats/archive_writer.h"

// The 7z writer for -m; with error for what it cannot honour (-p).
Result MakeSevenZipWriter(const Options& options,
                          std::unique_ptr<ArchiveWriter>* writer,
                          std::string* error);
