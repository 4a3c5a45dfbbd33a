// The file properties, and the tie from each file with data to its
// substream. Properties this reader does not know are skipped by size.
#include <vector>

#include "archiver/formats/sevenzip/container/header_parts.h"
#include "archiver/formats/sevenzip/container/utf16.h"

namespace sevenzip {
namespace {

// What the empty-stream bits say, before the files are filled in.
struct EmptyStreams {
  // empty_stream has one bit per file, but empty_file and anti have one per set bit of
  // empty_stream: their nth bit belongs to the nth file without a stream, and count is how many
  // such files there are.
  std::vector<bool> empty_stream, empty_file, anti;
  std::uint64_t count = 0;
};

// A nonzero byte says that the values lie in another stream of the archive; that form is refused,
// which fails the whole property.
bool ReadExternal(ByteReader& reader) {
  std::uint8_t external;
  return reader.ReadByte(&external) && external == 0;
}

// Names carry no length, so the units up to a 16-bit zero are counted first and the span is then
// handed to SetName in one piece. "ab" is 61 00 62 00 00 00: two units and the end. A file with an
// empty name still needs its two zero bytes, and a name cut short fails the property.
bool ReadNames(ByteReader& reader, FileTable& files) {
  if (!ReadExternal(reader))
    return false;
  // What ASCII names take, a byte per unit and none for the ends.
  files.ReserveNames(reader.remaining() / 2);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::uint8_t* start = reader.data() + reader.position();
    std::size_t units = 0;
    for (;; ++units) {
      const std::uint8_t* unit;
      if (!reader.ReadBytes(2, &unit))
        return false;
      // Both bytes must be zero, since the high byte of an ASCII character is zero by itself.
      if (unit[0] == 0 && unit[1] == 0)
        break;
    }
    if (!files.SetName(i, start, units))
      return false;
  }
  return true;
}

// Values are stored only for files whose bit is set, without gaps. With bits 1, 0, 1 two values
// follow and the second belongs to file 2, so an undefined file must be passed over without
// reading anything.
bool ReadTimes(ByteReader& reader, FileTable& files, FileTable::Time time) {
  std::vector<bool> defined;
  if (!reader.ReadOptionalBits(files.size(), &defined) || !ReadExternal(reader))
    return false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::uint64_t value;
    if (!defined[i])
      continue;
    if (!reader.ReadUInt64(&value))
      return false;
    files.SetTime(i, time, value);
  }
  return true;
}

bool ReadAttributes(ByteReader& reader, FileTable& files) {
  std::vector<bool> defined;
  if (!reader.ReadOptionalBits(files.size(), &defined) || !ReadExternal(reader))
    return false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    StoredFile& file = files.stored(i);
    // Clears the flag as well as setting it, so a file whose bit is unset does not keep one from
    // an earlier attributes property.
    file.Set(StoredFile::kHasAttributes, defined[i]);
    if (defined[i] && !reader.ReadUInt32(&file.attributes))
      return false;
  }
  return true;
}

bool ReadEmptyStreams(ByteReader& reader,
                      std::uint64_t count,
                      EmptyStreams* empty) {
  if (!reader.ReadBits(count, &empty->empty_stream))
    return false;
  // The empty-file and anti vectors are read with this count as their length, so the empty-stream
  // property has to come before them.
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
                  FileTable& files) {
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
      read = ReadTimes(reader, files, FileTable::Time::kCreated);
      break;
    case kIdATime:
      read = ReadTimes(reader, files, FileTable::Time::kAccessed);
      break;
    case kIdMTime:
      read = ReadTimes(reader, files, FileTable::Time::kModified);
      break;
    case kIdWinAttributes:
      read = ReadAttributes(reader, files);
      break;
    default:
      return true;
  }
  return read && reader.remaining() == 0;
}

