/*
 * Finds a zip's central directory from the end of the file and turns it into a table of records.
 * OpenZipDirectory runs ReadZipDirectory, which tries the end record signatures in the file's tail
 * in turn. For each candidate, ReadAt works out where its directory lies, walks it with
 * ZipCentralRecords and has AddEntry append each entry to the records and the shared name buffer.
 * The accept function then takes or refuses the result. The remaining public functions answer
 * narrower questions, about a signature, a claimed count or a split archive, without building the
 * table.
 */
#include "archiver/formats/zip/zip_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "archiver/formats/zip/little_endian.h"
#include "archiver/formats/zip/zip_fields.h"
#include "archiver/formats/zip/zip_names.h"

namespace {

constexpr std::int64_t kEndRecordSize = 22;
constexpr std::int64_t kMaxCommentSize = 0xFFFF;
constexpr std::size_t kEntryHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint32_t kAll32 = 0xFFFFFFFF;
constexpr std::uint16_t kZip64Field = 1;
constexpr std::uint16_t kTimestampField = 0x5455;
// The directory is read in blocks of this size (an entry is at most
// 46 + 3 x 65,535 bytes).
constexpr std::size_t kBlockSize = 1 << 20;

// Owns the descriptor and closes it when destroyed, hence no copies. O_NONBLOCK keeps open from
// waiting for a writer when the path is a FIFO.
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
  bool ok() const { return fd_ >= 0; }
  // Gives -1 on failure, which the callers' minimum size tests turn away together with files that
  // are too short.
  std::int64_t Size() const {
    struct stat info;
    return fd_ >= 0 && fstat(fd_, &info) == 0 ? info.st_size : -1;
  }
  // size bytes at offset, or an empty string when they cannot be read.
  std::string Read(std::uint64_t offset, std::uint64_t size) const {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    return ReadInto(offset, bytes.data(), bytes.size()) ? bytes : "";
  }
  int fd() const { return fd_; }
  // A short read counts as a failure, so a range running past the end of the file gives no partial
  // bytes.
  bool ReadInto(std::uint64_t offset, char* data, std::size_t size) const {
    ssize_t got = pread(fd_, data, size, static_cast<off_t>(offset));
    return got >= 0 && static_cast<std::size_t>(got) == size;
  }

 private:
  int fd_;
};

// What an end record says about its directory, not yet compared with the file's size. valid stays
// false when a zip64 locator leads to no zip64 end record.
struct Location {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t entries = 0;  // claimed
  bool zip64 = false;
  bool valid = false;
  bool multi_volume = false;
};

// The zip64 end record, through its locator 20 bytes before the end record.
Location Zip64Location(const File& file, std::uint64_t end_offset) {
  Location location;
  std::string locator = file.Read(end_offset - 20, 20);
  // Bytes 8 to 15 of the locator hold the file offset of the zip64 end record, whose fixed part is
  // 56 bytes.
  std::string record =
      locator.empty() ? "" : file.Read(Little(locator, 8, 8), 56);
  if (record.size() != 56 || record.compare(0, 4, "PK\x06\x06") != 0)
    return location;
  location.multi_volume = Little(record, 16, 4) != 0 ||
                          Little(record, 20, 4) != 0;
  location.entries = Little(record, 32, 8);
  location.size = Little(record, 40, 8);
  location.offset = Little(record, 48, 8);
  location.zip64 = true;
  location.valid = true;
  return location;
}

Location DirectoryLocation(const File& file, std::string_view end,
                           std::uint64_t end_offset) {
  // Nearer to the start than 20 bytes there is no room for a locator, and the unsigned subtraction
  // would wrap.
  if (end_offset >= 20) {
    std::string locator = file.Read(end_offset - 20, 4);
    // Once a locator is seen there is no return to the end record's own fields, even if the zip64
    // record cannot be read.
    if (locator == "PK\x06\x07")
      return Zip64Location(file, end_offset);
  }
  Location location{Little(end, 16, 4), Little(end, 12, 4),
                    Little(end, 10, 2), false, true};
  location.multi_volume = Little(end, 4, 2) != 0 || Little(end, 6, 2) != 0;
  return location;
}

