// Entries of an old archive whose folder changes: unpacked with the
// reader (encrypted ones too, with the password) into an unlinked
// temporary file, from where they are compressed again into new folders.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archiver/formats/sevenzip/write/block_input.h"
#include "archiver/result_codes.h"

namespace sevenzip {

struct UnpackedEntries {
  UnpackedEntries() = default;
  UnpackedEntries(const UnpackedEntries&) = delete;
  UnpackedEntries& operator=(const UnpackedEntries&) = delete;
  ~UnpackedEntries();

  int fd = -1;
  std::vector<InputItem> items;  // one per entry asked for, in that order
};

// indices: entries in the order of the archive's header, ascending;
// threads: those that may decode a folder in parts (0: every core).
Result UnpackOldEntries(const std::string& path,
                        const std::vector<std::size_t>& indices,
                        const std::optional<std::string>& password,
                        unsigned threads, UnpackedEntries* unpacked,
                        std::string* error);

}  // namespace sevenzip
