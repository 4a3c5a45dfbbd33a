#include "archiver/formats/archive_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archiver/formats/libarchive/libarchive_reader.h"
#include "archiver/formats/zip/zip_directory.h"
#include "archiver/formats/zip/zip_reader.h"

namespace {

// A regular file that begins as a zip does: a local header, an empty
// archive's end record, or a split archive's marker. Opened without
// blocking, since the path may name a pipe.
bool StartsAsZip(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return false;
  struct stat info;
  unsigned char bytes[4] = {};
  bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                 read(fd, bytes, sizeof bytes) == sizeof bytes;
  close(fd);
  return regular && bytes[0] == 'P' && bytes[1] == 'K' &&
         ((bytes[2] == 3 && bytes[3] == 4) || (bytes[2] == 5 && bytes[3] == 6) ||
          (bytes[2] == 7 && bytes[3] == 8));
}

template <typename Reader>
Result OpenWith(const OpenRequest& request,
                std::unique_ptr<ArchiveReader>* reader, std::string* error) {
  auto opened = std::make_unique<Reader>();
  Result result = opened->Open(request, error);
  if (result == Result::kSuccess)
    *reader = std::move(opened);
  return result;
}

}  // namespace

Result OpenArchiveReader(const OpenRequest& request,
                         std::unique_ptr<ArchiveReader>* reader,
                         std::string* error) {
  if (StartsAsZip(request.path) || EndsSplitArchive(request.path))
    return OpenWith<ZipReader>(request, reader, error);
  return OpenWith<LibarchiveReader>(request, reader, error);
}
