// The items on disk that a writing command takes, as the scan found them:
// their names kept one after another in blocks, a few words per item
// beside them, and an index by name.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class DiskKind : std::uint8_t { kFile, kFolder, kLink };

// A folder on disk that holds items, by its path from where the command
// runs.
struct DiskFolder {
  std::string path;
};

struct DiskItem {
  std::string_view name;  // as stored: relative, '/' between parts
  std::uint64_t size = 0;  // of a link: its target's length
  std::int64_t mtime_ns = 0;
  const DiskFolder* folder = nullptr;  // that holds it
  mode_t mode = 0;
  DiskKind kind = DiskKind::kFile;

  // The last part of the name, its name in its folder.
  std::string_view Leaf() const;
  // Where it is on disk.
  std::string Path() const;
  // A link's target, kept right behind its name.
  std::string_view LinkTarget() const {
    return {name.data() + name.size(), static_cast<std::size_t>(size)};
  }
};

class DiskScan {
 public:
  static constexpr std::size_t kNotFound = ~std::size_t{0};

  // In the order found, folders before their contents.
  const std::vector<DiskItem>& items() const { return items_; }
  // The item of that name, or kNotFound.
  std::size_t Find(std::string_view name) const;

  // Adds item under name, a link with its target, unless an item of that
  // name is there already: false then. The scan keeps the name and the
  // target.
  bool Add(std::string_view name, std::string_view link_target, DiskItem item);
  // A folder that items lie in, kept as long as the scan.
  const DiskFolder* AddFolder(std::string path);

  // Names left out, each with why: special files, names not UTF-8 or
  // holding \ (which archives and their readers take for a separator), names
  // and wildcards that match nothing.
  std::vector<std::string> not_stored;

 private:
  std::string_view Keep(std::string_view name, std::string_view link_target);
  // Where name (of that hash) is in the index, or the empty place where it
  // would go.
  std::size_t SlotOf(std::string_view name, std::size_t hash) const;
  void Grow();

  std::vector<DiskItem> items_;
  // The names (and targets), in blocks that never move.
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_left_ = 0;
  char* block_at_ = nullptr;
  std::vector<std::unique_ptr<DiskFolder>> folders_;
  // Open addressing over the names: each place holds the top 32 bits of
  // the name's hash over its item's number plus one, 0 where it is empty;
  // never more than half full.
  std::vector<std::uint64_t> index_;
};
