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

// An entry to compress from disk: new, or replacing an old entry's data.
struct NewZipEntry {
  const DiskItem* item;
  std::optional<zip_uint64_t> replaces;
};

// Adds the entries to an open archive; their data is read and compressed
// when the archive is closed. Problems with the files go to problems,
// which must outlive the archive.
bool AddZipEntries(zip_t* zip, const std::vector<NewZipEntry>& entries,
                   const ZipSettings& settings,
                   std::vector<std::string>* problems, std::string* error);

Result ListZipEntries(const std::string& path,
                      std::vector<ArchivedEntry>* entries, std::string* error);

// Writes the new archive into temp_fd as the plan says. old_path is empty
// for a new archive; old_count is the number of entries it was listed with.
Result WriteZip(const std::string& old_path, std::size_t old_count,
                const Plan& plan, const DiskScan& disk,
                const ZipSettings& settings, int temp_fd,
                std::vector<std::string>* problems, std::string* error);