// Sizes and offset from the zip64 extra field where the 32-bit fields are
// full, in the field's fixed order: size, packed size, offset.
void ReadZip64Field(std::string_view extra, ZipRecord* record) {
  std::string_view field = ExtraField(extra, kZip64Field);
  std::size_t at = 0;
  // Only a full field takes up a place, so positions shift: with a size of 100 and the other two
  // full, packed comes from bytes 0 to 7 and offset from bytes 8 to 15.
  for (std::uint64_t* value : {&record->size, &record->packed, &record->offset})
    if (*value == kAll32 && at + 8 <= field.size()) {
      *value = Little(field, at, 8);
      at += 8;
    }
}

// Info-ZIP's extended timestamp: the central field holds the time of the
// last change alone.
void ReadTimestamp(std::string_view extra, ZipRecord* record) {
  std::string_view field = ExtraField(extra, kTimestampField);
  // Five bytes are the flag byte and a 32-bit time; bit 0 of the flags says that the time of the
  // last change is present.
  if (field.size() < 5 || (field[0] & 1) == 0)
    return;
  // Goes through a signed 32-bit type so that times before 1970 come out negative: 0xFFFFFFFF
  // becomes -1.
  record->unix_mtime =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(Little(field, 1, 4)));
  record->has_unix_mtime = true;
}

// One entry into the table; false where its decoded name would not fit.
bool AddEntry(std::string_view bytes, ZipDirectory* directory) {
  // bytes is one whole record as ZipCentralRecords::Next cuts it, so the name and extra field
  // lengths stored at 28 and 30 stay within it.
  std::size_t name_size = Little(bytes, 28, 2);
  std::string_view raw = bytes.substr(kEntryHeaderSize, name_size);
  std::string_view extra =
      bytes.substr(kEntryHeaderSize + name_size, Little(bytes, 30, 2));
  ZipRecord record;
  record.system = static_cast<std::uint8_t>(Little(bytes, 5, 1));
  record.flags = static_cast<std::uint16_t>(Little(bytes, 8, 2));
  record.method = static_cast<std::uint16_t>(Little(bytes, 10, 2));
  record.dos_time = static_cast<std::uint32_t>(Little(bytes, 14, 2) << 16 |
                                               Little(bytes, 12, 2));
  record.crc = static_cast<std::uint32_t>(Little(bytes, 16, 4));
  record.packed = Little(bytes, 20, 4);
  record.size = Little(bytes, 24, 4);
  record.attributes = static_cast<std::uint32_t>(Little(bytes, 38, 4));
  record.offset = Little(bytes, 42, 4);
  // Must come after the three 32-bit fields are set, since their being full is what asks for the
  // 64-bit values.
  ReadZip64Field(extra, &record);
  ReadTimestamp(extra, &record);
  std::string& names = directory->names;
  // Decoding appends to the shared buffer, so its length beforehand is where this name starts.
  std::size_t name_at = names.size();
  record.name_ok = DecodeZipName(raw, record.flags, extra, &names);
  // Decoded first, so that no CP932 trail byte is taken for one: a '\'
  // left is a separator, as DOS and Windows writers stored them.
  std::replace(names.begin() + static_cast<std::ptrdiff_t>(name_at),
               names.end(), '\\', '/');
  // Positions in the buffer are kept in 32 bits. The name already appended is not taken back,
  // because ReadAt drops the whole directory on false.
  if (names.size() > std::numeric_limits<std::uint32_t>::max())
    return false;
  record.name_at = static_cast<std::uint32_t>(name_at);
  record.name_size = static_cast<std::uint32_t>(names.size() - name_at);
  directory->records.push_back(record);
  return true;
}

