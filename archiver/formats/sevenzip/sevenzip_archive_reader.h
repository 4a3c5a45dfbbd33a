// The 7z reader behind the commands' reader interface. Entries come in
// archive order; each folder decodes on a thread of its own, and while one
// folder is read the next ones decode ahead into bounded queues, up to the
// number of threads asked for. A solid folder's packed size is not split
// among its files: they list none.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archiver/formats/archive_reader.h"
#include "archiver/formats/sevenzip/folder_spool.h"
#include "archiver/formats/sevenzip/sevenzip_reader.h"

namespace sevenzip {

// Whether the file at path starts with the 7z signature.
bool HasSevenZipSignature(const std::string& path);

class SevenZipArchiveReader : public ArchiveReader {
 public:
  // Opens the archive; *libarchive_instead is set, with nothing opened,
  // for an archive that libarchive reads whole (PPMd, nothing encrypted).
  Result Open(const OpenRequest& request, bool* libarchive_instead,
              std::string* error);

  Result Next(Entry* entry, bool* end, std::string* error) override;
  Result ReadData(const DataSink& sink, std::string* error) override;
  std::string TypeName() const override { return "7z"; }

 private:
  bool UsesPpmdOnly() const;
  Result CheckPassword(const OpenRequest& request, std::string* error);
  void PlanFolders(unsigned threads);
  // The folder's spool, started if need be; with ahead, the next folders'
  // too. Spools of folders before it are stopped.
  FolderSpool& Fetch(std::size_t folder, bool ahead);
  Result ReadLinkTarget(std::string* target, std::string* error);

  std::unique_ptr<Reader> reader_;
  std::string path_;
  std::size_t next_ = 0;  // the file after the current one
  bool data_read_ = false;  // the current file's data has been read
  std::size_t threads_ = 1;
  std::size_t queue_limit_ = 0;
  // Folders in the order the files use them, and each one's place there.
  std::vector<std::size_t> order_;
  std::vector<std::size_t> place_;
  std::map<std::size_t, std::unique_ptr<FolderSpool>> spools_;
};

}  // namespace sevenzip
