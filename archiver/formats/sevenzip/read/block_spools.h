// The folders being decoded for one archive, shared by every reader of
// its files (the commands' thread and their workers). A folder's decoding
// that stopped after a file waits, idle, for the next read of a later file
// of it, on whichever thread that comes; so a solid folder is decoded once
// even when its files are read by turns on several threads. Idle decodings
// are few: the oldest stop when more wait.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archiver/formats/archive_reader.h"
#include "archiver/formats/sevenzip/read/block_spool.h"
#include "archiver/formats/sevenzip/read/sevenzip_reader.h"

namespace sevenzip {

class FolderSpools {
 public:
  explicit FolderSpools(const Reader& reader);

  // Hands the data of file `index` to sink; a file without data gives
  // none. Safe on several threads at once.
  Result ReadFile(std::size_t index, const DataSink& sink, std::string* error);

 private:
  struct Idle {
    std::size_t folder;
    std::size_t last_read;  // the file read last from it
    std::unique_ptr<FolderSpool> spool;
  };

  // The folder's idle decoding that stopped nearest before `index`, else a
  // new one.
  std::unique_ptr<FolderSpool> Take(std::size_t folder, std::size_t index);
  // Keeps the decoding for the folder's later files, if it has any.
  void Keep(std::size_t folder, std::size_t index,
            std::unique_ptr<FolderSpool> spool);

  const Reader& reader_;
  std::vector<std::size_t> last_file_;  // per folder
  std::mutex mutex_;
  std::list<Idle> idle_;  // the most recently used last
};

}  // namespace sevenzip
