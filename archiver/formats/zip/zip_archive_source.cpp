/*
 * Acts as a libzip source over two descriptors: reads come from the old archive, writes go to the
 * temporary file, and the old one is never changed. libzip calls Callback with a command, and
 * Handle passes it on. Reading and writing keep separate positions and buffers, so libzip can copy
 * old entries while it writes new ones. A failing step records its reason in error_ before it
 * returns -1, and libzip fetches it with ZIP_SOURCE_ERROR.
 */
#include "archiver/formats/zip/zip_archive_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archiver/files/fd_io.h"

namespace {

constexpr std::size_t kChunk = 1 << 20;

}  // namespace

ZipArchiveSource::ZipArchiveSource(int old_fd, int temp_fd)
    : old_fd_(old_fd), temp_fd_(temp_fd) {
  zip_error_init(&error_);
  struct stat info;
  // A negative old_fd stands for no old archive; Read then reports the end of the data at once.
  if (old_fd_ >= 0 && fstat(old_fd_, &info) == 0) {
    old_size_ = static_cast<std::uint64_t>(info.st_size);
    old_mtime_ = info.st_mtim.tv_sec;
  }
}

// The source holds a bare pointer to this object, which must outlive it; ZIP_SOURCE_FREE releases
// nothing here.
zip_source_t* ZipArchiveSource::Create(zip_error_t* error) {
  return zip_source_function_create(&ZipArchiveSource::Callback, this, error);
}

zip_int64_t ZipArchiveSource::Callback(void* state, void* data,
                                       zip_uint64_t length,
                                       zip_source_cmd_t command) {
  return static_cast<ZipArchiveSource*>(state)->Handle(data, length, command);
}

// Takes errno as it stands, so call it before anything else can change it.
zip_int64_t ZipArchiveSource::Fail(int zip_code) {
  zip_error_set(&error_, zip_code, errno);
  return -1;
}

zip_int64_t ZipArchiveSource::Read(void* data, zip_uint64_t length) {
  if (old_fd_ < 0)
    return 0;
  std::int64_t cache_end = cache_at_ + static_cast<std::int64_t>(read_cache_.size());
  // A miss refills the cache from read_at_ on, forwards or backwards.
  if (read_at_ < cache_at_ || read_at_ >= cache_end) {
    read_cache_.resize(kChunk);
    ssize_t got = PreadFully(old_fd_, read_cache_.data(), kChunk,
                             static_cast<std::uint64_t>(read_at_));
    if (got < 0) {
      read_cache_.clear();
      return Fail(ZIP_ER_READ);
    }
    read_cache_.resize(static_cast<std::size_t>(got));
    cache_at_ = read_at_;
    cache_end = cache_at_ + got;
  }
  // A read across the cache's end comes back short: at 1048000 in a full first chunk, a request
  // for 1000 bytes gets 576, and the next call refills. A count of 0 is the end of the file.
  std::size_t count = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(length), cache_end - read_at_));
  std::memcpy(data, read_cache_.data() + (read_at_ - cache_at_), count);
  read_at_ += static_cast<std::int64_t>(count);
  return static_cast<zip_int64_t>(count);
}

bool ZipArchiveSource::Flush() {
  if (!PwriteFully(temp_fd_, pending_.data(), pending_.size(),
                   static_cast<std::uint64_t>(pending_at_))) {
    zip_error_set(&error_, ZIP_ER_WRITE, errno);
    return false;
  }
  pending_.clear();
  return true;
}

