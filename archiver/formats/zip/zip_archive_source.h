// The archive as libzip sees it while updating: reads come from the old
// archive (or nothing, for a new one), writes go to a temporary file. The
// commit only marks the temporary file complete; renaming it over the
// archive is left to the caller, so that libzip never touches the archive
// itself and the temporary file lies where the caller chose. Removing the
// archive, which libzip asks for when no entry is left, is refused: the
// caller writes an empty archive itself.
#pragma once

#include <zip.h>

#include <cstdint>
#include <string>
#include <vector>

class ZipArchiveSource {
 public:
  // old_fd: the old archive, open for reading, or -1; temp_fd: where the
  // new archive goes. Both stay owned by the caller.
  ZipArchiveSource(int old_fd, int temp_fd);

  // A libzip source over this object, which must outlive it.
  zip_source_t* Create(zip_error_t* error);

  // Whether libzip wrote and committed a new archive.
  bool Written() const { return written_; }

 private:
  static zip_int64_t Callback(void* state, void* data, zip_uint64_t length,
                              zip_source_cmd_t command);
  zip_int64_t Handle(void* data, zip_uint64_t length, zip_source_cmd_t command);
  zip_int64_t Fail(int zip_code);
  zip_int64_t Read(void* data, zip_uint64_t length);
  zip_int64_t Write(const void* data, zip_uint64_t length);
  zip_int64_t SeekWrite(void* data, zip_uint64_t length);
  zip_int64_t BeginWrite();
  zip_int64_t Stat(void* data, zip_uint64_t length);
  bool Flush();

  int old_fd_;
  int temp_fd_;
  std::uint64_t old_size_ = 0;
  std::int64_t old_mtime_ = 0;
  std::int64_t read_at_ = 0;
  std::int64_t write_at_ = 0;
  std::int64_t write_size_ = 0;
  // libzip reads and writes a few kilobytes at a time; whole mebibytes
  // make a copy of a 70 MB archive about five times faster.
  std::vector<char> read_cache_;
  std::int64_t cache_at_ = 0;
  std::vector<char> pending_;
  std::int64_t pending_at_ = 0;  // where the pending bytes go
  bool written_ = false;
  zip_error_t error_;
};
