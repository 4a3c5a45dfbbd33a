// The files on disk that a writing command takes: each name or wildcard is
// looked up from the base folder (its folder parts name folders, its last
// part is matched in the folder they lead to, and at any depth below when
// it recurses); a folder that is selected comes with everything below it.
// Links are taken as links, never followed. Each folder is read once and
// its items looked at through its descriptor, not by their full paths.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "archiver/files/disk_scan.h"
#include "archiver/language/selection.h"

// A file the scan must never take, such as the archive being written.
struct FileId {
  dev_t device;
  ino_t inode;
};

// False, with error, when the base folder or a folder below it cannot be
// read.
bool ScanDisk(const std::string& base_folder, const Selection& selection,
              const std::vector<FileId>& skip, DiskScan* scan,
              std::string* error);
