// A zip archive opened with libzip, for the encrypted entries' data, and
// the check that libzip's entry of a number is the one of the directory
// as read here (see zip_directory.h), so that the number means the same to
// both.
#pragma once

#include <zip.h>

#include <string>

#include "archiver/formats/zip/zip_directory.h"
#include "archiver/result_codes.h"

// Opens path read-only. A file that begins as a zip but has no valid
// central directory is damaged; a part of a split archive is unsupported.
Result OpenZip(const std::string& path, zip_t** zip, std::string* error);

// Whether libzip's entry of that number is the directory's.
bool SameEntry(zip_t* zip, const ZipDirectory& directory, std::size_t index);
