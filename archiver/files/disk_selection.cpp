/*
 * Finds on disk what a command's names and wildcards select and adds it to a DiskScan. ScanDisk
 * checks the base folder and starts a Scanner, which turns each include pattern into a starting
 * folder and a wildcard. ScanFolder searches there for matches, and Take adds a match with all
 * below it. Both go through a ScannedFolder, which must be read before its entries are looked at.
 * A folder or matched item that cannot be read ends the scan with an error; names that cannot be
 * stored are noted in not_stored and passed over.
 */
#include "archiver/files/disk_selection.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archiver/files/disk_looks.h"
#include "archiver/language/utf8.h"
#include "archiver/language/wildcard.h"

namespace {

// An empty folder stands for the base: joining it with a gives a, not /a, so stored names stay
// relative.
std::string Join(const std::string& folder, std::string_view name) {
  std::string joined = folder;
  if (!joined.empty())
    joined += '/';
  joined += name;
  return joined;
}

// A folder being scanned: its entries, sorted, and the descriptor its
// items are looked at through. The descriptor is closed while a folder
// below is scanned, so that a deep tree holds one at a time, and opened
// again by its path when it is needed once more.
class ScannedFolder {
 public:
  struct Entry {
    std::string name;
    unsigned char type;  // readdir's, DT_UNKNOWN where it does not tell
    bool operator<(const Entry& other) const { return name < other.name; }
  };

  explicit ScannedFolder(std::string path) : path_(std::move(path)) {}
  ScannedFolder(const ScannedFolder&) = delete;
  ScannedFolder& operator=(const ScannedFolder&) = delete;
  ~ScannedFolder() { Close(); }

  bool Read(std::string* error) {
    if (!Reopen(error))
      return false;
    while (dirent* entry = readdir(dir_)) {
      std::string_view name = entry->d_name;
      if (name != "." && name != "..")
        entries_.push_back({std::string(name), entry->d_type});
    }
    // readdir gives no fixed order; sorted, the same tree yields its items in the same order.
    // Sorting also has to come before LookAhead, whose results go by entry index.
    std::sort(entries_.begin(), entries_.end());
    return true;
  }

  const std::vector<Entry>& entries() const { return entries_; }

  // Looks at the entries whose names match wildcard all at once, where
  // there are enough of them to gain from it.
  void LookAhead(const std::string& wildcard) {
    std::vector<const char*> names;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (MatchWildcard(wildcard, entries_[i].name)) {
        names.push_back(entries_[i].name.c_str());
        which.push_back(i);
      }
    std::string ignored;
    // Where the folder cannot be opened again, looks_ stays empty and Look tries for itself,
    // reporting the error then.
    int fd = names.size() >= kLookAheadFrom ? Descriptor(&ignored) : -1;
    if (fd < 0)
      return;
    std::vector<LookedAt> looks = LookAtAll(fd, names);
    looks_.assign(entries_.size(), LookedAt{kNotLooked, {}});
    // Results come in the order of names, so which leads back to the entry: if entries 2 and 5
    // matched, looks[1] belongs to entry 5.
    for (std::size_t k = 0; k < which.size(); ++k)
      looks_[which[k]] = looks[k];
  }

  // The lstat of entry `index`, looked at ahead or now; false with error.
  bool Look(std::size_t index, struct stat* info, std::string* error) {
    int failed = 0;
    if (!looks_.empty() && looks_[index].error != kNotLooked) {
      *info = looks_[index].info;
      failed = looks_[index].error;
    } else {
      int fd = Descriptor(error);
      if (fd < 0)
        return false;
      if (fstatat(fd, entries_[index].name.c_str(), info, AT_SYMLINK_NOFOLLOW) != 0)
        failed = errno;
    }
    if (failed != 0)
      *error = "cannot read " + path_ + "/" + entries_[index].name + ": " +
               std::strerror(failed);
    return failed == 0;
  }

  // -1 with error where it cannot be opened again.
  int Descriptor(std::string* error) {
    // The descriptor belongs to dir_: callers must not close it, nor use it after Close.
    return dir_ != nullptr || Reopen(error) ? dirfd(dir_) : -1;
  }

