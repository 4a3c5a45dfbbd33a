// The files on disk that a writing command takes: each name or wildcard is
// looked up from the base folder (its folder parts name folders, its last
// part is matched in the folder they lead to, and at any depth below when
// it recurses); a folder that is selected comes with everything below it.
// Links are taken as links, never followed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "archiver/language/selection.h"

enum class DiskKind { kFile, kFolder, kLink };

struct DiskItem {
  std::string name;  // as stored: relative, '/' between parts
  std::string path;  // where it is on disk
  DiskKind kind = DiskKind::kFile;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  mode_t mode = 0;
  std::string link_target;
};

struct DiskScan {
  std::vector<DiskItem> items;  // in the order found, folders before contents
  std::unordered_map<std::string, std::size_t> by_name;
  // Names left out, each with why: special files, names not UTF-8 or
  // holding \ (which archives and their readers take for a separator), names
  // and wildcards that match nothing.
  std::vector<std::string> not_stored;
};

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
