/*
 * Finds out what a path holds and opens the reader for it. Open has OpenRegularFile judge the
 * path, keeps the outcome in kind_ and open_errno_, and for a regular file passes its first and
 * last bytes to the format table, whose answer lands in format_. OpenArchiveReader turns the other
 * kinds into an error and otherwise calls the format's open_reader on the descriptor, which
 * ArchiveFile owns and closes when it goes.
 */
#include "archiver/formats/archive_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archiver/files/fd_io.h"
#include "archiver/files/regular_file.h"

namespace {

FileKind KindOf(FileState state) {
  switch (state) {
    case FileState::kRegular: return FileKind::kRegular;
    case FileState::kMissing: return FileKind::kMissing;
    case FileState::kFolder: return FileKind::kFolder;
    case FileState::kNotRegular: return FileKind::kNotRegular;
    case FileState::kUnreadable: break;
  }
  return FileKind::kUnreadable;
}

// Short where the file is, or where it cannot be read.
FileEnds ReadEnds(int fd, std::uint64_t size) {
  FileEnds ends;
  ends.head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadSize)));
  ssize_t got = PreadFully(fd, ends.head.data(), ends.head.size(), 0);
  ends.head.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  // A file shorter than both limits is asked for whole in head and in tail. tail is at most size,
  // so size - tail cannot wrap below zero.
  std::uint64_t tail = std::min<std::uint64_t>(size, kTailSize);
  ends.tail.resize(static_cast<std::size_t>(tail));
  got = PreadFully(fd, ends.tail.data(), ends.tail.size(), size - tail);
  ends.tail.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return ends;
}

// A folder or a device exists but is no archive; a missing or unreadable path counts as not found
// and is explained by the errno that Open saved.
Result NoArchive(const std::string& path, const ArchiveFile& file,
                 std::string* error) {
  switch (file.kind()) {
    case FileKind::kFolder:
      *error = path + " is a folder, not an archive";
      return Result::kNotArchive;
    case FileKind::kNotRegular:
      *error = path + " is not a regular file, not an archive";
      return Result::kNotArchive;
    default:
      *error = "cannot open archive " + path + ": " +
               std::strerror(file.open_errno());
      return Result::kArchiveNotFound;
  }
}

}  // namespace

ArchiveFile::~ArchiveFile() {
  if (fd_ >= 0)
    close(fd_);
}

void ArchiveFile::Open(const std::string& path) {
  struct stat info;
  kind_ = KindOf(OpenRegularFile(path, &fd_, &info));
  // Saved at once, since the reads below may change errno.
  open_errno_ = errno;
  if (kind_ == FileKind::kRegular)
    format_ = RecognisedFormat(
        ReadEnds(fd_, static_cast<std::uint64_t>(info.st_size)));
}

// Null both for a file of no known format and for a format without make_writer.
const Format* ArchiveFile::written_format() const {
  return format_ != nullptr && format_->make_writer != nullptr ? format_
                                                               : nullptr;
}

Result OpenArchiveReader(const OpenRequest& request,
                         std::unique_ptr<ArchiveReader>* reader,
                         std::string* error) {
  ArchiveFile file;
  file.Open(request.path);
  if (file.kind() != FileKind::kRegular)
    return NoArchive(request.path, file, error);
  return file.format()->open_reader(request, file.fd(), reader, error);
}
