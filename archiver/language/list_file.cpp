#include "archiver/language/list_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archiver/files/fd_io.h"
#include "archiver/files/regular_file.h"
#include "archiver/language/command_line.h"

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// Far more names than any command needs; a bound, so that a file that
// keeps growing cannot take all memory.
constexpr std::size_t kMaxListFileSize = 16 << 20;

// Why path cannot serve as a list file, or "" when it is open in *fd.
std::string OpenListFile(const std::string& path, int* fd) {
  struct stat info;
  switch (OpenRegularFile(path, fd, &info)) {
    case FileState::kRegular:
      return "";
    case FileState::kFolder:
      return "list file " + path + " is a folder";
    case FileState::kNotRegular:
      return "list file " + path + " is not a regular file";
    default:
      return "cannot open list file " + path + ": " + std::strerror(errno);
  }
}

// All of fd, up to past the bound: 0, or the errno of a read error.
int ReadAll(int fd, std::string* text) {
  char buffer[1 << 16];
  while (text->size() <= kMaxListFileSize) {
    ssize_t got = ReadFully(fd, buffer, sizeof buffer);
    if (got < 0)
      return errno;
    text->append(buffer, static_cast<std::size_t>(got));
    if (got < static_cast<ssize_t>(sizeof buffer))
      return 0;
  }
  return 0;
}

}  // namespace

bool ReadListFile(const std::string& path, std::vector<std::string>* names,
                  std::string* error) {
  int fd = -1;
  *error = OpenListFile(path, &fd);
  if (fd < 0)
    return false;
  std::string text;
  int failure = ReadAll(fd, &text);
  close(fd);
  if (failure != 0) {
    *error = "cannot read list file " + path + ": " + std::strerror(failure);
    return false;
  }
  if (text.size() > kMaxListFileSize) {
    *error = "list file " + path + " is larger than 16 MiB";
    return false;
  }
  std::string_view body = text;
  if (body.substr(0, kUtf8Mark.size()) == kUtf8Mark)
    body.remove_prefix(kUtf8Mark.size());
  std::string problem;
  if (!SplitListText(body, names, &problem)) {
    *error = "list file " + path + ": " + problem;
    return false;
  }
  return true;
}
