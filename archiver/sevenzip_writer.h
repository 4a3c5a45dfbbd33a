// Archives of the native type, written with libarchive's writer for it.
// That writer makes one solid block and cannot take entries over as they
// are, so every new archive is written whole: kept entries are read from
// the old archive and compressed again, in their order, with the chosen
// method and level.
#pragma once

#include <string>
#include <vector>

#include "archiver/disk_selection.h"
#include "archiver/result_codes.h"
#include "archiver/write_method.h"
#include "archiver/write_plan.h"

Result ListSevenZipEntries(const std::string& path,
                           std::vector<ArchivedEntry>* entries,
                           std::string* error);

// Writes the new archive into temp_fd as the plan says. old_path is empty
// for a new archive; old_count is the number of entries it was listed with.
Result WriteSevenZip(const std::string& old_path, std::size_t old_count,
                     const Plan& plan, const DiskScan& disk,
                     const SevenZipMethod& method, int temp_fd,
                     std::string* error);
