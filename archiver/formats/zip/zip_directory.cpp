#include "archiver/formats/zip/zip_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

namespace {

constexpr std::int64_t kEndRecordSize = 22;
constexpr std::int64_t kMaxCommentSize = 0xFFFF;
constexpr std::size_t kEntryHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint32_t kAll32 = 0xFFFFFFFF;
constexpr std::uint16_t kZip64Field = 1;
// A directory larger than this is not read whole into memory.
constexpr std::uint64_t kMaxDirectorySize = 1ull << 30;

std::uint64_t Little(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

class File {
 public:
  explicit File(const std::string& path)
      : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~File() {
    if (fd_ >= 0)
      close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  std::int64_t Size() const {
    struct stat info;
    return fd_ >= 0 && fstat(fd_, &info) == 0 ? info.st_size : -1;
  }
  // size bytes at offset, or an empty string when they cannot be read.
  std::string Read(std::uint64_t offset, std::uint64_t size) const {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ssize_t got = pread(fd_, bytes.data(), bytes.size(),
                        static_cast<off_t>(offset));
    return got >= 0 && static_cast<std::uint64_t>(got) == size ? bytes : "";
  }

 private:
  int fd_;
};

struct Location {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t entries = 0;  // claimed
  bool zip64 = false;
  bool valid = false;
};

// The zip64 end record, through its locator 20 bytes before the end record.
Location Zip64Location(const File& file, std::uint64_t end_offset) {
  Location location;
  std::string locator = file.Read(end_offset - 20, 20);
  std::string record =
      locator.empty() ? "" : file.Read(Little(locator, 8, 8), 56);
  if (record.size() != 56 || record.compare(0, 4, "PK\x06\x06") != 0)
    return location;
  location.entries = Little(record, 32, 8);
  location.size = Little(record, 40, 8);
  location.offset = Little(record, 48, 8);
  location.zip64 = true;
  location.valid = true;
  return location;
}

Location DirectoryLocation(const File& file, std::string_view end,
                           std::uint64_t end_offset) {
  if (end_offset >= 20) {
    std::string locator = file.Read(end_offset - 20, 4);
    if (locator == "PK\x06\x07")
      return Zip64Location(file, end_offset);
  }
  return {Little(end, 16, 4), Little(end, 12, 4), Little(end, 10, 2), false,
          true};
}

// Sizes and offset from the zip64 extra field where the 32-bit fields are
// full, in the field's fixed order: size, packed size, offset.
void ReadZip64Field(const std::string& extra, ZipRecord* record) {
  std::string field = ExtraField(extra, kZip64Field);
  std::size_t at = 0;
  for (std::uint64_t* value : {&record->size, &record->packed, &record->offset})
    if (*value == kAll32 && at + 8 <= field.size()) {
      *value = Little(field, at, 8);
      at += 8;
    }
}

// The records of one directory; false when it is cut short.
bool ParseRecords(std::string_view rest, std::vector<ZipRecord>* records) {
  while (!rest.empty()) {
    if (rest.size() < kEntryHeaderSize || rest.compare(0, 4, "PK\x01\x02") != 0)
      return false;
    std::size_t name = Little(rest, 28, 2), extra = Little(rest, 30, 2),
                comment = Little(rest, 32, 2);
    std::size_t total = kEntryHeaderSize + name + extra + comment;
    if (total > rest.size())
      return false;
    ZipRecord record;
    record.flags = static_cast<std::uint16_t>(Little(rest, 8, 2));
    record.method = static_cast<std::uint16_t>(Little(rest, 10, 2));
    record.crc = static_cast<std::uint32_t>(Little(rest, 16, 4));
    record.packed = Little(rest, 20, 4);
    record.size = Little(rest, 24, 4);
    record.offset = Little(rest, 42, 4);
    record.raw_name = std::string(rest.substr(kEntryHeaderSize, name));
    record.extra = std::string(rest.substr(kEntryHeaderSize + name, extra));
    ReadZip64Field(record.extra, &record);
    records->push_back(std::move(record));
    rest.remove_prefix(total);
  }
  return true;
}

// Each entry's local header (30 bytes at the least) and data must end
// before the next entry's begins, and before the directory.
bool Overlapping(const std::vector<ZipRecord>& records,
                 std::uint64_t directory_offset) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
  for (const ZipRecord& record : records)
    extents.emplace_back(record.offset,
                         record.offset + kLocalHeaderSize + record.packed);
  std::sort(extents.begin(), extents.end());
  for (std::size_t i = 0; i < extents.size(); ++i)
    if ((i > 0 && extents[i].first < extents[i - 1].second) ||
        extents[i].second > directory_offset)
      return true;
  return false;
}

ZipDirectory ReadAt(const File& file, std::int64_t file_size,
                    std::string_view end, std::uint64_t end_offset) {
  ZipDirectory directory;
  Location location = DirectoryLocation(file, end, end_offset);
  if (!location.valid || location.size > kMaxDirectorySize ||
      location.offset + location.size > static_cast<std::uint64_t>(file_size))
    return directory;
  std::string bytes = file.Read(location.offset, location.size);
  if (bytes.size() != location.size ||
      !ParseRecords(bytes, &directory.records))
    return directory;
  directory.found = true;
  directory.overlapping = Overlapping(directory.records, location.offset);
  return directory;
}

// The last kEndRecordSize + kMaxCommentSize bytes, where an end record is.
std::string Tail(const File& file, std::int64_t file_size,
                 std::uint64_t* tail_offset) {
  std::int64_t tail_size =
      std::min(file_size, kEndRecordSize + kMaxCommentSize);
  *tail_offset = static_cast<std::uint64_t>(file_size - tail_size);
  return file.Read(*tail_offset, static_cast<std::uint64_t>(tail_size));
}

// The file's last end record, as a reader that looks back from the end
// finds it, and its offset; empty where there is none.
std::string LastEndRecord(const File& file, std::uint64_t* offset) {
  std::int64_t file_size = file.Size();
  if (file_size < kEndRecordSize)
    return "";
  std::uint64_t tail_offset = 0;
  std::string tail = Tail(file, file_size, &tail_offset);
  std::size_t at = tail.rfind("PK\x05\x06");
  if (at == std::string::npos || at + kEndRecordSize > tail.size())
    return "";
  *offset = tail_offset + at;
  return tail.substr(at);
}

}  // namespace

bool IsZipSignature(const unsigned char* bytes, std::size_t size) {
  return size >= 4 && bytes[0] == 'P' && bytes[1] == 'K' &&
         ((bytes[2] == 3 && bytes[3] == 4) || (bytes[2] == 5 && bytes[3] == 6) ||
          (bytes[2] == 6 && bytes[3] == 6) || (bytes[2] == 7 && bytes[3] == 8));
}

bool HoldsClaimedEntries(const std::string& path, std::uint64_t count,
                         std::uint64_t* claimed) {
  File file(path);
  std::uint64_t offset = 0;
  std::string end = LastEndRecord(file, &offset);
  if (end.empty())
    return true;
  Location location = DirectoryLocation(file, end, offset);
  *claimed = location.entries;
  return !location.valid || location.entries == count ||
         (!location.zip64 && location.entries == count % 0x10000);
}

bool EndsSplitArchive(std::string_view tail) {
  std::size_t at = tail.rfind("PK\x05\x06");
  return at != std::string_view::npos && at + kEndRecordSize <= tail.size() &&
         Little(tail.substr(at), 4, 2) != 0;
}

std::string ExtraField(const std::string& extra, std::uint16_t id) {
  std::string_view rest = extra;
  while (rest.size() >= 4) {
    std::size_t field_id = Little(rest, 0, 2), length = Little(rest, 2, 2);
    if (4 + length > rest.size())
      break;
    if (field_id == id)
      return std::string(rest.substr(4, length));
    rest.remove_prefix(4 + length);
  }
  return "";
}

ZipDirectory ReadZipDirectory(const std::string& path,
                              const AcceptDirectory& accept) {
  File file(path);
  std::int64_t file_size = file.Size();
  if (file_size < kEndRecordSize)
    return ZipDirectory();
  std::uint64_t tail_offset = 0;
  std::string tail = Tail(file, file_size, &tail_offset);
  for (std::size_t at = tail.find("PK\x05\x06"); at != std::string::npos &&
                                                 at + kEndRecordSize <= tail.size();
       at = tail.find("PK\x05\x06", at + 1)) {
    ZipDirectory directory = ReadAt(file, file_size,
                                    std::string_view(tail).substr(at),
                                    tail_offset + at);
    if (directory.found && accept(directory))
      return directory;
  }
  return ZipDirectory();
}
