// Reading the data of a zip's entries by their place in the directory.
// Entries that are not encrypted are read straight from the file with
// pread and decoded here (see zip_stream_decoder.h): no libzip, so that a
// worker thread costs one descriptor and a listing or a test of a plain
// zip never loads it. Encrypted entries go through the zip module's
// libzip (see zip_module.h), opened on the first of them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "archiver/formats/archive_reader.h"
#include "archiver/formats/zip/zip_directory.h"

// The encrypted entries of one archive, read through libzip.
class EncryptedEntries {
 public:
  virtual ~EncryptedEntries() = default;
  virtual Result ReadData(std::size_t index, const DataSink& sink,
                          std::string* error) = 0;
};

class ZipEntryData : public EntryDecoder {
 public:
  // directory: the reader's, which outlives this object; threads: those
  // that may decode one large entry in parts (0: one per core).
  ZipEntryData(std::string path, std::optional<std::string> password,
               const ZipDirectory* directory, unsigned threads = 1)
      : path_(std::move(path)), password_(std::move(password)),
        directory_(directory), threads_(threads) {}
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
  const ZipDirectory* directory_;
  unsigned threads_;
  int fd_ = -1;
  // What a local header and a small entry's data are read into, kept from
  // one entry to the next (a fresh one each was above malloc's caches).
  std::unique_ptr<unsigned char[]> head_;
  std::size_t head_size_ = 0;
  std::unique_ptr<EncryptedEntries> encrypted_;
};

// "the method NAME is not supported by this build".
std::string UnsupportedMethod(std::uint16_t method);
