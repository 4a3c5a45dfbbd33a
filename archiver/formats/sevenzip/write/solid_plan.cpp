/*
 * Sorts indices, not the files themselves, then walks them once and opens a new block whenever the
 * next file would break a limit. Extensions are worked out once up front, since both the sort and
 * the cutting compare them.
 */
#include "archiver/formats/sevenzip/write/solid_plan.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <tuple>

namespace sevenzip {

std::string ExtensionOf(const std::string& name) {
  std::size_t slash = name.rfind('/');
  std::size_t dot = name.rfind('.');
  // A dot before the last slash belongs to a directory: "a.d/readme" has no extension, while
  // "a.tar.gz" gives "gz".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return "";
  std::string extension = name.substr(dot + 1);
  for (char& c : extension)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

std::vector<std::vector<std::size_t>> PlanBlocks(
    const std::vector<PlannedFile>& files, const SolidLimits& limits) {
  std::vector<std::size_t> order(files.size());
  std::iota(order.begin(), order.end(), 0);
  std::vector<std::vector<std::size_t>> blocks;
  if (!limits.solid) {
    for (std::size_t index : order)
      blocks.push_back({index});
    return blocks;
  }
  std::vector<std::string> extensions;
  for (const PlannedFile& file : files)
    extensions.push_back(ExtensionOf(file.name));
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::tie(files[a].coder_class, extensions[a], files[a].name) <
           std::tie(files[b].coder_class, extensions[b], files[b].name);
  });
  std::uint64_t bytes = 0;
  for (std::size_t index : order) {
    bool fresh = blocks.empty();
    if (!fresh) {
      // Sorting made classes and extensions contiguous, so comparing with the block's last file is
      // enough. With a limit of 100 bytes, sizes 60 and 50 are split, and a file of 150 gets a
      // block to itself.
      std::size_t last = blocks.back().back();
      fresh = files[last].coder_class != files[index].coder_class ||
              (limits.per_extension && extensions[last] != extensions[index]) ||
              (limits.files != 0 && blocks.back().size() >= limits.files) ||
              (limits.bytes != 0 && bytes + files[index].size > limits.bytes);
    }
    if (fresh) {
      blocks.emplace_back();
      bytes = 0;
    }
    blocks.back().push_back(index);
    bytes += files[index].size;
  }
  return blocks;
}

}  // namespace sevenzip
