// Zip archives written with libzip: entries of the old archive that are
// kept are copied as they are, without recompressing; files from disk are
// compressed at the chosen method and level, encrypted with AES-256 when a
// password is given.
#pragma once

#include <zip.h>

#include <optional>
#include <string>
#include <vector>

#include "archiver/disk_selection.h"
#include "archiver/result_codes.h"
#include "archiver/write_method.h"
#include "archiver/write_plan.h"

struct ZipSettings {
  ZipMethod method;
  std::optional<std::string> password;
};

Result ListZipEntries(const std::string& path,
                      std::vector<ArchivedEntry>* entries, std::string* error);

// Writes the new archive into temp_fd as the plan says, deflating on
// every core when the files are worth it. old_path is empty
// for a new archive; old_count is the number of entries it was listed with.
Result WriteZip(const std::string& old_path, std::size_t old_count,
                const Plan& plan, const DiskScan& disk,
                const ZipSettings& settings, int temp_fd,
                std::vector<std::string>* problems, std::string* error);
