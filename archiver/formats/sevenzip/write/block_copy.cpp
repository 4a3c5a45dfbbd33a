/*
 * Appends chosen folders of the old archive to the new one without unpacking them. CopyFolders
 * first sorts the old files by folder, then copies the packed bytes in runs through CopyRange, and
 * last adds the folder records and their files in the order of the copied list. That order is the
 * same for bytes, records and files, which keeps the new header in step with the data.
 */
#include "archiver/formats/sevenzip/write/block_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archiver/files/fd_io.h"
#include "archiver/formats/sevenzip/coders/spill_buffer.h"

namespace sevenzip {

namespace {

// Bytes [offset, offset + size) of old_fd appended to fd: in the kernel
// where it can, else through a buffer.
bool CopyRange(int old_fd, std::uint64_t offset, std::uint64_t size, int fd,
               std::string* error) {
  switch (CopyFully(old_fd, offset, size, fd)) {
    case CopyEnd::kDone: return true;
    case CopyEnd::kShort:
      *error = "cannot read the old archive: it is shorter than its header says";
      break;
    case CopyEnd::kReadError:
      *error = std::string("cannot read the old archive: ") +
               std::strerror(errno);
      break;
    case CopyEnd::kWriteError:
      *error = std::string("cannot write: ") + std::strerror(errno);
      break;
  }
  return false;
}

}  // namespace

bool CopyFolders(const OldSource& old, const std::vector<std::size_t>& copied,
                 int fd, std::vector<HeaderFolder>* folders,
                 std::vector<HeaderFile>* files, std::string* error) {
  const OldHeader& archive = old.archive;
  // Files in no folder are left out here, so they are not among the files this function adds.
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
    // Joins folders that lie back to back. Offsets 100, 150 and 300 with packed totals 50, 30 and
    // 10 give two copies, 100 to 180 and 300 to 310. The first test holds for the run's own
    // folder, so each round moves on by at least one.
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
