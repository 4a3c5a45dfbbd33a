// The writer of the native type behind the writing commands: the
// project's own, for every coder but PPMd, which goes to libarchive's
// writer (one solid block, no encryption, no PPMd parameters).
#pragma once

#include <memory>
#include <string>

#include "archiver/formats/archive_writer.h"

// The 7z writer for -m and -p; with error for what it cannot honour.
Result MakeSevenZipWriter(const Options& options,
                          std::unique_ptr<ArchiveWriter>* writer,
                          std::string* error);
