/*
 * Stores the scanned items and finds them by name. Add copies an item's name and link target into
 * a block through Keep, appends the item and enters it in a hash index; Find probes the same index
 * through SlotOf. Items point into the blocks and at the folder records, both of which stay in
 * place while the vectors grow.
 */
#include "archiver/files/disk_scan.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

constexpr std::size_t kBlockSize = 1 << 20;

std::size_t HashOf(std::string_view name) {
  return std::hash<std::string_view>()(name);
}

// The hash's top bits, kept in the index beside the item's number so that
// most names that differ are told apart without reading them.
std::uint64_t TagOf(std::size_t hash) {
  return static_cast<std::uint64_t>(hash) >> 32;
}

}  // namespace

std::string_view DiskItem::Leaf() const {
  std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::string DiskItem::Path() const {
  std::string path = folder != nullptr ? folder->path : ".";
  path += '/';
  path += Leaf();
  return path;
}

std::string_view DiskScan::Keep(std::string_view name,
                                std::string_view link_target) {
  std::size_t size = name.size() + link_target.size();
  // What is left of the old block stays unused. A name longer than 1 MiB gets a block of its own
  // size.
  if (size > block_left_) {
    std::size_t block = std::max(kBlockSize, size);
    blocks_.push_back(std::make_unique<char[]>(block));
    block_at_ = blocks_.back().get();
    block_left_ = block;
  }
  char* kept = block_at_;
  std::memcpy(kept, name.data(), name.size());
  std::memcpy(kept + name.size(), link_target.data(), link_target.size());
  block_at_ += size;
  block_left_ -= size;
  return {kept, name.size()};
}

std::size_t DiskScan::SlotOf(std::string_view name, std::size_t hash) const {
  // The mask needs a power of two, which Grow keeps by starting at 64 and doubling. The loop ends
  // because at least half of the places are empty.
  std::size_t mask = index_.size() - 1;
  std::uint64_t tag = TagOf(hash);
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    std::uint64_t slot = index_[at];
    if (slot == 0 || ((slot >> 32) == tag &&
                      items_[(slot & 0xffffffff) - 1].name == name))
      return at;
  }
}

void DiskScan::Grow() {
  // The mask changes with the size, so every item is placed anew.
  index_.assign(std::max<std::size_t>(64, 2 * index_.size()), 0);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    std::size_t hash = HashOf(items_[i].name);
    index_[SlotOf(items_[i].name, hash)] = TagOf(hash) << 32 | (i + 1);
  }
}

std::size_t DiskScan::Find(std::string_view name) const {
  if (index_.empty())
    return kNotFound;
  std::uint64_t slot = index_[SlotOf(name, HashOf(name))];
  return slot == 0 ? kNotFound : (slot & 0xffffffff) - 1;
}

bool DiskScan::Add(std::string_view name, std::string_view link_target,
                   DiskItem item) {
  // Grows before the slot is looked up, as the reference to it would not outlive a new index. With
  // 64 places, the 33rd item (2 * 33 > 64) doubles them.
  if (2 * (items_.size() + 1) > index_.size())
    Grow();
  std::size_t hash = HashOf(name);
  std::uint64_t& slot = index_[SlotOf(name, hash)];
  if (slot != 0)
    return false;
  item.name = Keep(name, link_target);
  items_.push_back(item);
  // The size after the push is the item's number plus one, so even item 0 with a zero tag differs
  // from an empty place.
  slot = TagOf(hash) << 32 | items_.size();
  return true;
}

const DiskFolder* DiskScan::AddFolder(std::string path) {
  folders_.push_back(std::make_unique<DiskFolder>(DiskFolder{std::move(path)}));
  return folders_.back().get();
}
