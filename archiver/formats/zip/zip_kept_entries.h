// The entries of an old archive that its successor keeps, copied as they
// are, without recompressing: each one's local header, data and data
// descriptor byte for byte, and its central record as stored but for the
// new offset of its local header (AppendMovedRecord). Small entries are
// read through a buffer of whole blocks of the old archive, large ones
// copied by the kernel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archiver/formats/zip/zip_directory.h"
#include "archiver/formats/zip/zip_output.h"

class KeptZipEntries {
 public:
  // fd: the old archive, open for reading; directory: its directory as
  // read, with the records of its entries.
  KeptZipEntries(int fd, const ZipDirectory& directory);

  // Entry index copied to the end of out; false with error when the old
  // archive does not hold it as its directory says.
  bool Copy(std::size_t index, ZipOutput* out, std::string* error);

  // Entry index's central record as stored; indexes must grow from one
  // call to the next. False with error where it cannot be read again.
  bool Record(std::size_t index, std::string_view* record,
              std::string* error);

 private:
  // Up to size bytes at offset, fewer at the end of the file.
  std::string_view Read(std::uint64_t offset, std::size_t size);
  bool Damaged(std::size_t index, std::string* error) const;

  int fd_;
  const ZipDirectory& directory_;
  std::string block_;
  std::uint64_t block_at_ = 0;
  ZipCentralRecords records_;
  std::size_t next_record_ = 0;
};
