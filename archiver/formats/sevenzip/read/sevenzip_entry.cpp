#include "archiver/formats/sevenzip/read/sevenzip_entry.h"

namespace sevenzip {

namespace {

EntryType TypeOf(const FileRecord& file) {
  switch (file.Kind()) {
    case EntryKind::kFile: return EntryType::kFile;
    case EntryKind::kFolder: return EntryType::kFolder;
    case EntryKind::kSymlink: return EntryType::kSymlink;
    case EntryKind::kOther: break;
  }
  return EntryType::kOther;
}

// Without a Unix mode, as Windows attributes say: read-only takes away
// the write bits.
unsigned ModeOf(const FileRecord& file, EntryType type) {
  if (file.HasUnixMode())
    return file.UnixMode() & 07777;
  unsigned mode = type == EntryType::kFolder ? 0777 : 0666;
  if (file.has_attributes && (file.attributes & kAttributeReadOnly) != 0)
    mode &= ~0222u;
  return mode;
}

}  // namespace

void DescribeEntry(const FileRecord& file, std::string_view name,
                   Entry* described) {
  ClearEntry(described);
  Entry& entry = *described;
  entry.type = TypeOf(file);
  // As libarchive names them, and the listing shows them.
  entry.path.assign(name);
  if (entry.type == EntryType::kFolder && !entry.path.empty() &&
      entry.path.back() != '/')
    entry.path += '/';
  entry.size = static_cast<std::int64_t>(file.size);
  entry.size_known = true;
  entry.packed = static_cast<std::int64_t>(file.packed_size);
  entry.packed_known = file.has_packed_size;
  entry.mode = ModeOf(file, entry.type);
  if (file.mtime.defined) {
    std::int64_t seconds = 0;
    file.mtime.ToUnix(&seconds, &entry.mtime_ns);
    entry.has_mtime = true;
    entry.mtime = static_cast<std::time_t>(seconds);
  }
  entry.encrypted = file.encrypted;
  entry.anti = file.is_anti;
  // A folder that owns a stream has its data checked, though it keeps none.
  entry.check_data = entry.type == EntryType::kFolder && file.has_stream;
}

}  // namespace sevenzip
