// Archives of the native type packed with PPMd, written with libarchive's
// writer. That writer makes one solid block and cannot take entries over
// as they are, so every new archive is written whole: kept entries are
// read from the old archive and compressed again, in their order.
#pragma once

#include <memory>
#include <string>

#include "archiver/formats/archive_writer.h"

// The PPMd writer at a level, 0..9.
Result MakePpmdSevenZipWriter(int level,
                          std::unique_ptr<ArchiveWriter>* writer,
                          std::string* error);
