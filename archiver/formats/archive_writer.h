// What the writing commands (a, u, d) need of a format: the entries of an
// existing archive as the update rules see them, and a new archive written
// from a plan of what to keep, drop, replace and add.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archiver/files/disk_selection.h"
#include "archiver/formats/archive_type.h"
#include "archiver/language/options.h"
#include "archiver/result_codes.h"

// What is known of one name for comparing it: its time, its size, whether
// it is a folder. The archive's times are as fine as its format keeps them.
struct TimedItem {
  std::int64_t mtime_ns = 0;
  std::uint64_t size = 0;
  bool is_dir = false;
};

// An entry of the old archive as the update rules see it.
struct ArchivedEntry {
  std::string name;  // without a trailing '/'
  TimedItem item;
  std::int64_t precision_ns = 1'000'000'000;  // of its time
};

// kAnti: the entry gives way to an anti-item of its name (7z only).
enum class Step { kKeep, kDrop, kReplace, kAnti };

// What one new archive is made of: for each entry of the old archive
// whether it is kept, dropped or replaced from disk, and which files from
// disk are added behind them.
struct Plan {
  std::vector<Step> old_steps;          // one per old entry, in order
  std::vector<std::size_t> replace_by;  // per old entry: the disk item
  std::vector<std::size_t> added;       // disk items, in the order found
  std::vector<std::size_t> anti_added;  // disk items named by anti-items

  bool Changes() const;
  std::size_t Count(Step step) const;
};

// One archive to write: old_path is empty for a new archive, old_count the
// number of entries it was listed with.
struct WriteRequest {
  std::string old_path;
  std::size_t old_count = 0;
  const Plan* plan = nullptr;
  const DiskScan* disk = nullptr;
  int temp_fd = -1;
};

class ArchiveWriter {
 public:
  virtual ~ArchiveWriter() = default;

  virtual Result List(const std::string& path,
                      std::vector<ArchivedEntry>* entries,
                      std::string* error) = 0;

  // Writes the new archive into request.temp_fd. problems: lines for the
  // report, beside error on failure (each file that could not be read), as
  // warnings on success.
  virtual Result Write(const WriteRequest& request,
                       std::vector<std::string>* problems,
                       std::string* error) = 0;
};

// The writer of a type, set up from the command's -m and -p; with error
// for a setting it cannot honour.
Result MakeArchiveWriter(ArchiveType type, const Options& options,
                         std::unique_ptr<ArchiveWriter>* writer,
                         std::string* error);