// Each entry's local header (30 bytes at the least) and data must end
// before the next entry's begins, and before the directory.
bool Overlapping(const std::vector<ZipRecord>& records,
                 std::uint64_t directory_offset) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
  extents.reserve(records.size());
  for (const ZipRecord& record : records)
    extents.emplace_back(record.offset,
                         record.offset + kLocalHeaderSize + record.packed);
  // In order of their starts, each extent need only be compared with the one before. With headers
  // at 0 and 100 and 80 packed bytes in the first, 0 + 30 + 80 = 110 lies past 100, so they
  // overlap.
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
  directory.multi_volume = location.multi_volume;
  std::uint64_t bytes = static_cast<std::uint64_t>(file_size);
  // The size is compared with what remains after the offset, as a sum of two 64-bit values could
  // wrap. The directory returned here is not marked as found, but keeps multi_volume for the error
  // message.
  if (!location.valid || location.multi_volume || location.offset > bytes ||
      location.size > bytes - location.offset)
    return directory;
  directory.claimed = location.entries;
  directory.zip64 = location.zip64;
  // A stated comment length that runs past the end of the file is cut there by substr.
  directory.comment = std::string(end.substr(kEndRecordSize,
                                             Little(end, 20, 2)));
  // The claimed count is capped by how many 46-byte headers fit, so a false one reserves little: a
  // million entries claimed for a 460-byte directory reserve room for 10.
  directory.records.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
      location.entries, location.size / kEntryHeaderSize)));
  directory.offset = location.offset;
  directory.size = location.size;
  // The names take less than the directory that stores them, unless
  // decoding widens them.
  directory.names.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
      location.size, std::numeric_limits<std::uint32_t>::max())));
  ZipCentralRecords blocks(file.fd(), location.offset, location.size);
  std::string_view entry;
  for (;;) {
    // One bad record spoils the candidate: the entries gathered so far are dropped and found stays
    // false.
    if (!blocks.Next(&entry))
      return ZipDirectory();
    if (entry.empty())
      break;
    if (!AddEntry(entry, &directory))
      return ZipDirectory();
  }
  directory.records.shrink_to_fit();
  directory.found = true;
  // Overlap is only recorded; the directory still counts as found, and whoever uses it decides
  // what to do.
  directory.overlapping = Overlapping(directory.records, location.offset);
  return directory;
}

// The last kEndRecordSize + kMaxCommentSize bytes, where an end record is.
std::string Tail(const File& file, std::int64_t file_size,
                 std::uint64_t* tail_offset) {
  // Callers rule out a size of -1 first. A file of 100,000 bytes has its tail of 65,557 bytes
  // start at 34,443.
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
  // Only the last signature is looked at: if too few bytes follow it for an end record, no earlier
  // one is tried.
  std::size_t at = tail.rfind("PK\x05\x06");
  if (at == std::string::npos || at + kEndRecordSize > tail.size())
    return "";
  *offset = tail_offset + at;
  return tail.substr(at);
}

std::string FirstBytes(const std::string& path) {
  File file(path);
  return file.Read(0, 4);
}

// As many entries as the end record claims; a 16-bit count may have
// wrapped past 65,535 in writers without zip64.
bool HoldsWhatItClaims(const ZipDirectory& directory) {
  std::uint64_t count = directory.records.size();
  // For example, 70,000 entries without zip64 may be claimed as 70,000 - 65,536 = 4,464.
  return directory.claimed == count ||
         (!directory.zip64 && directory.claimed == count % 0x10000);
}

}  // namespace

// The sum of offset and size must not wrap, which ReadAt checks beforehand.
ZipCentralRecords::ZipCentralRecords(int fd, std::uint64_t offset,
                                     std::uint64_t size)
    : fd_(fd), next_(offset), end_(offset + size) {}

// The view handed out points into buffer_, so it must be used before the next call, which may move
// or overwrite those bytes.
bool ZipCentralRecords::Next(std::string_view* entry) {
  *entry = {};
  // The walk ends only when the range is used up exactly; even one byte left over after the last
  // record makes the call fail.
  if (at_ == buffer_.size() && next_ == end_)
    return true;
  if (!Fill(kEntryHeaderSize))
    return false;
  std::string_view rest = std::string_view(buffer_).substr(at_);
  if (rest.compare(0, 4, "PK\x01\x02") != 0)
    return false;
  std::size_t total = kEntryHeaderSize + Little(rest, 28, 2) +
                      Little(rest, 30, 2) + Little(rest, 32, 2);
  // Filling may move the buffer and reset at_, so rest must not be used after this, and the entry
  // is cut from the buffer anew.
  if (!Fill(total))
    return false;
  *entry = std::string_view(buffer_).substr(at_, total);
  at_ += total;
  return true;
}

