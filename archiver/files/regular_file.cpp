/*
 * Opens a path and sorts it by what fstat says of the open descriptor, not of the path, so the
 * file judged is the very one the caller reads.
 */
#include "archiver/files/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

FileState OpenRegularFile(const std::string& path, int* fd,
                          struct stat* info) {
  *fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (*fd < 0)
    return errno == ENOENT ? FileState::kMissing : FileState::kUnreadable;
  FileState state = FileState::kRegular;
  if (fstat(*fd, info) != 0)
    state = FileState::kUnreadable;
  else if (S_ISDIR(info->st_mode))
    state = FileState::kFolder;
  else if (!S_ISREG(info->st_mode))
    state = FileState::kNotRegular;
  if (state != FileState::kRegular) {
    // close may overwrite the errno that fstat left.
    int saved = errno;
    close(*fd);
    *fd = -1;
    errno = saved;
  }
  return state;
}
