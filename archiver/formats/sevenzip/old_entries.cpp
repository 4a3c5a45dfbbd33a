/*
 * Unpacks chosen entries of an archive with libarchive into one temporary file, end to end, and
 * describes each by its descriptor, offset and size. The file has no name once it is open, and
 * UnpackedEntries owns its descriptor, so the items can be read only while that object lives.
 */
#include "archiver/formats/sevenzip/old_entries.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "archiver/formats/sevenzip/spill_buffer.h"

namespace sevenzip {

namespace {

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

int TemporaryFile(std::string* error) {
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder != nullptr && *folder ? folder : "/tmp") +
                     "/qh-7z-XXXXXX";
  // The file is unlinked as soon as it is open, so its space is freed when the descriptor closes,
  // even after a crash. O_CLOEXEC keeps it from programs started later.
  int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0)
    *error = "cannot make a temporary file in " + path;
  else
    unlink(path.c_str());
  return fd;
}

}  // namespace

UnpackedEntries::~UnpackedEntries() {
  if (fd >= 0)
    close(fd);
}

// The indices must rise without repeats, because entries are passed only once, in archive order.
// For 1 and 3, entries 0 and 2 are passed over and reading stops after entry 3.
Result UnpackOldEntries(const std::string& path,
                        const std::vector<std::size_t>& indices,
                        const std::optional<std::string>& password,
                        UnpackedEntries* unpacked, std::string* error) {
  std::unique_ptr<archive, ReadDeleter> reader(archive_read_new());
  archive_read_support_format_7zip(reader.get());
  if (password)
    archive_read_add_passphrase(reader.get(), password->c_str());
  if (archive_read_open_filename(reader.get(), path.c_str(), 1 << 16) !=
      ARCHIVE_OK) {
    *error = "cannot read " + path + " to compress its kept entries again";
    return Result::kDamaged;
  }
  unpacked->fd = TemporaryFile(error);
  if (unpacked->fd < 0)
    return Result::kWriteError;
  archive_entry* entry = nullptr;
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> buffer(1 << 16);
  std::size_t index = 0, next = 0;
  int status;
  // A warning is a name not in the locale's character set: the data reads.
  while (next < indices.size() &&
         ((status = archive_read_next_header(reader.get(), &entry)) ==
              ARCHIVE_OK ||
          status == ARCHIVE_WARN)) {
    if (index++ != indices[next])
      continue;
    InputItem item;
    item.unpacked_fd = unpacked->fd;
    // Entries of 10 and 5 bytes become offset 0, size 10 and offset 10, size 5; an empty entry
    // gets size 0.
    item.offset = offset;
    la_ssize_t got;
    while ((got = archive_read_data(reader.get(), buffer.data(),
                                    buffer.size())) > 0) {
      if (!WriteFully(unpacked->fd, buffer.data(),
                      static_cast<std::size_t>(got), error))
        return Result::kWriteError;
      offset += static_cast<std::uint64_t>(got);
    }
    if (got < 0) {
      *error = "cannot read a kept entry of " + path + ": " +
               archive_error_string(reader.get());
      return Result::kDamaged;
    }
    item.size = offset - item.offset;
    unpacked->items.push_back(item);
    ++next;
  }
  // The archive ended, or a header failed to read, before every index was met; an index out of
  // order ends here too.
  if (next != indices.size()) {
    *error = "cannot read every kept entry of " + path;
    return Result::kDamaged;
  }
  return Result::kSuccess;
}

}  // namespace sevenzip
