/*
 * Presents the files of a folder as one run of bytes that can be read from any offset. ForEachPart
 * maps a range to the items it crosses; Read fetches those parts through ReadItem, and Describe
 * does the same for bytes already in memory. Both give a CRC for each part, and JoinCrcs later
 * merges them into one per item. Reading changes no member, so several threads can share one
 * FolderInput.
 */
#include "archiver/formats/sevenzip/write/block_input.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archiver/files/fd_io.h"
#include "archiver/files/source_file.h"

namespace sevenzip {

namespace {

std::uint32_t Crc(const std::uint8_t* data, std::size_t size) {
  // The length is narrowed to zlib's uInt, so a part has to be below 4 GiB.
  return static_cast<std::uint32_t>(crc32(0, data, static_cast<uInt>(size)));
}

}  // namespace

FolderInput::FolderInput(std::vector<InputItem> items)
    : items_(std::move(items)) {
  // Sizes 10, 0 and 5 give starts 0, 10, 10 and 15. The leading 0 keeps size() valid when there
  // are no items.
  starts_.push_back(0);
  for (const InputItem& item : items_)
    starts_.push_back(starts_.back() + item.size);
}

bool FolderInput::ReadItem(const InputItem& item, std::uint64_t offset,
                           std::size_t size, std::uint8_t* buffer,
                           std::string* error) const {
  char* out = reinterpret_cast<char*>(buffer);
  if (item.disk != nullptr && item.disk->kind == DiskKind::kLink) {
    std::memcpy(out, item.disk->LinkTarget().data() + offset, size);
    return true;
  }
  if (item.disk != nullptr) {
    SourceFile file(*item.disk);
    return file.Open(error) && file.ReadAt(offset, size, out, error);
  }
  // Reads at a given position, so threads sharing the descriptor do not disturb each other. A
  // short read counts as a failure too.
  if (PreadFully(item.unpacked_fd, out, size, item.offset + offset) ==
      static_cast<ssize_t>(size))
    return true;
  *error = "cannot read back an entry of the old archive";
  return false;
}

template <typename Part>
bool FolderInput::ForEachPart(std::uint64_t offset, std::size_t size,
                              Part part) const {
  // Finds the last item starting at or before offset. With starts 0, 10, 10 and 15, reading 5
  // bytes at 8 gives 2 bytes of item 0 from its offset 8, then 3 bytes of item 2 from its start.
  // The empty item 1 is skipped and gets no segment.
  std::size_t item = static_cast<std::size_t>(
      std::upper_bound(starts_.begin(), starts_.end(), offset) -
      starts_.begin() - 1);
  std::uint64_t end = offset + size;
  for (std::size_t at = 0; offset < end && item < items_.size(); ++item) {
    if (starts_[item + 1] <= offset)
      continue;
    std::size_t length = static_cast<std::size_t>(
        std::min(end, starts_[item + 1]) - offset);
    if (!part(item, offset - starts_[item], at, length))
      return false;
    at += length;
    offset += length;
  }
  return true;
}

bool FolderInput::Read(std::uint64_t offset, std::size_t size,
                       std::uint8_t* buffer, std::vector<Segment>* segments,
                       std::string* error) const {
  return ForEachPart(offset, size, [&](std::size_t item, std::uint64_t from,
                                       std::size_t at, std::size_t length) {
    if (!ReadItem(items_[item], from, length, buffer + at, error))
      return false;
    if (segments != nullptr)
      segments->push_back({item, length, Crc(buffer + at, length)});
    return true;
  });
}

void FolderInput::Describe(std::uint64_t offset, std::size_t size,
                           const std::uint8_t* data,
                           std::vector<Segment>* segments) const {
  ForEachPart(offset, size, [&](std::size_t item, std::uint64_t,
                                std::size_t at, std::size_t length) {
    segments->push_back({item, length, Crc(data + at, length)});
    return true;
  });
}

std::vector<std::uint32_t> JoinCrcs(std::size_t items,
                                    const std::vector<Segment>& segments) {
  std::vector<std::uint32_t> crcs(items, 0);
  // Segments of one item must come in byte order, as combining is not symmetric. Starting from 0,
  // the CRC of no data, the first combine yields the segment's own CRC, and an empty item keeps 0.
  for (const Segment& segment : segments)
    crcs[segment.item] = static_cast<std::uint32_t>(crc32_combine(
        crcs[segment.item], segment.crc, static_cast<z_off_t>(segment.length)));
  return crcs;
}

}  // namespace sevenzip
