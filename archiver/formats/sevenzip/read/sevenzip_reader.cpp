#include "archiver/formats/sevenzip/read/sevenzip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archiver/deflate/crc32.h"
#include "archiver/files/fd_io.h"
#include "archiver/formats/sevenzip/read/block_decoder.h"
#include "archiver/formats/sevenzip/container/header_parser.h"

namespace sevenzip {
namespace {

// Headers are held in memory whole; none that a writer makes comes near.
constexpr std::uint64_t kMaxHeaderSize = std::uint64_t{256} << 20;
// An encoded header may hold another; writers use one level.
constexpr int kMaxHeaderLevels = 4;
// What the parts of LZMA2 decoded ahead may hold, for all folders at once.
constexpr std::uint64_t kPartMemory = std::uint64_t{1} << 30;

bool ReadAt(int fd,
            std::uint64_t offset,
            std::uint8_t* data,
            std::size_t size) {
  return PreadFully(fd, data, size, offset) == static_cast<ssize_t>(size);
}

}  // namespace

Reader::Reader(int fd, std::optional<std::string> password)
    : fd_(fd), keys_(std::move(password)) {}

Reader::~Reader() {
  close(fd_);
}

Status Reader::Open(const std::string& path,
                    std::optional<std::string> password,
                    std::unique_ptr<Reader>* reader) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return Fail(Result::kArchiveNotFound, std::strerror(errno));
  return Start(fd, std::move(password), reader);
}

Status Reader::OpenDescriptor(int fd,
                              std::optional<std::string> password,
                              std::unique_ptr<Reader>* reader) {
  int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0)
    return Fail(Result::kArchiveNotFound, std::strerror(errno));
  return Start(own, std::move(password), reader);
}

Status Reader::Start(int fd,
                     std::optional<std::string> password,
                     std::unique_ptr<Reader>* reader) {
  std::unique_ptr<Reader> opened(new Reader(fd, std::move(password)));
  if (Status status = opened->Load(); !status.ok())
    return status;
  *reader = std::move(opened);
  return {};
}

Status Reader::ReadNextHeader(std::vector<std::uint8_t>* block) {
  struct stat info;
  if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
    return Fail(Result::kNotArchive, "not a 7z archive");
  file_size_ = static_cast<std::uint64_t>(info.st_size);
  std::uint8_t start[kStartHeaderSize] = {};
  if (!ReadAt(fd_, 0, start, std::min<std::uint64_t>(file_size_, sizeof start)))
    return Fail(Result::kNotArchive, "not a 7z archive");
  if (file_size_ < kStartHeaderSize) {
    if (HasSignature(start, file_size_))
      return Damaged("the archive is cut off");
    return Fail(Result::kNotArchive, "not a 7z archive");
  }
  std::uint32_t crc;
  if (Status status = ParseStartHeader(start, file_size_, &model_, &crc);
      !status.ok())
    return status;
  if (model_.next_header_size > kMaxHeaderSize)
    return Fail(Result::kUnsupported, "the header is too large");
  block->resize(model_.next_header_size);
  if (!ReadAt(fd_, kStartHeaderSize + model_.next_header_offset, block->data(),
              block->size()))
    return Damaged("the archive cannot be read");
  if (Crc32(0, block->data(), block->size()) != crc)
    return Damaged("the header's CRC does not match");
  return {};
}

// Replaces `block`, an encoded header parsed into `packed`, with the header
// it holds.
Status Reader::Unpack(const ArchiveModel& packed,
                      std::vector<std::uint8_t>* block) {
  model_.header_encoded = true;
  if (FolderUsesMethod(packed.folders[0], kMethodAes))
    model_.header_encrypted = true;
  std::vector<std::uint8_t> unpacked;
  if (Status status = DecodeFolderToMemory(packed, 0, fd_, keys_,
                                           kMaxHeaderSize, &unpacked);
      !status.ok())
    return status;
  *block = std::move(unpacked);
  return {};
}

// In archive order, so that the keys past the budget are those of the
// last folders, on any number of threads.
void Reader::AdmitKeys() {
  for (const Folder& folder : model_.folders) {
    for (const CoderRecord& coder : folder.coders) {
      AesParameters parameters;
      if (coder.method == kMethodAes &&
          ParseAesProperties(coder.properties, &parameters))
        keys_.Admit(parameters);  // what fails, fails again when decoded
    }
  }
}

Status Reader::Load() {
  std::vector<std::uint8_t> block;
  if (Status status = ReadNextHeader(&block); !status.ok())
    return status;
  if (block.empty())
    return {};  // an archive without files
  for (int level = 0; level <= kMaxHeaderLevels; ++level) {
    ArchiveModel parsed = model_;
    bool encoded = false;
    Status status = ParseHeaderBlock(block.data(), block.size(), file_size_,
                                     &parsed, &encoded);
    // Garbage from a wrong key may pass the decoder when no CRC is stored.
    if (status.result == Result::kDamaged && model_.header_encrypted)
      return PasswordWrong();
    if (!status.ok())
      return status;
    if (!encoded) {
      model_ = std::move(parsed);
      AdmitKeys();
      return {};
    }
    if (Status status = Unpack(parsed, &block); !status.ok())
      return status;
  }
  return Damaged("the header is damaged (too many encoded headers)");
}

bool Reader::FolderUsesPpmd(std::size_t folder) const {
  return FolderUsesMethod(model_.folders[folder], kMethodPpmd);
}

bool Reader::FolderIsEncrypted(std::size_t folder) const {
  return FolderUsesMethod(model_.folders[folder], kMethodAes);
}

void Reader::SetThreads(unsigned threads) {
  parts_ = std::make_unique<PartBudget>(threads, kPartMemory);
}

Status Reader::DecodeFolder(std::size_t folder, FolderSink& sink) const {
  if (folder >= model_.folders.size())
    return Fail(Result::kInternal, "no such folder");
  return DecodeFolderFiles(model_, folder, fd_, keys_, parts_.get(), sink);
}

}  // namespace sevenzip
