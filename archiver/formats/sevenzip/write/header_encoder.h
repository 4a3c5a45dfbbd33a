// The archive's end: the header, compressed with LZMA (-mhc) and encrypted
// (-mhe) when asked, and the signature header at the start that points at
// it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archiver/formats/sevenzip/coders/aes_encoder.h"
#include "archiver/formats/sevenzip/container/write_model.h"

namespace sevenzip {

struct HeaderChoice {
  bool compress = true;
  std::optional<AesKey> key;  // set: encrypt it
};

// Writes the header at `end` (the packed streams' end, counted from the
// start of the file) and then the signature header at the start.
bool FinishArchive(int fd, std::uint64_t end,
                   const std::vector<HeaderFolder>& folders,
                   const std::vector<HeaderFile>& files,
                   const HeaderChoice& choice, std::string* error);

}  // namespace sevenzip
