// An archive's file opened once: what the path names, and for a regular
// file its ends, from which the format table recognises its format. The
// reading commands open their reader on it; the writing commands learn
// from it what an existing archive is.
#pragma once

#include <memory>
#include <string>

#include "archiver/formats/archive_reader.h"
#include "archiver/formats/format_table.h"
#include "archiver/result_codes.h"

enum class FileKind { kMissing, kRegular, kFolder, kNotRegular, kUnreadable };

class ArchiveFile {
 public:
  ArchiveFile() = default;
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  ~ArchiveFile();

  // A fifo, device or socket is looked at, never read.
  void Open(const std::string& path);

  FileKind kind() const { return kind_; }
  // The errno of an open that failed.
  int open_errno() const { return open_errno_; }
  int fd() const { return fd_; }
  // For a regular file: the first format that recognises it.
  const Format* format() const { return format_; }
  // The format, where it is one the library writes.
  const Format* written_format() const;

 private:
  FileKind kind_ = FileKind::kMissing;
  int open_errno_ = 0;
  int fd_ = -1;
  const Format* format_ = nullptr;
};

// The reader of the format that recognises the file; with error otherwise.
Result OpenArchiveReader(const OpenRequest& request,
                         std::unique_ptr<ArchiveReader>* reader,
                         std::string* error);
