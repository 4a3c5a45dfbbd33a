// A worker's decoder of 7z files: reads through the folders' decodings
// that the archive's reader shares among its workers.
#pragma once

#include <cstddef>
#include <string>

#include "archiver/formats/archive_reader.h"
#include "archiver/formats/sevenzip/read/block_spools.h"

namespace sevenzip {

class SevenZipEntryDecoder : public EntryDecoder {
 public:
  explicit SevenZipEntryDecoder(FolderSpools& spools) : spools_(spools) {}

  Result ReadData(std::size_t index, const DataSink& sink,
                  std::string* error) override {
    return spools_.ReadFile(index, sink, error);
  }

 private:
  FolderSpools& spools_;
};

}  // namespace sevenzip
