// Reads a file to store, and fails when the file is no longer the one that
// was found on disk: changed, grown, shrunk or gone. Nothing half-written
// is then stored without a word.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "archiver/files/disk_selection.h"

class SourceFile {
 public:
  explicit SourceFile(const DiskItem& item) : item_(item) {}
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;
  ~SourceFile() { Close(); }

  bool Open(std::string* error);
  // Bytes read, 0 at the end of a file that stayed as it was found, -1
  // with error otherwise.
  ssize_t Read(void* buffer, std::size_t size, std::string* error);
  // Exactly size bytes from offset; reading up to the end also checks
  // that the file ends there and is still the one found.
  bool ReadAt(std::uint64_t offset, std::size_t size, char* buffer,
              std::string* error);
  void Close();

 private:
  bool Unchanged(std::string* error) const;

  const DiskItem& item_;
  int fd_ = -1;
  std::uint64_t read_ = 0;
};
