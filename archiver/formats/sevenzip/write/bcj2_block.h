// A folder that starts with BCJ2: its four streams, each compressed by
// the coder it is bound to or stored, and the folder's coder records in
// the order readers expect (the bound coders in reverse, BCJ2 last).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "archiver/formats/sevenzip/write/block_input.h"
#include "archiver/formats/sevenzip/coders/spill_buffer.h"
#include "archiver/formats/sevenzip/container/write_model.h"
#include "archiver/formats/sevenzip/write/write_settings.h"
#include "archiver/result_codes.h"

namespace sevenzip {

// The order of the packed streams in the file: s0, s3, s1, s2, as
// libarchive's reader takes them (ours takes any).
constexpr std::array<int, 4> kBcj2PackedOrder = {0, 3, 1, 2};

struct Bcj2Output {
  std::array<SpillBuffer, 4> packed;      // s0 to s3, as written
  std::array<std::uint64_t, 4> sizes{};   // before their coders
};

// chain: BCJ2 and the coders its streams go to, numbered as -m numbers
// them; bindings: which stream goes where.
Result EncodeBcj2Folder(const std::vector<CoderSpec>& chain,
                        const std::vector<Binding>& bindings,
                        const FolderInput& input, Bcj2Output* output,
                        std::vector<Segment>* segments, std::string* error);

// packed: the packed streams' sizes in kBcj2PackedOrder.
HeaderFolder Bcj2Record(const std::vector<CoderSpec>& chain,
                        const std::vector<Binding>& bindings,
                        std::uint64_t size,
                        const std::array<std::uint64_t, 4>& sizes,
                        const std::array<std::uint64_t, 4>& packed);

}  // namespace sevenzip
