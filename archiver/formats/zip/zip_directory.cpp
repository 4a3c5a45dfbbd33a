#include "archiver/formats/zip/zip_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <vector>
#include <unordered_set>

namespace {

constexpr std::int64_t kEndRecordSize = 22;
constexpr std::int64_t kMaxCommentSize = 0xFFFF;
constexpr std::int64_t kEntryHeaderSize = 46;
constexpr std::uint32_t kAll32 = 0xFFFFFFFF;

std::uint64_t Little(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

class File {
 public:
  explicit File(const std::string& path)
      : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~File() {
    if (fd_ >= 0)
      close(fd_);
  }
  std::int64_t Size() const {
    struct stat info;
    return fd_ >= 0 && fstat(fd_, &info) == 0 ? info.st_size : -1;
  }
  // size bytes at offset, or an empty string when they cannot be read.
  std::string Read(std::int64_t offset, std::int64_t size) const {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    return pread(fd_, bytes.data(), bytes.size(), offset) == size ? bytes
                                                                  : "";
  }

 private:
  int fd_;
};

struct Directory {
  std::int64_t offset = -1;
  std::int64_t size = 0;
  std::string comment;
};

// The zip64 end record, through its locator 20 bytes before the end record.
Directory FindZip64Directory(const File& file, std::int64_t end_offset) {
  Directory directory;
  if (end_offset < 20)
    return directory;
  std::string locator = file.Read(end_offset - 20, 20);
  if (locator.size() != 20 || locator.compare(0, 4, "PK\x06\x07") != 0)
    return directory;
  std::string record = file.Read(
      static_cast<std::int64_t>(Little(locator, 8, 8)), 56);
  if (record.size() != 56 || record.compare(0, 4, "PK\x06\x06") != 0)
    return directory;
  directory.size = static_cast<std::int64_t>(Little(record, 40, 8));
  directory.offset = static_cast<std::int64_t>(Little(record, 48, 8));
  return directory;
}

Directory FindDirectory(const File& file, std::int64_t file_size) {
  std::int64_t tail_size =
      std::min(file_size, kEndRecordSize + kMaxCommentSize);
  std::string tail = file.Read(file_size - tail_size, tail_size);
  for (std::int64_t at = tail_size - kEndRecordSize; at >= 0; --at) {
    if (tail.compare(static_cast<std::size_t>(at), 4, "PK\x05\x06") != 0)
      continue;
    Directory directory;
    directory.size = static_cast<std::int64_t>(Little(tail, at + 12, 4));
    directory.offset = static_cast<std::int64_t>(Little(tail, at + 16, 4));
    if (directory.offset == kAll32 || directory.size == kAll32)
      directory = FindZip64Directory(file, file_size - tail_size + at);
    directory.comment = tail.substr(
        static_cast<std::size_t>(at + kEndRecordSize), Little(tail, at + 20, 2));
    return directory;
  }
  return Directory();
}

// Where an entry's local header and data lie, at the least.
struct Extent {
  std::uint64_t offset;
  std::uint64_t end;
};

// Each entry's local header (30 bytes at the least) and data must end
// before the next entry's begins.
bool Overlapping(std::vector<Extent> extents) {
  std::sort(extents.begin(), extents.end(),
            [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
  for (std::size_t i = 1; i < extents.size(); ++i)
    if (extents[i].offset < extents[i - 1].end)
      return true;
  return false;
}

std::uint64_t LocalOffset(std::string_view header, std::string_view extra) {
  std::uint64_t offset = Little(header, 42, 4);
  if (offset != kAll32)
    return offset;
  std::size_t skip = 0;
  for (int field : {24, 20})
    skip += Little(header, field, 4) == kAll32 ? 8 : 0;
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    std::size_t id = Little(extra, at, 2), length = Little(extra, at + 2, 2);
    std::string_view field = extra.substr(at + 4, length);
    at += 4 + length;
    if (id == 1 && skip + 8 <= field.size())
      return Little(field, skip, 8);
  }
  return offset;
}

// The compressed size of one entry, from the zip64 extra field where the
// 32-bit field is full.
std::int64_t PackedSize(std::string_view header, std::string_view extra) {
  std::uint64_t packed = Little(header, 20, 4);
  bool wide_size = Little(header, 24, 4) == kAll32;
  for (std::size_t at = 0; packed == kAll32 && at + 4 <= extra.size();) {
    std::size_t id = Little(extra, at, 2), length = Little(extra, at + 2, 2);
    std::string_view field = extra.substr(at + 4, length);
    at += 4 + length;
    std::size_t next = wide_size ? 8 : 0;
    if (id == 1 && next + 8 <= field.size())
      packed = Little(field, next, 8);
  }
  return static_cast<std::int64_t>(packed);
}

void AddEntry(std::string name, std::int64_t packed, PackedSizes* sizes,
              std::unordered_set<std::string>* doubled) {
  if (doubled->count(name) != 0)
    return;
  if (!sizes->emplace(name, packed).second) {
    sizes->erase(name);
    doubled->insert(std::move(name));
  }
}

}  // namespace

std::string PackedSizeKey(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

ZipDirectory ReadZipDirectory(const std::string& path) {
  ZipDirectory directory_info;
  PackedSizes& sizes = directory_info.packed;
  std::vector<Extent> extents;
  File file(path);
  std::int64_t file_size = file.Size();
  if (file_size < kEndRecordSize)
    return directory_info;
  Directory directory = FindDirectory(file, file_size);
  directory_info.comment = directory.comment;
  if (directory.offset < 0 || directory.size <= 0 ||
      directory.offset + directory.size > file_size)
    return directory_info;
  std::string bytes = file.Read(directory.offset, directory.size);
  std::string_view rest = bytes;
  std::unordered_set<std::string> doubled;
  while (rest.size() >= kEntryHeaderSize &&
         rest.compare(0, 4, "PK\x01\x02") == 0) {
    std::size_t name = Little(rest, 28, 2), extra = Little(rest, 30, 2),
                comment = Little(rest, 32, 2);
    std::size_t total = kEntryHeaderSize + name + extra + comment;
    if (total > rest.size())
      break;
    std::string_view header = rest.substr(0, kEntryHeaderSize);
    std::string_view extra_field = rest.substr(kEntryHeaderSize + name, extra);
    std::int64_t packed = PackedSize(header, extra_field);
    std::uint64_t offset = LocalOffset(header, extra_field);
    extents.push_back({offset, offset + 30 + static_cast<std::uint64_t>(packed)});
    AddEntry(PackedSizeKey(std::string(rest.substr(kEntryHeaderSize, name))),
             packed, &sizes, &doubled);
    rest.remove_prefix(total);
  }
  directory_info.overlapping = Overlapping(std::move(extents));
  return directory_info;
}
