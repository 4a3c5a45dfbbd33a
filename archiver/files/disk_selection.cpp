#include "archiver/files/disk_selection.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archiver/language/utf8.h"
#include "archiver/language/wildcard.h"

namespace {

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

class Scanner {
 public:
  Scanner(const std::string& base, const Selection& selection,
          const std::vector<FileId>& skip, DiskScan* scan)
      : base_(base), selection_(selection), skip_(skip), scan_(scan) {}

  bool Run(std::string* error) {
    for (const Selection::Pattern& pattern : selection_.Includes()) {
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
    if (pattern.parts.empty())
      return ScanFolder("", "*", true, error);
    std::string folder;
    for (std::size_t i = 0; i + 1 < pattern.parts.size(); ++i)
      folder = Join(folder, pattern.parts[i]);
    struct stat info;
    if (!folder.empty() &&
        (stat(DiskPath(folder).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
      return true;  // no such folder: the pattern matches nothing
    return ScanFolder(folder, pattern.parts.back(), pattern.recursive, error);
  }

  bool ReadFolder(const std::string& folder, std::vector<std::string>* names,
                  std::string* error) {
    DIR* dir = opendir(DiskPath(folder).c_str());
    if (dir == nullptr) {
      *error = "cannot read folder " + DiskPath(folder) + ": " +
               std::strerror(errno);
      return false;
    }
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..")
        names->push_back(std::move(name));
    }
    closedir(dir);
    std::sort(names->begin(), names->end());
    return true;
  }

  bool ScanFolder(const std::string& folder, const std::string& wildcard,
                  bool recursive, std::string* error) {
    std::vector<std::string> names;
    if (!ReadFolder(folder, &names, error))
      return false;
    for (const std::string& name : names) {
      std::string relative = Join(folder, name);
      if (MatchWildcard(wildcard, name)) {
        ++found_;
        if (!Take(relative, error))
          return false;
        continue;
      }
      struct stat info;
      if (recursive && lstat(DiskPath(relative).c_str(), &info) == 0 &&
          S_ISDIR(info.st_mode) &&
          !ScanFolder(relative, wildcard, recursive, error))
        return false;
    }
    return true;
  }

  bool Skipped(const struct stat& info) const {
    for (const FileId& id : skip_)
      if (id.device == info.st_dev && id.inode == info.st_ino)
        return true;
    return false;
  }

  // A matched name, and all below it when it is a folder.
  bool Take(const std::string& name, std::string* error) {
    struct stat info;
    if (!selection_.Selects(name))
      return true;
    if (lstat(DiskPath(name).c_str(), &info) != 0) {
      *error = "cannot read " + DiskPath(name) + ": " + std::strerror(errno);
      return false;
    }
    if (Skipped(info) || scan_->by_name.count(name) != 0)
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
    DiskItem item;
    item.name = name;
    item.path = DiskPath(name);
    if (!Describe(info, &item, error))
      return false;
    if (S_ISSOCK(info.st_mode) || S_ISFIFO(info.st_mode) ||
        S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
      scan_->not_stored.push_back("not stored, not a file, folder or link: " +
                                  name);
      return true;
    }
    scan_->by_name.emplace(name, scan_->items.size());
    scan_->items.push_back(std::move(item));
    if (!S_ISDIR(info.st_mode))
      return true;
    std::vector<std::string> names;
    if (!ReadFolder(name, &names, error))
      return false;
    for (const std::string& child : names)
      if (!Take(Join(name, child), error))
        return false;
    return true;
  }

  bool Describe(const struct stat& info, DiskItem* item, std::string* error) {
    item->mode = info.st_mode;
    item->mtime_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                     info.st_mtim.tv_nsec;
    if (S_ISDIR(info.st_mode)) {
      item->kind = DiskKind::kFolder;
    } else if (S_ISLNK(info.st_mode)) {
      item->kind = DiskKind::kLink;
      std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
      ssize_t length = readlink(item->path.c_str(), target.data(), target.size());
      if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
        *error = "cannot read the link " + item->path;
        return false;
      }
      target.resize(length);
      item->link_target = std::move(target);
      item->size = item->link_target.size();
    } else {
      item->size = static_cast<std::uint64_t>(info.st_size);
    }
    return true;
  }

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
  if (stat(base_folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = "the base folder " + base_folder + " is not a folder that exists";
    return false;
  }
  return Scanner(base_folder, selection, skip, scan).Run(error);
}
