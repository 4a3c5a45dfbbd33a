// Zip archives written by the library itself, each entry as it comes
// (zip_new_entries.h): entries of the old archive that are kept are copied
// as they are, without recompressing (zip_kept_entries.h); files from disk
// are compressed at the chosen method and level, encrypted with AES-256
// when a password is given. What stays in memory until the central
// directory is written is a few words per entry.
#pragma once

#include <memory>
#include <string>

#include "archiver/formats/archive_writer.h"

// The zip writer for -m and -p; with error for what it cannot honour.
Result MakeZipWriter(const WriterSettings& settings,
                     std::unique_ptr<ArchiveWriter>* writer,
                     std::string* error);
