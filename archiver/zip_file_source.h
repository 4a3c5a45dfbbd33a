// A file to store, as a libzip source that reads it through SourceFile, so
// that a file which changes or vanishes while libzip compresses it fails
// the archive's commit. Each failure is noted in problems, which must
// outlive the source.
#pragma once

#include <zip.h>

#include <string>
#include <vector>

#include "archiver/disk_selection.h"

zip_source_t* MakeZipFileSource(zip_t* zip, const DiskItem& item,
                                std::vector<std::string>* problems);
