// Reading the data of a zip's entries by their place in the directory.
// Entries that are not encrypted are read straight from the file with
// pread and decoded here (see zip_stream_decoder.h): no libzip handle, so
// that a worker thread costs one descriptor. Encrypted entries go through
// a libzip handle of this object's own, opened on the first of them.
#pragma once

#include <zip.h>

#include <optional>
#include <string>

#include "archiver/formats/archive_reader.h"
#include "archiver/formats/zip/zip_catalog.h"

class ZipEntryData : public EntryDecoder {
 public:
  // catalog: the reader's, which outlives this object.
  ZipEntryData(std::string path, std::optional<std::string> password,
               const ZipCatalog* catalog)
      : path_(std::move(path)), password_(std::move(password)),
        catalog_(catalog) {}
  ~ZipEntryData() override;
  ZipEntryData(const ZipEntryData&) = delete;
  ZipEntryData& operator=(const ZipEntryData&) = delete;

  Result ReadData(std::size_t index, const DataSink& sink,
                  std::string* error) override;

 private:
  Result ReadPlain(const ZipRecord& record, const DataSink& sink,
                   std::string* error);
  Result ReadEncrypted(std::size_t index, const DataSink& sink,
                       std::string* error);

  std::string path_;
  std::optional<std::string> password_;
  const ZipCatalog* catalog_;
  int fd_ = -1;
  zip_t* zip_ = nullptr;
};