bool ZipCentralRecords::Fill(std::size_t need) {
  std::size_t held = buffer_.size() - at_;
  if (held >= need)
    return true;
  // Tops the buffer up to one block, but not past the directory's end: with 10 bytes held and 46
  // needed it asks for 1,048,566 more, or for what is left.
  std::uint64_t more = std::min<std::uint64_t>(
      end_ - next_, std::max(kBlockSize, need) - held);
  if (held + more < need)
    return false;
  // Drops the records already handed out and moves the unread bytes to the front, which keeps the
  // buffer near one block however large the directory is.
  buffer_.erase(0, at_);
  at_ = 0;
  buffer_.resize(held + static_cast<std::size_t>(more));
  ssize_t got = pread(fd_, buffer_.data() + held,
                      static_cast<std::size_t>(more), static_cast<off_t>(next_));
  if (got < 0 || static_cast<std::uint64_t>(got) != more)
    return false;
  next_ += more;
  return true;
}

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
  // A locator that leads to no zip64 end record gives a claimed count of 0 and the answer true, as
  // nothing reliable was claimed.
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

ZipDirectory ReadZipDirectory(const std::string& path,
                              const AcceptDirectory& accept) {
  File file(path);
  std::int64_t file_size = file.Size();
  // Returned when no candidate is taken; it carries only whether any of them belonged to a split
  // archive.
  ZipDirectory none;
  if (file_size < kEndRecordSize)
    return none;
  std::uint64_t tail_offset = 0;
  std::string tail = Tail(file, file_size, &tail_offset);
  // The search moves on by one byte after each signature, because the same four bytes can also
  // occur inside a comment or other data.
  for (std::size_t at = tail.find("PK\x05\x06"); at != std::string::npos &&
                                                 at + kEndRecordSize <= tail.size();
       at = tail.find("PK\x05\x06", at + 1)) {
    ZipDirectory directory = ReadAt(file, file_size,
                                    std::string_view(tail).substr(at),
                                    tail_offset + at);
    none.multi_volume = none.multi_volume || directory.multi_volume;
    if (directory.found && accept(directory))
      return directory;
  }
  return none;
}

Result OpenZipDirectory(const std::string& path, ZipDirectory* directory,
                        std::string* error) {
  // Opened separately to tell a file that cannot be opened from a damaged one. The destructor
  // closes nothing after a failed open, so errno is still that of open.
  if (!File(path).ok()) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return Result::kArchiveNotFound;
  }
  bool inconsistent = false;
  *directory = ReadZipDirectory(path, [&](const ZipDirectory& found) {
    // Remembers a directory that was readable but had the wrong number of entries, so that the
    // message can differ from that for a missing one.
    inconsistent = inconsistent || !HoldsWhatItClaims(found);
    return HoldsWhatItClaims(found);
  });
  if (!directory->found) {
    // The marker at the start is tested as well, since a part of a split archive need not hold an
    // end record.
    if (directory->multi_volume || FirstBytes(path) == "PK\x07\x08") {
      *error = path + " is a part of a multi-volume (split) archive, which "
                      "this build cannot read";
      return Result::kUnsupported;
    }
    *error = inconsistent ? "the central directory of " + path +
                                " is inconsistent"
                          : path + " has no valid central directory: the "
                                   "archive is cut off or damaged";
    return Result::kDamaged;
  }
  // Names are checked only once a directory is chosen, and a single bad one refuses the whole
  // archive.
  for (std::size_t i = 0; i < directory->records.size(); ++i)
    if (!directory->records[i].name_ok) {
      *error = "the name " + std::string(directory->Name(i)) + " in " + path +
               " is marked as UTF-8 but is not: the archive is damaged";
      return Result::kDamaged;
    }
  return Result::kSuccess;
}
