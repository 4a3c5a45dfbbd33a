// A zip archive opened with libzip, for what needs it (writing, and the
// encrypted entries' data), and its central directory as read here (see
// zip_directory.h), checked to hold the same entries in the same order as
// libzip's, so that an entry's number means the same to both.
#pragma once

#include <zip.h>

#include <string>

#include "archiver/formats/zip/zip_directory.h"
#include "archiver/result_codes.h"

// Opens path read-only. A file that begins as a zip but has no valid
// central directory is damaged; a part of a split archive is unsupported.
Result OpenZip(const std::string& path, zip_t** zip, std::string* error);

// The directory of the open zip, the one with libzip's entries.
Result ReadZipCatalog(zip_t* zip, const std::string& path,
                      ZipDirectory* directory, std::string* error);

// Whether libzip's entry of that number is the directory's.
bool SameEntry(zip_t* zip, const ZipDirectory& directory, std::size_t index);
