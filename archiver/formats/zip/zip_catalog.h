// A zip archive opened with libzip, and its central directory read again
// beside it (see zip_directory.h): the same entries, in the same order,
// with their names decoded as their writers meant them (see zip_names.h).
// The reader and the writer's listing both take names from here, so that
// l, t, e, x, d and u see every name alike.
#pragma once

#include <zip.h>

#include <string>
#include <vector>

#include "archiver/formats/zip/zip_directory.h"
#include "archiver/result_codes.h"

struct ZipCatalog {
  ZipDirectory directory;
  std::vector<std::string> names;  // UTF-8, one per entry
};

// Opens path read-only. A file that begins as a zip but has no valid
// central directory is damaged; a part of a split archive is unsupported.
Result OpenZip(const std::string& path, zip_t** zip, std::string* error);

// The directory of the open zip, checked against libzip's entries.
Result ReadZipCatalog(zip_t* zip, const std::string& path,
                      ZipCatalog* catalog, std::string* error);