  void Close() {
    if (dir_ != nullptr)
      closedir(dir_);
    dir_ = nullptr;
  }

  // The folder record of its items, made with the first of them.
  const DiskFolder* Folder(DiskScan* scan) {
    if (folder_ == nullptr)
      folder_ = scan->AddFolder(path_);
    return folder_;
  }

 private:
  bool Reopen(std::string* error) {
    dir_ = opendir(path_.c_str());
    if (dir_ == nullptr)
      *error = "cannot read folder " + path_ + ": " + std::strerror(errno);
    return dir_ != nullptr;
  }

  // Fewer entries are looked at one by one.
  static constexpr std::size_t kLookAheadFrom = 256;
  // Differs from 0, a look that worked, and from errno values, which are positive.
  static constexpr int kNotLooked = -1;

  std::string path_;
  DIR* dir_ = nullptr;
  std::vector<Entry> entries_;
  std::vector<LookedAt> looks_;  // empty, or one per entry
  const DiskFolder* folder_ = nullptr;
};

class Scanner {
 public:
  Scanner(const std::string& base, const Selection& selection,
          const std::vector<FileId>& skip, DiskScan* scan)
      : base_(base), selection_(selection), skip_(skip), scan_(scan) {}

  bool Run(std::string* error) {
    for (const Selection::Pattern& pattern : selection_.Includes()) {
      // found_ counts wildcard matches even if they are then excluded or skipped, so a pattern is
      // reported only when no name on disk fits it.
      std::size_t found = found_;
      if (!ScanPattern(pattern, error))
        return false;
      if (found_ == found && selection_.NamesGiven())
        scan_->not_stored.push_back("no file matches " + pattern.text);
    }
    return true;
  }

 private:
  std::string DiskPath(const std::string& name) const {
    return name.empty() ? base_ : base_ + "/" + name;
  }

