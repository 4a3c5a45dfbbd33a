// Reading zip archives: the entries from the central directory alone, read
// into one compact table (zip_directory.h), names as their writers meant
// them, Unix modes and links from the external attributes, times from the
// extended timestamp where present, data decoded here (zip_entry_data.h).
// libzip is not used, but for the data of encrypted entries.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "archiver/formats/archive_reader.h"
#include "archiver/formats/zip/dos_time.h"
#include "archiver/formats/zip/zip_directory.h"
#include "archiver/formats/zip/zip_entry_data.h"

class ZipReader : public ArchiveReader {
 public:
  ZipReader() = default;
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // With request.verify, entries that share their data make the archive
  // damaged, and the password is tried on the first encrypted entry.
  Result Open(const OpenRequest& request, std::string* error);

  Result Next(Entry* entry, bool* end, std::string* error) override;
  Result ReadData(const DataSink& sink, std::string* error) override;
  std::string TypeName() const override { return "zip"; }
  std::string Comment() const override { return directory_.comment; }
  // A decoder of its own (see zip_entry_data.h).
  std::unique_ptr<EntryDecoder> MakeDecoder() override;

 private:
  Result CheckPassword(std::string* error);
  void Describe(std::size_t index, Entry* entry);
  Result ReadLinkTarget(Entry* entry, std::string* error);

  ZipDirectory directory_;
  DosTimes dos_times_;
  std::string path_;
  std::optional<std::string> password_;
  bool verify_ = false;
  unsigned threads_ = 1;
  std::size_t next_ = 0;
  std::unique_ptr<ZipEntryData> data_;  // made by Open
};
