// Which new files share a folder. In a solid archive files are ordered so
// that alike ones sit together (by coder class, extension, then name) and
// cut into blocks by the limits; without solid blocks each file is a
// folder of its own, in the order found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archiver/formats/sevenzip/write/write_settings.h"

namespace sevenzip {

struct PlannedFile {
  std::string name;
  std::uint64_t size = 0;
  int coder_class = 0;  // files of different classes never share a block
};

// Blocks of indices into files, in the order they are written.
std::vector<std::vector<std::size_t>> PlanBlocks(
    const std::vector<PlannedFile>& files, const SolidLimits& limits);

// The extension of a name's last part, lower case; empty when it has none.
std::string ExtensionOf(const std::string& name);

}  // namespace sevenzip
