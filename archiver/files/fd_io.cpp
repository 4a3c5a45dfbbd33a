#include "archiver/files/fd_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// The call, again while a signal interrupts it.
template <typename Call>
ssize_t Retried(Call call) {
  ssize_t done;
  do {
    done = call();
  } while (done < 0 && errno == EINTR);
  return done;
}

// The bytes that read(done) calls gather, each going on from byte done,
// until size or the end of the file; -1 on an error.
template <typename Read>
ssize_t Gathered(std::size_t size, Read read) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = Retried([&] { return read(done); });
    if (got < 0)
      return -1;
    if (got == 0)
      break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// Whether write(done) calls, each going on from byte done, put all size
// bytes; ENOSPC where one puts nothing.
template <typename Write>
bool Delivered(std::size_t size, Write write) {
  for (std::size_t done = 0; done < size;) {
    ssize_t put = Retried([&] { return write(done); });
    if (put <= 0) {
      if (put == 0)
        errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

ssize_t ReadFully(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  return Gathered(size, [&](std::size_t done) {
    return read(fd, bytes + done, size - done);
  });
}

ssize_t PreadFully(int fd, void* data, std::size_t size,
                   std::uint64_t offset) {
  auto* bytes = static_cast<char*>(data);
  return Gathered(size, [&](std::size_t done) {
    return pread(fd, bytes + done, size - done,
                 static_cast<off_t>(offset + done));
  });
}

bool WriteFully(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  return Delivered(size, [&](std::size_t done) {
    return write(fd, bytes + done, size - done);
  });
}

bool PwriteFully(int fd, const void* data, std::size_t size,
                 std::uint64_t offset) {
  const auto* bytes = static_cast<const char*>(data);
  return Delivered(size, [&](std::size_t done) {
    return pwrite(fd, bytes + done, size - done,
                  static_cast<off_t>(offset + done));
  });
}

CopyEnd CopyFully(int from, std::uint64_t offset, std::uint64_t size, int to) {
  auto in = static_cast<off_t>(offset);
  std::uint64_t left = size;
  while (left > 0) {
    std::size_t chunk = static_cast<std::size_t>(
        std::min<std::uint64_t>(left, std::uint64_t{1} << 30));
    ssize_t done = Retried(
        [&] { return copy_file_range(from, &in, to, nullptr, chunk, 0); });
    if (done <= 0)
      break;
    if (size != kToTheEnd)
      left -= static_cast<std::uint64_t>(done);
  }
  // Where the kernel cannot (another file system, an old kernel), or the
  // end of `from` came: through a buffer, which also tells the two apart.
  std::vector<char> buffer(left > 0 ? 1 << 20 : 0);
  while (left > 0) {
    std::size_t chunk = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer.size(), left));
    ssize_t got =
        PreadFully(from, buffer.data(), chunk, static_cast<std::uint64_t>(in));
    if (got < 0)
      return CopyEnd::kReadError;
    if (got == 0)
      return size == kToTheEnd ? CopyEnd::kDone : CopyEnd::kShort;
    if (!WriteFully(to, buffer.data(), static_cast<std::size_t>(got)))
      return CopyEnd::kWriteError;
    in += got;
    if (size != kToTheEnd)
      left -= static_cast<std::uint64_t>(got);
  }
  return CopyEnd::kDone;
}
