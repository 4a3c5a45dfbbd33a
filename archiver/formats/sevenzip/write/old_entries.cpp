/*
 * Unpacks chosen entries of an old archive into one temporary file and reports where each lies in
 * it. UnpackOldEntries gathers the folders that hold them and decodes each folder once into a
 * KeptFiles sink, which writes the wanted files and passes over the others. The items share the
 * descriptor owned by UnpackedEntries, so they are of use only while that object lives.
 */
#include "archiver/formats/sevenzip/write/old_entries.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "archiver/formats/sevenzip/read/sevenzip_reader.h"
#include "archiver/formats/sevenzip/coders/spill_buffer.h"

namespace sevenzip {

namespace {

// Returns a descriptor whose file has no name any more: the system frees the space when the
// descriptor is closed, even if the program dies. An unset or empty TMPDIR means /tmp.
int TemporaryFile(std::string* error) {
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder != nullptr && *folder ? folder : "/tmp") +
                     "/qh-7z-XXXXXX";
  // mkostemp writes the chosen name over the X's in path, so the unlink below removes the right
  // file.
  int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0)
    *error = "cannot make a temporary file in " + path;
  else
    unlink(path.c_str());
  return fd;
}

// Keeps the wanted files of a folder, one after another in the file.
class KeptFiles : public FolderSink {
 public:
  KeptFiles(const std::set<std::size_t>& wanted, int fd,
            std::map<std::size_t, InputItem>* items, std::string* error)
      : wanted_(wanted), fd_(fd), items_(items), error_(error) {}

  Result FileStart(std::size_t file) override {
    keep_ = wanted_.count(file) != 0;
    if (keep_) {
      current_ = InputItem();
      current_.unpacked_fd = fd_;
      current_.offset = offset_;
    }
    return Result::kSuccess;
  }
  Result FileData(const std::uint8_t* data, std::size_t size) override {
    if (!keep_)
      return Result::kSuccess;
    // Counts kept bytes only, so it matches the write position in the temporary file. If files of
    // 10, 5 and 20 bytes arrive and the second is not wanted, the items are offset 0 size 10 and
    // offset 10 size 20.
    offset_ += size;
    return WriteBytes(fd_, data, size, error_) ? Result::kSuccess
                                               : Result::kWriteError;
  }
  Result FileEnd(std::size_t file, bool crc_ok) override {
    if (!keep_)
      return Result::kSuccess;
    if (!crc_ok) {
      *error_ = "a kept entry of the old archive fails its check";
      return Result::kDamaged;
    }
    // The item is recorded only here, once the file is complete and its CRC has passed.
    current_.size = offset_ - current_.offset;
    (*items_)[file] = current_;
    return Result::kSuccess;
  }

 private:
  // Held by reference, so the set must outlive the sink.
  const std::set<std::size_t>& wanted_;
  int fd_;
  std::map<std::size_t, InputItem>* items_;
  std::string* error_;
  bool keep_ = false;
  InputItem current_;
  std::uint64_t offset_ = 0;
};

}  // namespace

UnpackedEntries::~UnpackedEntries() {
  if (fd >= 0)
    close(fd);
}

Result UnpackOldEntries(const std::string& path,
                        const std::vector<std::size_t>& indices,
                        const std::optional<std::string>& password,
                        unsigned threads, UnpackedEntries* unpacked,
                        std::string* error) {
  std::unique_ptr<Reader> reader;
  if (Result result = Reader::Open(path, password, &reader, error);
      result != Result::kSuccess)
    return result;
  reader->SetThreads(threads);
  unpacked->fd = TemporaryFile(error);
  if (unpacked->fd < 0)
    return Result::kWriteError;
  std::set<std::size_t> wanted(indices.begin(), indices.end());
  std::set<std::size_t> folders;
  // A set, so that a folder with several wanted entries is decoded once. The entries must have a
  // folder: a negative number would turn into a huge index here.
  for (std::size_t index : indices)
    folders.insert(static_cast<std::size_t>(reader->entries()[index].folder));
  std::map<std::size_t, InputItem> items;
  // One sink serves all the folders, which keeps its offset running on from one to the next.
  KeptFiles sink(wanted, unpacked->fd, &items, error);
  for (std::size_t folder : folders) {
    // The sink says why it failed in *error; the decoder says why here.
    std::string why;
    if (Result result = reader->DecodeFolder(folder, sink, &why);
        result != Result::kSuccess) {
      if (error->empty())
        *error = "cannot unpack a kept entry of " + path + ": " + why;
      return result;
    }
  }
  // Decoding goes by folder number, so the items are put into the caller's order here.
  for (std::size_t index : indices)
    unpacked->items.push_back(items[index]);
  return Result::kSuccess;
}

}  // namespace sevenzip
