// A file to store, as a libzip source. The plain one reads the file
// through SourceFile, so that a file which changes or vanishes while
// libzip compresses it fails the archive's commit; others derive from
// FileSourceState for data made elsewhere. Each failure is noted in
// problems, which must outlive the source.
#pragma once

#include <zip.h>

#include <string>
#include <vector>

#include "archiver/files/disk_selection.h"

class FileSourceState {
 public:
  FileSourceState(const DiskItem& item, std::vector<std::string>* problems);
  FileSourceState(const FileSourceState&) = delete;
  FileSourceState& operator=(const FileSourceState&) = delete;
  virtual ~FileSourceState() = default;

  // A libzip source over state, which then owns it; nullptr if none could
  // be made.
  static zip_source_t* Make(zip_t* zip, FileSourceState* state);

 protected:
  // False, or -1 from Read, with problem set.
  virtual bool Open(std::string* problem) = 0;
  virtual zip_int64_t Read(void* data, zip_uint64_t length,
                           std::string* problem) = 0;
  virtual void Close() {}
  // What is known of the data beyond the file's size and time; asked
  // right before libzip writes the entry.
  virtual void Describe(zip_stat_t*) {}

  const DiskItem& item_;

 private:
  static zip_int64_t Callback(void* userdata, void* data, zip_uint64_t length,
                              zip_source_cmd_t command);
  zip_int64_t Fail(const std::string& problem);
  zip_int64_t Stat(void* data, zip_uint64_t length);

  std::vector<std::string>* problems_;
  zip_error_t error_;
};

zip_source_t* MakeZipFileSource(zip_t* zip, const DiskItem& item,
                                std::vector<std::string>* problems);
