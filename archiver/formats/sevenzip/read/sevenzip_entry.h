// A 7z file record as the reading commands see an entry: its type, mode
// and time as bsdtar shows them for the same archive.
#pragma once

#include "archiver/formats/archive_reader.h"
#include "archiver/formats/sevenzip/container/archive_model.h"

namespace sevenzip {

// Everything but a symbolic link's target, which is the file's data.
Entry EntryOf(const FileRecord& file);

}  // namespace sevenzip
