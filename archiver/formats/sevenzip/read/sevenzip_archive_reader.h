// The 7z reader behind the commands' reader interface. Entries come in
// archive order, each folder a group that one decoder reads in order, so
// that independent folders decode on as many threads as the commands run.
// A solid folder's packed size is not split among its files: they list
// none.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>

#include "archiver/formats/archive_reader.h"
#include "archiver/formats/sevenzip/read/block_spools.h"
#include "archiver/formats/sevenzip/read/sevenzip_reader.h"

namespace sevenzip {

class SevenZipArchiveReader : public ArchiveReader {
 public:
  // Opens the archive on a duplicate of fd; *libarchive_instead is set,
  // with only AntiItemNames kept, for an archive that libarchive reads
  // whole (PPMd, nothing encrypted).
  Result Open(const OpenRequest& request, int fd, bool* libarchive_instead,
              std::string* error);
  // The names of the anti-items, without a trailing '/'.
  const std::set<std::string>& AntiItemNames() const { return anti_names_; }

  Result Next(Entry* entry, bool* end, std::string* error) override;
  Result ReadData(const DataSink& sink, std::string* error) override;
  std::string TypeName() const override { return "7z"; }
  std::unique_ptr<EntryDecoder> MakeDecoder() override;

 private:
  bool UsesPpmdOnly() const;
  Result CheckPassword(const OpenRequest& request, std::string* error);
  Result ReadLinkTarget(std::string* target, std::string* error);

  std::unique_ptr<Reader> reader_;
  // The folders' decodings, for Next (link targets), ReadData and the
  // workers' decoders.
  std::unique_ptr<FolderSpools> spools_;
  std::set<std::string> anti_names_;
  std::size_t next_ = 0;  // the file after the current one
  bool data_read_ = false;  // the current file's data has been read
  std::size_t group_ = 0;   // the current file's
};

}  // namespace sevenzip