// Waits for the end id because the three vectors arrive as separate properties. With empty_stream
// 0, 1, 1 and empty_file 0, 1, files 1 and 2 lose their stream and only file 2 is marked as an
// empty file.
void ApplyEmptyStreams(const EmptyStreams& empty, FileTable& files) {
  std::size_t nth_empty = 0;
  for (std::size_t i = 0; i < empty.empty_stream.size(); ++i) {
    if (!empty.empty_stream[i])
      continue;
    StoredFile& file = files.stored(i);
    file.Set(StoredFile::kHasStream, false);
    // The vector is empty when its property was absent; the flag then keeps its value.
    if (nth_empty < empty.empty_file.size())
      file.Set(StoredFile::kEmptyFile, empty.empty_file[nth_empty]);
    if (nth_empty < empty.anti.size())
      file.Set(StoredFile::kAnti, empty.anti[nth_empty]);
    ++nth_empty;
  }
}

bool FolderIsEncrypted(const FolderChain& chain) {
  for (const CoderRecord& coder : chain.coders) {
    if (coder.method == kMethodAes)
      return true;
  }
  return false;
}

// A folder's packed streams follow one another in pack_streams: with first_pack_stream 3 and two
// of them, entries 3 and 4 are added. The range must already lie within pack_streams.
std::uint64_t FolderPackedSize(const ArchiveModel& model, std::size_t f) {
  std::uint64_t size = 0;
  std::uint64_t first = model.folders.stored(f).first_pack_stream;
  for (std::size_t i = 0; i < model.folders.chain(f).packed_streams.size(); ++i)
    size += model.pack_streams[first + i].size;
  return size;
}

}  // namespace

// The file and substream cursors run forward through the whole archive and do not restart per
// folder. For files A, B, C where B has no stream, and one folder of two substreams, A gets
// substream 0, B is passed over and C gets substream 1. The unpack sizes, the substreams and the
// kHasStream flags must be final before this call. On failure the files tied so far stay tied.
Result TieSubstreams(ArchiveModel* model, std::string* error) {
  std::size_t file = 0;
  std::uint64_t substream = 0;
  for (std::size_t f = 0; f < model->folders.size(); ++f) {
    StoredFolder& folder = model->folders.stored(f);
    bool encrypted = FolderIsEncrypted(model->folders.chain(f));
    // An empty folder of no files passes; data that no file owns not.
    if (folder.substream_count == 0 && model->folders.UnpackSize(f) != 0)
      return HeaderDamaged("a folder that no file owns", error);
    FileTable& files = model->files;
    for (std::uint64_t i = 0; i < folder.substream_count; ++i, ++substream) {
      while (file < files.size() &&
             !files.stored(file).Has(StoredFile::kHasStream))
        ++file;
      if (file == files.size())
        return HeaderDamaged("streams that no file owns", error);
      if (i == 0)
        folder.first_file = static_cast<std::uint32_t>(file);
      StoredFile& record = files.stored(file++);
      const Substream& data = model->substreams[substream];
      record.size = data.size;
      record.Set(StoredFile::kHasCrc, data.has_crc);
      record.crc = data.crc;
      record.folder = static_cast<std::int32_t>(f);
      record.index_in_folder = static_cast<std::uint32_t>(i);
      record.Set(StoredFile::kEncrypted, encrypted);
      // Files that share a folder share its packed bytes too, so a packed size is given only to a
      // file that has the folder to itself.
      record.Set(StoredFile::kHasPackedSize, folder.substream_count == 1);
      if (folder.substream_count == 1)
        record.packed_size = FolderPackedSize(*model, f);
    }
  }
  for (; file < model->files.size(); ++file) {
    if (model->files.stored(file).Has(StoredFile::kHasStream))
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
  FileTable& files = model->files;
  // Comes before any property, since the property readers take their number of values from
  // files.size().
  files.Resize(count);
  EmptyStreams empty;
  for (std::uint64_t id; reader.ReadNumber(&id);) {
    if (id == kIdEnd) {
      ApplyEmptyStreams(empty, files);
      return Result::kSuccess;
    }
    std::uint64_t size;
    // Each property is parsed through a reader of its own, limited to its size, so a damaged one
    // cannot run on into the next.
    ByteReader property(nullptr, 0);
    if (!reader.ReadNumber(&size) || !reader.Split(size, &property))
      return HeaderDamaged("file property size", error);
    if (!ReadProperty(id, property, &empty, files))
      return HeaderDamaged("file property", error);
  }
  // Reached when no further id can be read and no end id was seen.
  return HeaderDamaged("file properties", error);
}

}  // namespace sevenzip
