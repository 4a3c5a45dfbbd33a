/*
 * Keeps many file records compactly and builds a full FileRecord on request. Resize comes first,
 * then the setters fill entries by index. Names share one string, each file holding its offset and
 * length, and the creation and access times live in side vectors that exist only once a file has
 * such a time.
 */
#include "archiver/formats/sevenzip/container/file_table.h"

#include <limits>

#include "archiver/formats/sevenzip/container/archive_model.h"
#include "archiver/formats/sevenzip/container/utf16.h"

namespace sevenzip {

void FileTable::Resize(std::size_t count) {
  files_.assign(count, StoredFile());
  names_.clear();
  created_.clear();
  accessed_.clear();
}

FileRecord FileTable::operator[](std::size_t index) const {
  FileRecord record = Properties(index);
  record.name = std::string(Name(index));
  return record;
}

// Leaves the name empty, which spares a string copy when only the other fields matter.
FileRecord FileTable::Properties(std::size_t index) const {
  const StoredFile& file = files_[index];
  FileRecord record;
  record.has_stream = file.Has(StoredFile::kHasStream);
  record.is_empty_file = file.Has(StoredFile::kEmptyFile);
  record.is_anti = file.Has(StoredFile::kAnti);
  // An empty vector means that no creation time was set for any file, so it must not be indexed.
  record.ctime = {file.Has(StoredFile::kCTime),
                  created_.empty() ? 0 : created_[index]};
  record.atime = {file.Has(StoredFile::kATime),
                  accessed_.empty() ? 0 : accessed_[index]};
  record.mtime = {file.Has(StoredFile::kMTime), file.mtime};
  record.has_attributes = file.Has(StoredFile::kHasAttributes);
  record.attributes = file.attributes;
  record.size = file.size;
  record.has_crc = file.Has(StoredFile::kHasCrc);
  record.crc = file.crc;
  record.folder = file.folder;
  record.index_in_folder = file.index_in_folder;
  record.has_packed_size = file.Has(StoredFile::kHasPackedSize);
  record.packed_size = file.packed_size;
  record.encrypted = file.Has(StoredFile::kEncrypted);
  return record;
}

bool FileTable::SetName(std::size_t index, const std::uint8_t* utf16,
                        std::size_t units) {
  std::size_t at = names_.size();
  AppendUtf16LeAsUtf8(utf16, units, &names_);
  // Offset and length are stored in 32 bits; limiting the total covers both.
  if (names_.size() > std::numeric_limits<std::uint32_t>::max())
    return false;
  files_[index].name_at = static_cast<std::uint32_t>(at);
  files_[index].name_size = static_cast<std::uint32_t>(names_.size() - at);
  return true;
}

void FileTable::SetTime(std::size_t index, Time time, std::uint64_t value) {
  StoredFile& file = files_[index];
  if (time == Time::kModified) {
    file.Set(StoredFile::kMTime, true);
    file.mtime = value;
    return;
  }
  std::vector<std::uint64_t>& values =
      time == Time::kCreated ? created_ : accessed_;
  // The first such time makes room for all files. Those without one hold 0, and their flag stays
  // clear, which is what marks the time as undefined.
  if (values.empty())
    values.resize(files_.size());
  values[index] = value;
  file.Set(time == Time::kCreated ? StoredFile::kCTime : StoredFile::kATime,
           true);
}

}  // namespace sevenzip
