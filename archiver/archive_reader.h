// Reading archives through libarchive: every format and compression it
// reads safely (no external programs, no formats that read other files),
// passwords, names as UTF-8, entries one after another, data in blocks.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "archiver/result_codes.h"
#include "archiver/utf8_locale.h"

struct archive;
struct archive_entry;

enum class EntryType { kFile, kFolder, kSymlink, kHardlink, kOther };

struct Entry {
  std::string path;  // as stored, UTF-8 where the archive says so
  EntryType type = EntryType::kFile;
  std::int64_t size = 0;
  bool size_known = false;
  unsigned mode = 0;  // permission bits
  bool has_mtime = false;
  std::time_t mtime = 0;
  long mtime_ns = 0;
  std::string link_target;  // of a symbolic or hard link
  bool encrypted = false;
};

// A run of an entry's data: bytes at offset within the file.
using DataSink = std::function<bool(std::int64_t offset, const void* data,
                                    std::size_t size)>;

class ArchiveReader {
 public:
  ArchiveReader();
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // Opens the archive and reads its first header, so that a file no format
  // recognises fails here.
  Result Open(const std::string& path,
              const std::optional<std::string>& password, std::string* error);

  // The next entry. kSuccess with *end set at the end of the archive.
  Result Next(Entry* entry, bool* end, std::string* error);

  // Reads all of the current entry's data. A sink that returns false stops
  // the reading with kWriteError.
  Result ReadData(const DataSink& sink, std::string* error);

  // The archive's type and its compressions, such as "tar, gzip".
  std::string TypeName() const;
  bool IsZip() const;
  bool IsSevenZip() const;
  // True when the entries lie stored one after another, uncompressed as a
  // whole (tar, cpio, ar, iso): an entry's packed size is its size.
  bool StoresEntriesPlain() const;
  // The libarchive code of the compression around the whole file, or 0.
  int OuterFilter() const;

 private:
  Result Failure(const char* what, std::string* error) const;
  Result DataFailure(std::string* error) const;
  void Describe(archive_entry* raw, Entry* entry) const;

  ScopedUtf8Locale locale_;
  archive* archive_ = nullptr;
  archive_entry* pending_ = nullptr;  // the first header, read by Open
  bool at_end_ = false;
  bool encrypted_ = false;  // the current entry's
};
