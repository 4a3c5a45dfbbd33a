// A file written unseen and given its final name only once all its data is
// written and checked: a failed entry leaves nothing that looks complete.
// Where the file system allows, it has no name at all until then (an
// unnamed file, O_TMPFILE, in its folder, linked in through /proc/self/fd
// when complete, which needs no privilege): a failure, a full disk or a
// kill leaves nothing behind. Elsewhere it is written under a temporary
// name beside its final one and renamed over it; a name already taken is
// replaced the same way.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "archiver/result_codes.h"

class PendingFile {
 public:
  PendingFile() = default;
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // An empty file in folder, with mode (under the umask).
  Result Create(int folder, unsigned mode, std::string* error);
  bool Write(std::int64_t offset, const void* data, std::size_t size);
  // Sets the size (when known) and time on the open file, then gives it
  // name, replacing what is there.
  Result Commit(const std::string& name, std::int64_t size, bool has_time,
                std::time_t mtime, long mtime_ns, std::string* error);

 private:
  Result Name(const std::string& name, std::string* error);
  void Abandon();

  int folder_ = -1;
  int fd_ = -1;
  bool unnamed_ = false;
  std::string temp_name_;  // while it has one
  std::int64_t end_ = 0;   // past the last byte written
};

// A name for a temporary entry in a folder, unique within this process:
// ".qh-PID-N" and the suffix.
std::string TemporaryName(const char* suffix = ".part");