zip_int64_t ZipArchiveSource::Write(const void* data, zip_uint64_t length) {
  std::int64_t pending_end =
      pending_at_ + static_cast<std::int64_t>(pending_.size());
  // pending_ is one unbroken run. With 500 bytes pending at 1000, a write at 1500 extends it and
  // one at 1200 overwrites within it, but one at 999 or 1501 has to flush first.
  if (!pending_.empty() && (write_at_ < pending_at_ || write_at_ > pending_end) &&
      !Flush())
    return -1;
  if (pending_.empty())
    pending_at_ = write_at_;
  std::size_t offset = static_cast<std::size_t>(write_at_ - pending_at_);
  // Grows only past the end, so filling in an earlier header keeps the bytes after it.
  if (offset + length > pending_.size())
    pending_.resize(offset + length);
  std::memcpy(pending_.data() + offset, data, length);
  write_at_ += static_cast<std::int64_t>(length);
  // The furthest byte written, not the current position: going back must not shrink it, as
  // SeekWrite measures seeks from the end by it.
  if (write_at_ > write_size_)
    write_size_ = write_at_;
  if (pending_.size() >= kChunk && !Flush())
    return -1;
  return static_cast<zip_int64_t>(length);
}

// libzip goes back to fill in each entry's header: within the pending
// bytes that costs no system call.
zip_int64_t ZipArchiveSource::SeekWrite(void* data, zip_uint64_t length) {
  zip_int64_t at = zip_source_seek_compute_offset(
      static_cast<zip_uint64_t>(write_at_),
      static_cast<zip_uint64_t>(write_size_), data, length, &error_);
  if (at < 0)
    return -1;
  // Only the position moves; whether the pending bytes must go out is decided by the next Write.
  write_at_ = at;
  return 0;
}

zip_int64_t ZipArchiveSource::BeginWrite() {
  pending_.clear();
  // Clears what an earlier attempt flushed, which would otherwise trail behind a shorter archive.
  if (ftruncate(temp_fd_, 0) != 0)
    return Fail(ZIP_ER_WRITE);
  write_at_ = write_size_ = pending_at_ = 0;
  written_ = false;
  return 0;
}

zip_int64_t ZipArchiveSource::Stat(void* data, zip_uint64_t length) {
  // Gives null, with error_ set, where libzip's buffer is too small for the struct.
  zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
  if (stat == nullptr)
    return -1;
  zip_stat_init(stat);
  stat->size = old_size_;
  stat->mtime = static_cast<time_t>(old_mtime_);
  stat->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
  return sizeof *stat;
}

zip_int64_t ZipArchiveSource::Handle(void* data, zip_uint64_t length,
                                     zip_source_cmd_t command) {
  switch (command) {
    case ZIP_SOURCE_OPEN:
      read_at_ = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return Read(data, length);
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT:
      return Stat(data, length);
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&error_, data, length);
    case ZIP_SOURCE_SEEK: {
      zip_int64_t at = zip_source_seek_compute_offset(
          static_cast<zip_uint64_t>(read_at_), old_size_, data, length,
          &error_);
      if (at < 0)
        return -1;
      read_at_ = at;
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return read_at_;
    case ZIP_SOURCE_BEGIN_WRITE:
      return BeginWrite();
    case ZIP_SOURCE_WRITE:
      return Write(data, length);
    case ZIP_SOURCE_SEEK_WRITE:
      return SeekWrite(data, length);
    case ZIP_SOURCE_TELL_WRITE:
      return write_at_;
    case ZIP_SOURCE_COMMIT_WRITE:
      // The last bytes, under one chunk, may still be pending; written_ turns true only once they
      // are out.
      if (!Flush())
        return -1;
      written_ = true;
      return 0;
    // Drops only what is pending; bytes already flushed stay in the temporary file until the next
    // BeginWrite.
    case ZIP_SOURCE_ROLLBACK_WRITE:
      pending_.clear();
      written_ = false;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // ZIP_SOURCE_REMOVE is listed although it is refused below, because libzip treats a source
      // as writable only if it announces the whole set of write commands. The -1 ends the list.
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
          ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
          ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE,
          ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
          ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
          ZIP_SOURCE_REMOVE, -1);
    default:
      // ZIP_SOURCE_REMOVE among them: the archive is never removed.
      zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}
