/*
 * Lists the entries of an old zip for the update rules and writes the new zip that their plan asks
 * for. OpenOld reads the directory, notes the file's identity and tries the password; Write opens
 * the file again, refuses it if it has changed, and then copies kept entries and compresses disk
 * items in one fixed order. The plan refers to old entries by their index in the list from
 * OpenOld, so that order must match the directory's. While entries are written, their offsets are
 * collected, and the central directory is built from them at the end. Failures of the output
 * itself are held by ZipOutput and reported by its Finish.
 */
#include "archiver/formats/zip/zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "archiver/formats/crypto_calls.h"
#include "archiver/formats/zip/zip_entry_data.h"
#include "archiver/formats/zip/zip_fields.h"
#include "archiver/formats/zip/zip_headers.h"
#include "archiver/formats/zip/zip_kept_entries.h"
#include "archiver/formats/zip/zip_new_entries.h"

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
// Central records gather up to this much before they are written.
constexpr std::size_t kRecordsChunk = 1 << 20;

// The old archive as OpenOld found it: its directory, to copy from, and
// what tells that the file is still the one read.
struct OldZip : OldArchive {
  // Kept because WriteZip opens the file again by this path.
  std::string path;
  ZipDirectory directory;
  // Compared by SameFile before anything is copied; the offsets in directory hold for that file
  // only.
  struct stat found {};
  bool data_encrypted = false;

  bool DataEncrypted() const override { return data_encrypted; }
};

// Device and inode tell a file put in its place; size and modification time tell one rewritten in
// place.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
         a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Closes the descriptor on every path.
struct Descriptor {
  // Takes ownership. A negative value, as for a new archive without an old one, is held but not
  // closed.
  explicit Descriptor(int value) : fd(value) {}
  ~Descriptor() {
    if (fd >= 0)
      close(fd);
  }
  int fd;
};

// Each entry as the update rules see it: times at the precision kept, the
// extended timestamp's whole seconds or DOS's two.
void ListEntries(const ZipDirectory& directory,
                 std::vector<ArchivedEntry>* entries) {
  DosTimes times;
  entries->reserve(directory.records.size());
  // Entry i must stand for record i, as the plan's steps are indexed that way; a record skipped
  // here would shift all later ones.
  for (std::size_t i = 0; i < directory.records.size(); ++i) {
    const ZipRecord& record = directory.records[i];
    ArchivedEntry entry;
    entry.name = directory.Name(i);
    // A zip marks a folder by a slash at the end of its name. It becomes is_dir and is cut off:
    // "docs/" is listed as the folder "docs".
    entry.item.is_dir = !entry.name.empty() && entry.name.back() == '/';
    if (entry.item.is_dir)
      entry.name.pop_back();
    entry.item.size = record.size;
    if (record.has_unix_mtime) {
      entry.item.mtime_ns = record.unix_mtime * kSecond;
      entry.precision_ns = kSecond;
    } else {
      // DOS times count seconds in twos, so a comparison must allow for a step of two seconds.
      entry.item.mtime_ns = times.ToUnix(record.dos_time) * kSecond;
      entry.precision_ns = 2 * kSecond;
    }
    entries->push_back(std::move(entry));
  }
}

// The encrypted entry with the least data; false without one.
bool SmallestEncrypted(const ZipDirectory& catalog, std::size_t* chosen) {
  const std::vector<ZipRecord>& records = catalog.records;
  bool found = false;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if ((records[i].flags & kEncryptedFlag) == 0)
      continue;
    // found is tested first because *chosen holds no index before the first hit. Of equal sizes
    // the earlier stays: encrypted entries of 500, 20 and 20 bytes give the second. Without a hit
    // *chosen is left as it was.
    if (!found || records[i].size < records[*chosen].size)
      *chosen = i;
    found = true;
  }
  return found;
}

