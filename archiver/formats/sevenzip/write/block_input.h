// The data of one new folder: its files' bytes one after another, read
// from disk (a link's target as its bytes) or, for an entry kept from an
// old folder that changes, from where its bytes were unpacked. Any range
// can be read on any thread, with the CRC-32 of each file's part in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archiver/files/disk_selection.h"

namespace sevenzip {

struct InputItem {
  const DiskItem* disk = nullptr;  // a file or link on disk
  int unpacked_fd = -1;            // otherwise: bytes at offset in this file
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// A file's part within a range read.
struct Segment {
  std::size_t item;
  std::uint64_t length;
  std::uint32_t crc;
};

class FolderInput {
 public:
  explicit FolderInput(std::vector<InputItem> items);

  std::uint64_t size() const { return starts_.back(); }
  const std::vector<InputItem>& items() const { return items_; }

  // segments: nullptr when no CRCs are wanted.
  bool Read(std::uint64_t offset, std::size_t size, std::uint8_t* buffer,
            std::vector<Segment>* segments, std::string* error) const;
  // The segments of a range whose bytes are at data, read before.
  void Describe(std::uint64_t offset, std::size_t size,
                const std::uint8_t* data, std::vector<Segment>* segments) const;

 private:
  // part(item, offset in the item, offset in the range, length) for each
  // item's part of the range, in order, while it returns true.
  template <typename Part>
  bool ForEachPart(std::uint64_t offset, std::size_t size, Part part) const;
  bool ReadItem(const InputItem& item, std::uint64_t offset, std::size_t size,
                std::uint8_t* buffer, std::string* error) const;

  std::vector<InputItem> items_;
  std::vector<std::uint64_t> starts_;  // one more than items_
};

// The CRC-32 of each item, from the segments of every range read in order.
std::vector<std::uint32_t> JoinCrcs(std::size_t items,
                                    const std::vector<Segment>& segments);

}  // namespace sevenzip
