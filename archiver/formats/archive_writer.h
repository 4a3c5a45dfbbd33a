// What the writing commands (a, u, d) need of a format: an existing
// archive opened for its update, with its entries as the update rules see
// them, and a new archive written from it and a plan of what to keep, drop,
// replace and add.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <optional>

#include "archiver/files/disk_selection.h"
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

// What a writer is set up from: -m and -p.
struct WriterSettings {
  std::vector<MethodParam> methods;
  std::optional<std::string> password;
};

// What a writer keeps of an existing archive to write its successor from,
// each format its own.
class OldArchive {
 public:
  virtual ~OldArchive() = default;
  // Whether some of its data is encrypted.
  virtual bool DataEncrypted() const { return false; }
};

// One archive to write into temp_fd.
struct WriteRequest {
  const Plan* plan = nullptr;
  const DiskScan* disk = nullptr;
  int temp_fd = -1;
};

class ArchiveWriter {
 public:
  virtual ~ArchiveWriter() = default;

  // The step before writing over an existing archive: it is read, and its
  // entries listed in order. With a password (-p), kPassword when that does
  // not open the archive's encrypted data: new entries are not to be
  // encrypted with a second one.
  virtual Result OpenOld(const std::string& path,
                         std::unique_ptr<OldArchive>* old,
                         std::vector<ArchivedEntry>* entries,
                         std::string* error) = 0;

  // Writes the new archive from old, which OpenOld made (nullptr for a new
  // archive). problems: lines for the report beside error, such as each
  // file that could not be read.
  virtual Result Write(const OldArchive* old, const WriteRequest& request,
                       std::vector<std::string>* problems,
                       std::string* error) = 0;
};
