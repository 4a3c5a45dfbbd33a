// The file properties, and the tie from each file with data to its
// substream. Properties this reader does not know are skipped by size.
#include <vector>

#include "archiver/formats/sevenzip/container/header_parts.h"
#include "archiver/formats/sevenzip/container/utf16.h"

namespace sevenzip {
namespace {

// What the empty-stream bits say, before the files are filled in.
struct EmptyStreams {
  std::vector<bool> empty_stream, empty_file, anti;
  std::uint64_t count = 0;
};

bool ReadExternal(ByteReader& reader) {
  std::uint8_t external;
  return reader.ReadByte(&external) && external == 0;
}

bool ReadNames(ByteReader& reader, std::vector<FileRecord>& files) {
  if (!ReadExternal(reader))
    return false;
  for (FileRecord& file : files) {
    const std::uint8_t* start = reader.data() + reader.position();
    std::size_t units = 0;
    for (;; ++units) {
      const std::uint8_t* unit;
      if (!reader.ReadBytes(2, &unit))
        return false;
      if (unit[0] == 0 && unit[1] == 0)
        break;
    }
    file.name = Utf16LeToUtf8(start, units);
  }
  return true;
}

bool ReadTimes(ByteReader& reader,
               std::vector<FileRecord>& files,
               FileTime FileRecord::*time) {
  std::vector<bool> defined;
  if (!reader.ReadOptionalBits(files.size(), &defined) || !ReadExternal(reader))
    return false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    FileTime& value = files[i].*time;
    value.defined = defined[i];
    if (defined[i] && !reader.ReadUInt64(&value.value))
      return false;
  }
  return true;
}

bool ReadAttributes(ByteReader& reader, std::vector<FileRecord>& files) {
  std::vector<bool> defined;
  if (!reader.ReadOptionalBits(files.size(), &defined) || !ReadExternal(reader))
    return false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    files[i].has_attributes = defined[i];
    if (defined[i] && !reader.ReadUInt32(&files[i].attributes))
      return false;
  }
  return true;
}

bool ReadEmptyStreams(ByteReader& reader,
                      std::uint64_t count,
                      EmptyStreams* empty) {
  if (!reader.ReadBits(count, &empty->empty_stream))
    return false;
  empty->count = 0;
  for (bool bit : empty->empty_stream)
    empty->count += bit;
  return true;
}

// A property this reader knows holds exactly what the file count asks for:
// more names than files, or bits past the count, are damage. Others are
// skipped by their size.
bool ReadProperty(std::uint64_t id,
                  ByteReader& reader,
                  EmptyStreams* empty,
                  std::vector<FileRecord>& files) {
  bool read = false;
  switch (id) {
    case kIdEmptyStream:
      read = ReadEmptyStreams(reader, files.size(), empty);
      break;
    case kIdEmptyFile:
      read = reader.ReadBits(empty->count, &empty->empty_file);
      break;
    case kIdAnti:
      read = reader.ReadBits(empty->count, &empty->anti);
      break;
    case kIdName:
      read = ReadNames(reader, files);
      break;
    case kIdCTime:
      read = ReadTimes(reader, files, &FileRecord::ctime);
      break;
    case kIdATime:
      read = ReadTimes(reader, files, &FileRecord::atime);
      break;
    case kIdMTime:
      read = ReadTimes(reader, files, &FileRecord::mtime);
      break;
    case kIdWinAttributes:
      read = ReadAttributes(reader, files);
      break;
    default:
      return true;
  }
  return read && reader.remaining() == 0;
}

void ApplyEmptyStreams(const EmptyStreams& empty,
                       std::vector<FileRecord>& files) {
  std::size_t nth_empty = 0;
  for (std::size_t i = 0; i < empty.empty_stream.size(); ++i) {
    if (!empty.empty_stream[i])
      continue;
    files[i].has_stream = false;
    if (nth_empty < empty.empty_file.size())
      files[i].is_empty_file = empty.empty_file[nth_empty];
    if (nth_empty < empty.anti.size())
      files[i].is_anti = empty.anti[nth_empty];
    ++nth_empty;
  }
}

bool FolderIsEncrypted(const Folder& folder) {
  for (const CoderRecord& coder : folder.coders) {
    if (coder.method == kMethodAes)
      return true;
  }
  return false;
}

std::uint64_t FolderPackedSize(const ArchiveModel& model,
                               const Folder& folder) {
  std::uint64_t size = 0;
  for (std::size_t i = 0; i < folder.packed_streams.size(); ++i)
    size += model.pack_streams[folder.first_pack_stream + i].size;
  return size;
}

}  // namespace

Result TieSubstreams(ArchiveModel* model, std::string* error) {
  std::size_t file = 0;
  std::uint64_t substream = 0;
  for (std::size_t f = 0; f < model->folders.size(); ++f) {
    Folder& folder = model->folders[f];
    // An empty folder of no files passes; data that no file owns not.
    if (folder.substream_count == 0 && folder.UnpackSize() != 0)
      return HeaderDamaged("a folder that no file owns", error);
    for (std::uint64_t i = 0; i < folder.substream_count; ++i, ++substream) {
      while (file < model->files.size() && !model->files[file].has_stream)
        ++file;
      if (file == model->files.size())
        return HeaderDamaged("streams that no file owns", error);
      if (i == 0)
        folder.first_file = file;
      FileRecord& record = model->files[file++];
      record.size = model->substreams[substream].size;
      record.has_crc = model->substreams[substream].has_crc;
      record.crc = model->substreams[substream].crc;
      record.folder = static_cast<std::int64_t>(f);
      record.index_in_folder = i;
      record.encrypted = FolderIsEncrypted(folder);
      record.has_packed_size = folder.substream_count == 1;
      if (record.has_packed_size)
        record.packed_size = FolderPackedSize(*model, folder);
    }
  }
  for (; file < model->files.size(); ++file) {
    if (model->files[file].has_stream)
      return HeaderDamaged("more files than streams", error);
  }
  return Result::kSuccess;
}

Result ParseFilesInfo(ByteReader& reader, ArchiveModel* model,
                      std::string* error) {
  std::uint64_t count;
  // Even a file without any property costs a bit of the empty-stream
  // vector or a substream, so a count beyond the bytes left is a lie.
  if (!reader.ReadNumber(&count) || count > reader.remaining())
    return HeaderDamaged("file count", error);
  std::vector<FileRecord>& files = model->files;
  files.resize(count);
  EmptyStreams empty;
  for (std::uint64_t id; reader.ReadNumber(&id);) {
    if (id == kIdEnd) {
      ApplyEmptyStreams(empty, files);
      return Result::kSuccess;
    }
    std::uint64_t size;
    ByteReader property(nullptr, 0);
    if (!reader.ReadNumber(&size) || !reader.Split(size, &property))
      return HeaderDamaged("file property size", error);
    if (!ReadProperty(id, property, &empty, files))
      return HeaderDamaged("file property", error);
  }
  return HeaderDamaged("file properties", error);
}

}  // namespace sevenzip
