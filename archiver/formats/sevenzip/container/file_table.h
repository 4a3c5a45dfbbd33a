// The files of a 7z header in one compact table: a fixed record of 56
// bytes each and the names one after another in one buffer, so that a
// million files take little more than their names (a FileRecord each took
// some 200 bytes and a name of its own). A file is read back whole, as a
// FileRecord, or in its stored form where the name is not wanted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/formats/sevenzip/container/table_iterator.h"

namespace sevenzip {

struct FileRecord;

struct StoredFile {
  enum Flag : std::uint16_t {
    kHasStream = 1 << 0,  // unset: an empty stream (folder or empty file)
    kEmptyFile = 1 << 1,
    kAnti = 1 << 2,
    kHasAttributes = 1 << 3,
    kHasCrc = 1 << 4,
    kHasPackedSize = 1 << 5,
    kEncrypted = 1 << 6,
    kCTime = 1 << 7,
    kATime = 1 << 8,
    kMTime = 1 << 9,
  };
  std::uint64_t size = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t mtime = 0;
  // Counts fit 32 bits (see kMaxParsedHeader).
  std::int32_t folder = -1;  // -1: no data
  std::uint32_t index_in_folder = 0;
  std::uint32_t name_at = 0;
  std::uint32_t name_size = 0;
  std::uint32_t attributes = 0;
  std::uint32_t crc = 0;
  std::uint16_t flags = kHasStream;

  bool Has(Flag flag) const { return (flags & flag) != 0; }
  void Set(Flag flag, bool on) {
    flags = static_cast<std::uint16_t>(on ? flags | flag : flags & ~flag);
  }
};

class FileTable {
 public:
  enum class Time { kCreated, kAccessed, kModified };

  using Iterator = TableIterator<FileTable, FileRecord>;

  // count files with no properties but a stream each.
  void Resize(std::size_t count);
  std::size_t size() const { return files_.size(); }
  bool empty() const { return files_.empty(); }
  FileRecord operator[](std::size_t index) const;
  // The same without its name, which Name gives.
  FileRecord Properties(std::size_t index) const;
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, files_.size()); }

  const StoredFile& stored(std::size_t index) const { return files_[index]; }
  StoredFile& stored(std::size_t index) { return files_[index]; }
  std::string_view Name(std::size_t index) const {
    const StoredFile& file = files_[index];
    return std::string_view(names_).substr(file.name_at, file.name_size);
  }
  // The name of file `index`, stored as UTF-16LE; false once the names
  // pass 4 GiB.
  bool SetName(std::size_t index, const std::uint8_t* utf16, std::size_t units);
  // Room for names of that many bytes in all, so that the buffer is not
  // copied as it grows.
  void ReserveNames(std::size_t bytes) { names_.reserve(bytes); }
  void SetTime(std::size_t index, Time time, std::uint64_t value);

 private:
  std::vector<StoredFile> files_;
  std::string names_;
  // Few writers store these: kept only where one is.
  std::vector<std::uint64_t> created_, accessed_;
};

}  // namespace sevenzip
