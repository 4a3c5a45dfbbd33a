/*
 * Presents a zip as a run of entries: Open reads the directory, Next describes one record after
 * another, and ReadData gives the data of the entry last described. They are tied together by
 * next_, which Next advances only after its own work, so ReadData looks at next_ - 1 and needs a
 * Next that gave an entry before it. When verify_ is set, Open also refuses overlapping entries
 * and tries the password, and a link target that cannot be read is an error; without it, listing
 * carries on.
 */
#include "archiver/formats/zip/zip_reader.h"

#include <sys/stat.h>

#include <vector>

#include "archiver/formats/zip/zip_fields.h"

namespace {

constexpr std::uint8_t kUnixSystem = 3;
constexpr std::uint32_t kDosFolder = 0x10;
constexpr std::uint32_t kDosReadOnly = 0x01;
// A link's target longer than this is not a target but damage.
constexpr std::int64_t kMaxLinkTarget = 4096;
// What trying the password decodes of the first encrypted entry, at most.
constexpr std::int64_t kProbeLimit = std::int64_t{1} << 20;

EntryType TypeOfMode(unsigned mode, bool folder_name) {
  // An explicit link or folder type in the mode wins over the name. A regular or absent type gives
  // way to the folder hint, so "docs/" without a Unix mode is still a folder.
  switch (mode & S_IFMT) {
    case S_IFLNK: return EntryType::kSymlink;
    case S_IFDIR: return EntryType::kFolder;
    case S_IFREG:
    case 0: return folder_name ? EntryType::kFolder : EntryType::kFile;
    default: return EntryType::kOther;
  }
}

}  // namespace

Result ZipReader::Open(const OpenRequest& request, std::string* error) {
  path_ = request.path;
  password_ = request.password;
  verify_ = request.verify;
  threads_ = request.threads;
  // Given only the address of directory_, which is filled just below; the first read of data comes
  // later, in CheckPassword at the earliest.
  data_ = std::make_unique<ZipEntryData>(path_, password_, &directory_,
                                         threads_);
  Result result = OpenZipDirectory(request.path, &directory_, error);
  if (result == Result::kSuccess && verify_ && directory_.overlapping) {
    *error = "entries of " + request.path +
             " share their data: the archive is damaged or hostile";
    result = Result::kDamaged;
  }
  if (result == Result::kSuccess && verify_)
    result = CheckPassword(error);
  return result;
}

// Before anything is written, as for 7z: encrypted data needs a password,
// and the first encrypted entry tells whether it is the right one (its
// password check, then its data up to kProbeLimit and, when that is all
// of it, its CRC).
Result ZipReader::CheckPassword(std::string* error) {
  const std::vector<ZipRecord>& records = directory_.records;
  for (std::size_t index = 0; index < records.size(); ++index) {
    // Only the first encrypted entry is tried, since each path below returns.
    if ((records[index].flags & kEncryptedFlag) == 0)
      continue;
    std::string failure = "a password is needed";
    std::int64_t decoded = 0;
    Result result =
        password_ ? data_->ReadData(
                        index,
                        [&decoded](std::int64_t, const void*, std::size_t size) {
                          // Returning false ends the decoding once 1 MiB has come out, so a huge
                          // first entry does not hold up the opening.
                          decoded += static_cast<std::int64_t>(size);
                          return decoded < kProbeLimit;
                        },
                        &failure)
                  : Result::kPassword;
    // Other failures, such as damage, do not stop the opening: they say nothing against the
    // password and are left to the reading of the entry itself.
    if (result != Result::kPassword)
      return Result::kSuccess;
    *error = "cannot open archive " + path_ + ": " + failure;
    return result;
  }
  return Result::kSuccess;
}

Result ZipReader::Next(Entry* entry, bool* end, std::string* error) {
  *end = next_ >= directory_.records.size();
  if (*end)
    return Result::kSuccess;
  Describe(next_, entry);
  Result result = entry->type == EntryType::kSymlink
                      ? ReadLinkTarget(entry, error)
                      : Result::kSuccess;
  // Has to come after ReadLinkTarget, which reads the data of entry next_.
  ++next_;
  return result;
}

void ZipReader::Describe(std::size_t index, Entry* entry) {
  const ZipRecord& record = directory_.records[index];
  ClearEntry(entry);
  entry->path = directory_.Name(index);
  entry->group = index;
  bool folder_name = !entry->path.empty() && entry->path.back() == '/';
  // Only records from a Unix system carry a mode in the upper half: 0x81A40000 gives 0x81A4, a
  // regular file of mode 0644. For the others mode is 0, and the name and the DOS attributes
  // decide.
  unsigned mode = record.system == kUnixSystem ? record.attributes >> 16 : 0;
  entry->type =
      TypeOfMode(mode, folder_name || (record.attributes & kDosFolder));
  entry->check_data = entry->type == EntryType::kFolder;
  entry->mode = mode & 07777;
  // Without permission bits, defaults stand in: 0755 for folders, 0444 for files marked read-only,
  // 0644 for the rest. A Unix entry stored with mode 0 gets them too.
  if (entry->mode == 0)
    entry->mode = entry->type == EntryType::kFolder ? 0755
                  : (record.attributes & kDosReadOnly) ? 0444
                                                       : 0644;
  entry->size = static_cast<std::int64_t>(record.size);
  entry->size_known = true;
  entry->packed = static_cast<std::int64_t>(record.packed);
  entry->packed_known = true;
  entry->encrypted = (record.flags & kEncryptedFlag) != 0;
  entry->has_mtime = true;
  entry->mtime = record.has_unix_mtime ? record.unix_mtime
                                       : dos_times_.ToUnix(record.dos_time);
}

// A link's target is its data, decrypted and decoded. Listing goes on
// without it where a password is missing or wrong; t, e and x stop.
Result ZipReader::ReadLinkTarget(Entry* entry, std::string* error) {
  // Checked before any data is read, which keeps a false target from being gathered in memory.
  if (entry->size > kMaxLinkTarget) {
    *error = "the link " + entry->path + " has a target too long to be one";
    return verify_ ? Result::kDamaged : Result::kSuccess;
  }
  if (entry->encrypted && !password_ && !verify_)
    return Result::kSuccess;
  std::string target;
  Result result = data_->ReadData(
      next_,
      [&](std::int64_t, const void* data, std::size_t size) {
        target.append(static_cast<const char*>(data), size);
        return true;
      },
      error);
  // On failure link_target is not set, and error holds the reason even when listing turns the
  // result into success.
  if (result == Result::kSuccess)
    entry->link_target = target;
  else
    *error = entry->path + ": " + *error;
  return verify_ ? result : Result::kSuccess;
}

Result ZipReader::ReadData(const DataSink& sink, std::string* error) {
  return data_->ReadData(next_ - 1, sink, error);
}

std::unique_ptr<EntryDecoder> ZipReader::MakeDecoder() {
  // Each decoder is a ZipEntryData of its own, but it points to this reader's directory_, so the
  // reader must outlive it.
  return std::make_unique<ZipEntryData>(path_, password_, &directory_,
                                        threads_);
}