  bool ScanPattern(const Selection::Pattern& pattern, std::string* error) {
    // A pattern without parts takes the whole base folder.
    if (pattern.parts.empty())
      return ScanFolder("", "*", true, error);
    std::string folder;
    for (std::size_t i = 0; i + 1 < pattern.parts.size(); ++i)
      folder = Join(folder, pattern.parts[i]);
    struct stat info;
    // stat follows links, so a pattern may lead through a link to a folder, although links met
    // during the scan are stored as links.
    if (!folder.empty() &&
        (stat(DiskPath(folder).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
      return true;  // no such folder: the pattern matches nothing
    return ScanFolder(folder, pattern.parts.back(), pattern.recursive, error);
  }

  // Whether an entry that no wildcard took is a folder to look into.
  static bool IsFolder(ScannedFolder* folder, const ScannedFolder::Entry& entry) {
    // A link to a folder has the type DT_LNK and is not entered; the fallback below uses
    // AT_SYMLINK_NOFOLLOW to the same end. This keeps links from leading the scan in circles.
    if (entry.type != DT_UNKNOWN)
      return entry.type == DT_DIR;
    std::string ignored;
    int fd = folder->Descriptor(&ignored);
    struct stat info;
    return fd >= 0 &&
           fstatat(fd, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(info.st_mode);
  }

  bool ScanFolder(const std::string& folder, const std::string& wildcard,
                  bool recursive, std::string* error) {
    ScannedFolder scanned(DiskPath(folder));
    if (!scanned.Read(error))
      return false;
    scanned.LookAhead(wildcard);
    for (std::size_t i = 0; i < scanned.entries().size(); ++i) {
      const ScannedFolder::Entry& entry = scanned.entries()[i];
      std::string relative = Join(folder, entry.name);
      if (MatchWildcard(wildcard, entry.name)) {
        ++found_;
        if (!Take(&scanned, relative, i, error))
          return false;
        // Take has already gone through all below a matched folder, so it must not be searched
        // again here.
        continue;
      }
      if (recursive && IsFolder(&scanned, entry)) {
        scanned.Close();
        if (!ScanFolder(relative, wildcard, recursive, error))
          return false;
      }
    }
    return true;
  }

  bool Skipped(const struct stat& info) const {
    // Device and inode together identify a file, so a file to skip is recognised under any name or
    // hard link.
    for (const FileId& id : skip_)
      if (id.device == info.st_dev && id.inode == info.st_ino)
        return true;
    return false;
  }

  // A matched name, entry `index` of folder, and all below it when it is
  // a folder.
  bool Take(ScannedFolder* folder, const std::string& name, std::size_t index,
            std::string* error) {
    // Excluded names go before anything is looked at. For an excluded folder this leaves out all
    // below it too, as Take does not descend.
    if (!selection_.Selects(name))
      return true;
    struct stat info;
    if (!folder->Look(index, &info, error))
      return false;
    if (Skipped(info) || scan_->Find(name) != DiskScan::kNotFound)
      return true;
    if (!IsUtf8(name)) {
      scan_->not_stored.push_back("not stored, the name is not UTF-8: " + name);
      return true;
    }
    if (name.find('\\') != std::string::npos) {
      scan_->not_stored.push_back(
          "not stored, the name holds \\, a separator in archives: " + name);
      return true;
    }
    if (S_ISSOCK(info.st_mode) || S_ISFIFO(info.st_mode) ||
        S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
      scan_->not_stored.push_back("not stored, not a file, folder or link: " +
                                  name);
      return true;
    }
    DiskItem item;
    item.folder = folder->Folder(scan_);
    std::string target;
    const std::string& leaf = folder->entries()[index].name;
    if (!Describe(info, folder, leaf, &item, &target)) {
      *error = "cannot read the link " + DiskPath(name);
      return false;
    }
    // The folder is added before its contents, the order that items() promises.
    scan_->Add(name, target, item);
    if (!S_ISDIR(info.st_mode))
      return true;
    folder->Close();
    ScannedFolder below(DiskPath(name));
    if (!below.Read(error))
      return false;
    below.LookAhead("*");
    for (std::size_t i = 0; i < below.entries().size(); ++i)
      if (!Take(&below, Join(name, below.entries()[i].name), i, error))
        return false;
    return true;
  }

  // False for a link whose target cannot be read.
  static bool Describe(const struct stat& info, ScannedFolder* folder,
                       const std::string& leaf, DiskItem* item,
                       std::string* target) {
    item->mode = info.st_mode;
    item->mtime_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                     info.st_mtim.tv_nsec;
    if (S_ISDIR(info.st_mode)) {
      item->kind = DiskKind::kFolder;
    } else if (S_ISLNK(info.st_mode)) {
      item->kind = DiskKind::kLink;
      // One byte more than lstat told shows a target that has grown since: for a size of 5 the
      // buffer has 6 bytes, and if readlinkat fills all 6, the target may be cut off and counts as
      // unreadable.
      target->assign(static_cast<std::size_t>(info.st_size) + 1, '\0');
      std::string ignored;
      int fd = folder->Descriptor(&ignored);
      ssize_t length =
          fd < 0 ? -1 : readlinkat(fd, leaf.c_str(), target->data(), target->size());
      if (length < 0 || static_cast<std::size_t>(length) >= target->size())
        return false;
      target->resize(static_cast<std::size_t>(length));
      // The length really read replaces lstat's, because LinkTarget takes size bytes from behind
      // the name.
      item->size = target->size();
    } else {
      item->size = static_cast<std::uint64_t>(info.st_size);
    }
    return true;
  }

  // The references and scan_ are borrowed and must outlive the Scanner, which ScanDisk makes for a
  // single run.
  const std::string& base_;
  const Selection& selection_;
  const std::vector<FileId>& skip_;
  DiskScan* scan_;
  std::size_t found_ = 0;
};

}  // namespace

bool ScanDisk(const std::string& base_folder, const Selection& selection,
              const std::vector<FileId>& skip, DiskScan* scan,
              std::string* error) {
  struct stat info;
  // Checked once here, so that ScanPattern need not check the base when a pattern names no folder.
  if (stat(base_folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = "the base folder " + base_folder + " is not a folder that exists";
    return false;
  }
  return Scanner(base_folder, selection, skip, scan).Run(error);
}
