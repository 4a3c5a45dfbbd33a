// A pending file (see output_folder.h) made on its first write, or when it
// is settled for an entry without data, on the thread that decodes the
// entry, so that extraction on several threads creates and renames files
// on those threads. It shares a descriptor of its folder with the other
// files queued into it, since the caller's may change before the file is
// settled.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "archiver/files/pending_file.h"
#include "archiver/result_codes.h"

// A folder's descriptor, closed with the last file that holds it.
class FolderHandle {
 public:
  explicit FolderHandle(int fd) : fd_(fd) {}
  ~FolderHandle();
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_;
};

class LazyFile {
 public:
  LazyFile(std::shared_ptr<const FolderHandle> folder, unsigned mode)
      : folder_(std::move(folder)), mode_(mode) {}
  ~LazyFile();
  LazyFile(const LazyFile&) = delete;
  LazyFile& operator=(const LazyFile&) = delete;

  bool Write(std::int64_t offset, const void* data, std::size_t size);

  // After a good decoding, commits the file under name (size -1 when not
  // known); otherwise removes it. The result is the decoding's, or the
  // first failure of making or committing the file.
  Result Settle(Result decoded, const std::string& name, std::int64_t size,
                bool has_time, std::time_t mtime, long mtime_ns,
                std::string* error);

 private:
  bool Ready();

  std::shared_ptr<const FolderHandle> folder_;
  unsigned mode_;
  std::unique_ptr<PendingFile> file_;
  bool tried_ = false;
  Result created_ = Result::kSuccess;
  std::string create_error_;
};
