/*
 * Chooses the reader for an archive by looking at the file. OpenArchiveReader first turns away a
 * path that is no readable regular file, then tries zip, then the project's 7z reader, and leaves
 * the rest to the libarchive module, which is loaded only when it comes to that. The checks here
 * close what they open and pass no descriptor on: the readers get the request with its path.
 */
#include "archiver/formats/archive_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archiver/formats/libarchive/libarchive_module.h"
#include "archiver/formats/sevenzip/read/sevenzip_archive_reader.h"
#include "archiver/formats/zip/zip_directory.h"
#include "archiver/formats/zip/zip_reader.h"
#include "archiver/files/regular_file.h"

namespace {

// A regular file that begins as a zip does (see IsZipSignature). Opened
// without blocking, since the path may name a pipe.
bool StartsAsZip(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return false;
  struct stat info;
  unsigned char bytes[4] = {};
  // The type is tested before the read, so nothing is taken out of a pipe. A file of under 4 bytes
  // gives a short read and is no zip.
  bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                 read(fd, bytes, sizeof bytes) == sizeof bytes;
  close(fd);
  return regular && IsZipSignature(bytes, sizeof bytes);
}

Result OpenZipReader(const OpenRequest& request,
                     std::unique_ptr<ArchiveReader>* reader,
                     std::string* error) {
  auto opened = std::make_unique<ZipReader>();
  Result result = opened->Open(request, error);
  // *reader is filled only on success; after a failure the half-opened reader goes with this
  // function.
  if (result == Result::kSuccess)
    *reader = std::move(opened);
  return result;
}

// The project's own reader for 7z; *opened false for an archive that
// libarchive reads whole.
Result OpenSevenZip(const OpenRequest& request,
                    std::unique_ptr<ArchiveReader>* reader, bool* opened,
                    std::string* error) {
  auto sevenzip = std::make_unique<sevenzip::SevenZipArchiveReader>();
  bool libarchive_instead = false;
  // With libarchive_instead set, the result does not count: the caller drops it and goes on to
  // libarchive.
  Result result = sevenzip->Open(request, &libarchive_instead, error);
  *opened = !libarchive_instead;
  if (result == Result::kSuccess && *opened)
    *reader = std::move(sevenzip);
  return result;
}

// Whether the path names something to read as an archive at all; the
// readers open it again themselves.
Result CheckArchiveFile(const std::string& path, std::string* error) {
  struct stat info;
  int fd = -1;
  FileState state = OpenRegularFile(path, &fd, &info);
  // errno comes straight from OpenRegularFile, which keeps it across its own close.
  if (state == FileState::kMissing || state == FileState::kUnreadable) {
    *error = "cannot open archive " + path + ": " + std::strerror(errno);
    return Result::kArchiveNotFound;
  }
  if (state != FileState::kRegular) {
    *error = path + (state == FileState::kFolder
                         ? " is a folder, not an archive"
                         : " is not a regular file, not an archive");
    return Result::kNotArchive;
  }
  // Only a regular file comes back open, so the returns above have nothing to close.
  close(fd);
  return Result::kSuccess;
}

}  // namespace

Result OpenArchiveReader(const OpenRequest& request,
                         std::unique_ptr<ArchiveReader>* reader,
                         std::string* error) {
  Result result = CheckArchiveFile(request.path, error);
  if (result != Result::kSuccess)
    return result;
  // A split archive is let through by its path even where the file does not itself begin as a zip.
  if (StartsAsZip(request.path) || EndsSplitArchive(request.path))
    return OpenZipReader(request, reader, error);
  bool opened = false;
  if (sevenzip::HasSevenZipSignature(request.path)) {
    result = OpenSevenZip(request, reader, &opened, error);
    // An archive that the 7z reader took on ends here even if it failed, with that reader's error;
    // libarchive is no second try for it.
    if (opened)
      return result;
  }
  const LibarchiveModule* module = LoadLibarchiveModule(error);
  return module != nullptr ? module->open_reader(request, reader, error)
                           : Result::kUnsupported;
}
