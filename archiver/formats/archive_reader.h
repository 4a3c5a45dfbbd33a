// What the reading commands (l, t, e, x) see of an archive, whatever its
// format: its entries one after another, each with its data on demand.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "archiver/result_codes.h"

enum class EntryType { kFile, kFolder, kSymlink, kHardlink, kOther };

struct Entry {
  std::string path;  // as stored, UTF-8 where the archive says so
  EntryType type = EntryType::kFile;
  std::int64_t size = 0;
  bool size_known = false;
  std::int64_t packed = 0;  // the stored size, where the format records it
  bool packed_known = false;
  unsigned mode = 0;  // permission bits
  bool has_mtime = false;
  std::time_t mtime = 0;
  long mtime_ns = 0;
  std::string link_target;  // of a symbolic or hard link
  bool encrypted = false;
  std::size_t index = 0;  // its place in the archive, from 0
  // Entries of one group are consecutive, and decoded in their order by one
  // decoder (a solid block); different groups on different threads. Zip:
  // every entry is a group of its own.
  std::size_t group = 0;
  bool anti = false;  // 7z: an anti-item, whose extraction removes the name
  // An empty name of a hard-link group whose data a later name carries
  // (cpio's newc): the name is complete only once that data is there.
  bool data_later = false;
  // A folder whose stored bytes t, e and x read and check as a file's
  // (zip: its local header, and the data it may carry), though a folder
  // keeps none: a folder that fails is not made.
  bool check_data = false;
};

// Makes *entry a fresh one, keeping its strings' storage for the next (no
// allocation per entry where the names are alike).
inline void ClearEntry(Entry* entry) {
  std::string path = std::move(entry->path);
  std::string link_target = std::move(entry->link_target);
  *entry = Entry();
  path.clear();
  link_target.clear();
  entry->path = std::move(path);
  entry->link_target = std::move(link_target);
}

// A run of an entry's data: bytes at offset within the file.
using DataSink = std::function<bool(std::int64_t offset, const void* data,
                                    std::size_t size)>;

// Reads entries' data on a worker thread, on its own handle of the
// archive, independently of the reader and of other decoders.
class EntryDecoder {
 public:
  virtual ~EntryDecoder() = default;

  // All data of the entry at that place in the archive, as ReadData.
  virtual Result ReadData(std::size_t index, const DataSink& sink,
                          std::string* error) = 0;
};

class ArchiveReader {
 public:
  virtual ~ArchiveReader() = default;

  // The next entry. kSuccess with *end set at the end of the archive.
  virtual Result Next(Entry* entry, bool* end, std::string* error) = 0;

  // Damage that the last Next went past to reach its entry or the end (a
  // header it skipped over): what it is, and that the entries stored there
  // are lost. Empty where there was none.
  virtual std::string PassedDamage() const { return ""; }

  // Reads all of the current entry's data. A sink that returns false stops
  // the reading with kWriteError.
  virtual Result ReadData(const DataSink& sink, std::string* error) = 0;

  // The archive's type and its compressions, such as "tar, gzip".
  virtual std::string TypeName() const = 0;

  // The archive's own comment as stored; empty where it has none or the
  // format keeps none.
  virtual std::string Comment() const { return ""; }

  // A decoder for one more worker thread, where the format can decode
  // entries apart from Next; nullptr where it reads them in order only,
  // through ReadData.
  virtual std::unique_ptr<EntryDecoder> MakeDecoder() { return nullptr; }

  // Whether all the data given so far has passed its checks. An archive
  // inside a compression that is checked only as it is read (a gzip
  // member's trailer at its end, an xz block's check after the block)
  // gives data before the check that covers it: it is certain once the
  // reading has reached the end and the last check passed.
  virtual bool Certain() const { return true; }

  // Makes the data certain, whatever the reading has reached: the
  // compression is checked whole now, apart from the reading, unless its
  // check has already passed or failed. kSuccess when it passes.
  virtual Result Confirm(std::string* /*error*/) { return Result::kSuccess; }
};

// How an archive is opened. verify: check what the format can check as a
// whole before any entry is trusted (t, e and x; l only lists).
struct OpenRequest {
  std::string path;
  std::optional<std::string> password;
  bool verify = false;
  // A 7z that libarchive reads: the names of its anti-items, which
  // libarchive does not flag, as the project's 7z reader found them.
  std::set<std::string> anti_names;
  // The threads that may decode one stream in parts, as -mmt says (0: one
  // per available core).
  unsigned threads = 1;
};