// Whether the password opens the archive's encrypted entries: the smallest
// is read whole, so that its CRC or authentication code is checked too.
Result CheckOldPassword(const std::string& path, const ZipDirectory& catalog,
                        const std::string& password, std::string* error) {
  std::size_t index = 0;
  if (!SmallestEncrypted(catalog, &index))
    return Result::kSuccess;
  ZipEntryData data(path, password, &catalog);
  std::string failure;
  // The sink drops the data; the read is done only for the checks it makes on the way.
  Result result = data.ReadData(
      index, [](std::int64_t, const void*, std::size_t) { return true; },
      &failure);
  // Only a password failure stops the update here. Any other failure of this read counts as
  // success, and its text is dropped, which is why it went to a string of its own.
  if (result != Result::kPassword)
    return Result::kSuccess;
  *error = failure;
  return result;
}

// The entries of the new archive in order, and the disk items among them.
struct Order {
  struct Entry {
    bool kept;
    std::size_t source;  // the old entry, or the disk item
  };
  std::vector<Entry> entries;
  // Pointers into the DiskScan, which must outlive this and keep its items in place.
  std::vector<const DiskItem*> items;
};

Order OrderOf(const Plan& plan, const DiskScan& disk) {
  Order order;
  // A replaced entry keeps its place in the archive, and an entry with any other step is left out.
  // With the steps keep, replace by item 4, neither, keep, and item 7 added, the order is old 0,
  // disk 4, old 3, disk 7.
  for (std::size_t i = 0; i < plan.old_steps.size(); ++i) {
    if (plan.old_steps[i] == Step::kKeep)
      order.entries.push_back({true, i});
    else if (plan.old_steps[i] == Step::kReplace)
      order.entries.push_back({false, plan.replace_by[i]});
  }
  for (std::size_t index : plan.added)
    order.entries.push_back({false, index});
  // Collected last, so that items stand in the order in which WriteEntries will ask for them.
  for (const Order::Entry& entry : order.entries)
    if (!entry.kept)
      order.items.push_back(&disk.items()[entry.source]);
  return order;
}

// The central directory and its end, after the entries.
Result WriteDirectory(const std::vector<WrittenEntry>& written,
                      const DiskScan& disk, NewZipEntries* news,
                      KeptZipEntries* kept, const std::string& comment,
                      ZipOutput* out, std::string* error) {
  // The last entry has just been written, so this is where the directory begins.
  std::uint64_t start = out->Position();
  std::string records;
  for (const WrittenEntry& entry : written) {
    if (entry.kept) {
      // A kept entry reuses its old central record with only its place changed, as its data has
      // moved in the new file.
      std::string_view record;
      if (!kept->Record(entry.source, &record, error))
        return Result::kDamaged;
      AppendMovedRecord(record, entry.offset, &records);
    } else {
      news->AppendCentral(disk.items()[entry.source], entry, &records);
    }
    if (records.size() >= kRecordsChunk) {
      out->Write(records);
      records.clear();
    }
  }
  // The rest must be out before the end record is made: the directory's size is the position now
  // less start. With start at 5000 and 300 bytes of records, the position is 5300 and the size
  // 300.
  out->Write(records);
  records.clear();
  AppendDirectoryEnd(written.size(), start, out->Position() - start, comment,
                     &records);
  out->Write(records);
  return Result::kSuccess;
}

// The entries in order: those kept copied, the others written from disk.
Result WriteEntries(const Order& order, const DiskScan& disk,
                    NewZipEntries* news, KeptZipEntries* kept, ZipOutput* out,
                    std::vector<WrittenEntry>* written, std::string* error) {
  written->reserve(order.entries.size());
  for (const Order::Entry& entry : order.entries) {
    WrittenEntry done;
    if (entry.kept) {
      // Taken before the copy, as the directory must point to the entry's beginning. For a new
      // entry, Write is handed the same struct.
      done.offset = out->Position();
      done.kept = true;
      if (!kept->Copy(entry.source, out, error))
        return Result::kDamaged;
    } else if (Result result = news->Write(disk.items()[entry.source], &done,
                                           error);
               result != Result::kSuccess) {
      return result;
    }
    done.source = static_cast<std::uint32_t>(entry.source);
    written->push_back(done);
    // No use in going on. The result is still success; WriteZip sees the failed output, skips the
    // directory and lets Finish give the error.
    if (out->Failed())
      break;
  }
  return Result::kSuccess;
}

