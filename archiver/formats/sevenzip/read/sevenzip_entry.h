// A 7z file record as the reading commands see an entry: its type, mode
// and time as bsdtar shows them for the same archive.
#pragma once

#include "archiver/formats/archive_reader.h"
#include "archiver/formats/sevenzip/container/archive_model.h"

namespace sevenzip {

// Everything but a symbolic link's target, which is the file's data.
// file's properties and its name into *entry, whose strings' storage is
// kept.
void DescribeEntry(const FileRecord& file, std::string_view name, Entry* entry);

}  // namespace sevenzip
