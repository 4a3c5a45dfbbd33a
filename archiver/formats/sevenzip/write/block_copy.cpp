#include "archiver/formats/sevenzip/write/block_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "archiver/formats/sevenzip/coders/spill_buffer.h"

namespace sevenzip {

namespace {

// Bytes [offset, offset + size) of old_fd appended to fd: in the kernel
// where it can, else through a buffer.
bool CopyRange(int old_fd, std::uint64_t offset, std::uint64_t size, int fd,
               std::string* error) {
  auto in = static_cast<off_t>(offset);
  while (size > 0) {
    ssize_t done = copy_file_range(old_fd, &in, fd, nullptr,
                                   static_cast<std::size_t>(size), 0);
    if (done <= 0)
      break;
    size -= static_cast<std::uint64_t>(done);
  }
  std::vector<std::uint8_t> buffer(size > 0 ? 1 << 20 : 0);
  while (size > 0) {
    std::size_t chunk = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer.size(), size));
    ssize_t got = pread(old_fd, buffer.data(), chunk, in);
    if (got <= 0) {
      *error = "cannot read the old archive: it is shorter than its header says";
      return false;
    }
    if (!WriteFully(fd, buffer.data(), static_cast<std::size_t>(got), error))
      return false;
    in += got;
    size -= static_cast<std::uint64_t>(got);
  }
  return true;
}

}  // namespace

bool CopyFolders(const OldSource& old, const std::vector<std::size_t>& copied,
                 int fd, std::vector<HeaderFolder>* folders,
                 std::vector<HeaderFile>* files, std::string* error) {
  const OldArchive& archive = old.archive;
  std::vector<std::vector<std::size_t>> files_of(archive.folders.size());
  for (std::size_t i = 0; i < archive.files.size(); ++i)
    if (archive.file_folder[i] != kNoFolder)
      files_of[archive.file_folder[i]].push_back(i);
  int old_fd = open(old.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (old_fd < 0) {
    *error = "cannot open " + old.path;
    return false;
  }
  bool ok = true;
  for (std::size_t run = 0; ok && run < copied.size();) {
    std::uint64_t start = archive.folder_offsets[copied[run]];
    std::uint64_t end = start;
    std::size_t next = run;
    for (; next < copied.size() && archive.folder_offsets[copied[next]] == end;
         ++next)
      end += archive.folders[copied[next]].PackedTotal();
    ok = CopyRange(old_fd, start, end - start, fd, error);
    run = next;
  }
  close(old_fd);
  for (std::size_t f : copied) {
    folders->push_back(archive.folders[f]);
    for (std::size_t i : files_of[f])
      files->push_back(archive.files[i]);
  }
  return ok;
}

}  // namespace sevenzip