Result WriteZip(const OldZip* old, const Plan& plan, const DiskScan& disk,
                const ZipSettings& settings, int temp_fd, std::string* error) {
  // Stands in when there is no old archive: no records and an empty comment. It is static so that
  // the reference below can bind to it.
  static const ZipDirectory kNone;
  Descriptor old_fd(old != nullptr
                        ? open(old->path.c_str(), O_RDONLY | O_CLOEXEC)
                        : -1);
  struct stat now {};
  // The check is made on the open descriptor rather than the path, so the file compared is the
  // very one copied from.
  if (old != nullptr &&
      (old_fd.fd < 0 || fstat(old_fd.fd, &now) != 0 ||
       !SameFile(now, old->found))) {
    *error = old->path + " changed while it was being updated";
    return Result::kWriteError;
  }
  const ZipDirectory& directory = old != nullptr ? old->directory : kNone;
  // order and out come before news, which is given the items and the output's address; locals are
  // destroyed in reverse, so both outlive it.
  Order order = OrderOf(plan, disk);
  ZipOutput out(temp_fd);
  NewZipEntries news(settings, order.items, &out);
  KeptZipEntries kept(old_fd.fd, directory);
  std::vector<WrittenEntry> written;
  Result result =
      WriteEntries(order, disk, &news, &kept, &out, &written, error);
  if (result == Result::kSuccess && !out.Failed())
    result = WriteDirectory(written, disk, &news, &kept, directory.comment,
                            &out, error);
  if (result != Result::kSuccess)
    return result;
  return out.Finish(error) ? Result::kSuccess : Result::kWriteError;
}

class ZipWriter : public ArchiveWriter {
 public:
  explicit ZipWriter(ZipSettings settings) : settings_(std::move(settings)) {}

  Result OpenOld(const std::string& path, std::unique_ptr<OldArchive>* old,
                 std::vector<ArchivedEntry>* entries,
                 std::string* error) override {
    auto zip = std::make_unique<OldZip>();
    zip->path = path;
    Result result = OpenZipDirectory(path, &zip->directory, error);
    if (result == Result::kSuccess && stat(path.c_str(), &zip->found) != 0) {
      *error = "cannot open " + path + ": " + std::strerror(errno);
      result = Result::kArchiveNotFound;
    }
    if (result == Result::kSuccess)
      ListEntries(zip->directory, entries);
    // Only whether there is one matters here; the index is not used.
    std::size_t any;
    zip->data_encrypted = SmallestEncrypted(zip->directory, &any);
    // Tried now, so that a wrong password ends the update before anything is written.
    if (result == Result::kSuccess && zip->data_encrypted && settings_.password)
      result = CheckOldPassword(path, zip->directory, *settings_.password,
                                error);
    *old = std::move(zip);
    // The old archive has been handed over even on failure, so the result must be looked at first.
    return result;
  }

  Result Write(const OldArchive* old, const WriteRequest& request,
               std::vector<std::string>*, std::string* error) override {
    // old must come from this class's OpenOld, as the cast is not checked. Null stays null and
    // means a new archive.
    return WriteZip(static_cast<const OldZip*>(old), *request.plan,
                    *request.disk, settings_, request.temp_fd, error);
  }

 private:
  ZipSettings settings_;
};

}  // namespace

Result MakeZipWriter(const WriterSettings& wanted,
                     std::unique_ptr<ArchiveWriter>* writer,
                     std::string* error) {
  // Asked for up front, so that missing encryption support shows here and not in the middle of an
  // archive.
  if (wanted.password && Crypto(error) == nullptr)
    return Result::kUnsupported;
  ZipSettings settings;
  settings.password = wanted.password;
  // If the methods cannot be mapped, *writer is left untouched.
  Result result = MapZipMethod(wanted.methods, &settings.method, error);
  if (result == Result::kSuccess)
    *writer = std::make_unique<ZipWriter>(std::move(settings));
  return result;
}
