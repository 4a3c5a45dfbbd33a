/*
 * Puts off making a file until bytes arrive or Settle needs it, then passes writes and the commit
 * to a PendingFile.
 */
#include "archiver/files/lazy_file.h"

#include <unistd.h>

FolderHandle::~FolderHandle() { close(fd_); }

LazyFile::~LazyFile() {
  file_.reset();  // removes a file not committed, while its folder is open
}

bool LazyFile::Write(std::int64_t offset, const void* data, std::size_t size) {
  return Ready() && file_->Write(offset, data, size);
}

Result LazyFile::Settle(Result decoded, const std::string& name,
                        std::int64_t size, bool has_time, std::time_t mtime,
                        long mtime_ns, std::string* error) {
  if (decoded == Result::kSuccess && Ready()) {
    decoded = file_->Commit(name, size, has_time, mtime, mtime_ns, error);
  } else if (created_ != Result::kSuccess) {
    // A write that failed because the file could not be made reaches here as a failed decoding;
    // the creation's own error tells more, so it replaces that result.
    decoded = created_;
    *error = create_error_;
  }
  file_.reset();
  return decoded;
}

bool LazyFile::Ready() {
  if (file_ == nullptr && !tried_) {
    // Set before the attempt, so a failed creation is not repeated on the next write.
    tried_ = true;
    file_ = std::make_unique<PendingFile>();
    created_ = file_->Create(folder_->fd(), mode_, &create_error_);
    if (created_ != Result::kSuccess)
      file_.reset();
  }
  return file_ != nullptr;
}
