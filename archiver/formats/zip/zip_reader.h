// Reading zip archives with libzip: the entries from the central directory
// alone, names as their writers meant them, Unix modes and links from the
// external attributes, times from the extended timestamp where present,
// data decoded by libzip or, for LZMA, XZ and Zstandard, by
// zip_stream_decoder.
#pragma once

#include <zip.h>

#include <memory>
#include <optional>
#include <string>

#include "archiver/formats/archive_reader.h"
#include "archiver/formats/zip/zip_catalog.h"
#include "archiver/formats/zip/zip_entry_data.h"

class ZipReader : public ArchiveReader {
 public:
  ZipReader() = default;
  ~ZipReader() override;
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // With request.verify, entries that share their data make the archive
  // damaged, and the password is tried on the first encrypted entry.
  Result Open(const OpenRequest& request, std::string* error);

  Result Next(Entry* entry, bool* end, std::string* error) override;
  Result ReadData(const DataSink& sink, std::string* error) override;
  std::string TypeName() const override { return "zip"; }
  std::string Comment() const override;
  // A decoder of its own (see zip_entry_data.h).
  std::unique_ptr<EntryDecoder> MakeDecoder() override;

 private:
  Result CheckPassword(std::string* error);
  void Describe(zip_uint64_t index, Entry* entry) const;
  Result ReadLinkTarget(Entry* entry, std::string* error);

  zip_t* zip_ = nullptr;
  ZipCatalog catalog_;
  std::string path_;
  std::optional<std::string> password_;
  bool verify_ = false;
  zip_uint64_t next_ = 0;
  std::unique_ptr<ZipEntryData> data_;  // made by Open
};
