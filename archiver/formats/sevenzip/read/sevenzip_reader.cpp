/*
 * Opens a 7z archive from a path or a descriptor, loads its header into one model and decodes
 * folders from it on request. Both ways in meet in Start, which has Load read the header block and
 * parse it, unpacking it as often as it turns out to be encoded. The decodings share the
 * descriptor, the model, the key cache and the part budget, so SetThreads must come before the
 * first DecodeFolder.
 */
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

// Takes over fd, which the destructor closes; a caller that hands one in must not close it as
// well.
Reader::Reader(int fd, std::optional<std::string> password)
    : fd_(fd), keys_(std::move(password)) {}

Reader::~Reader() {
  close(fd_);
}

Result Reader::Open(const std::string& path,
                    std::optional<std::string> password,
                    std::unique_ptr<Reader>* reader, std::string* error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return Fail(Result::kArchiveNotFound, std::strerror(errno), error);
  return Start(fd, std::move(password), reader, error);
}

Result Reader::OpenDescriptor(int fd, std::optional<std::string> password,
                              std::unique_ptr<Reader>* reader,
                              std::string* error) {
  int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0)
    return Fail(Result::kArchiveNotFound, std::strerror(errno), error);
  return Start(own, std::move(password), reader, error);
}

Result Reader::Start(int fd, std::optional<std::string> password,
                     std::unique_ptr<Reader>* reader, std::string* error) {
  // The object exists before Load can fail, so that a failed load closes fd too and leaves *reader
  // untouched.
  std::unique_ptr<Reader> opened(new Reader(fd, std::move(password)));
  if (Result result = opened->Load(error); result != Result::kSuccess)
    return result;
  *reader = std::move(opened);
  return Result::kSuccess;
}

Result Reader::ReadNextHeader(std::vector<std::uint8_t>* block,
                              std::string* error) {
  struct stat info;
  if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
    return Fail(Result::kNotArchive, "not a 7z archive", error);
  file_size_ = static_cast<std::uint64_t>(info.st_size);
  std::uint8_t start[kStartHeaderSize] = {};
  // Reads no more than the file has, so that one shorter than the start header can still be told
  // apart: with the signature it is a cut-off archive, without it no archive at all.
  if (!ReadAt(fd_, 0, start, std::min<std::uint64_t>(file_size_, sizeof start)))
    return Fail(Result::kNotArchive, "not a 7z archive", error);
  if (file_size_ < kStartHeaderSize) {
    if (HasSignature(start, file_size_))
      return Damaged("the archive is cut off", error);
    return Fail(Result::kNotArchive, "not a 7z archive", error);
  }
  std::uint32_t crc;
  if (Result result = ParseStartHeader(start, file_size_, &model_, &crc, error);
      result != Result::kSuccess)
    return result;
  // Checked before the block is allocated: a header said to take 300 MiB is refused here.
  if (model_.next_header_size > kMaxHeaderSize)
    return Fail(Result::kUnsupported, "the header is too large", error);
  block->resize(model_.next_header_size);
  // The stored offset counts from the end of the start header, not from the start of the file.
  if (!ReadAt(fd_, kStartHeaderSize + model_.next_header_offset, block->data(),
              block->size()))
    return Damaged("the archive cannot be read", error);
  if (Crc32(0, block->data(), block->size()) != crc)
    return Damaged("the header's CRC does not match", error);
  return Result::kSuccess;
}

// Replaces `block`, an encoded header parsed into `packed`, with the header
// it holds.
Result Reader::Unpack(const ArchiveModel& packed,
                      std::vector<std::uint8_t>* block, std::string* error) {
  // Set on model_, not on packed: Load copies model_ for the next parse, and so the marks reach
  // the final model. header_encrypted also makes Load take damage found by that parse for a wrong
  // password.
  model_.header_encoded = true;
  if (FolderUsesMethod(packed.folders.chain(0).coders, kMethodAes))
    model_.header_encrypted = true;
  std::vector<std::uint8_t> unpacked;
  // The limit is passed on for the unpacked header too, as a small block may unpack to a huge one.
  if (Result result = DecodeFolderToMemory(packed, 0, fd_, keys_,
                                           kMaxHeaderSize, &unpacked, error);
      result != Result::kSuccess)
    return result;
  *block = std::move(unpacked);
  return Result::kSuccess;
}

// In archive order, so that the keys past the budget are those of the
// last folders, on any number of threads.
void Reader::AdmitKeys() {
  std::string ignored;
  for (std::size_t f = 0; f < model_.folders.size(); ++f) {
    for (const CoderRecord& coder : model_.folders.chain(f).coders) {
      AesParameters parameters;
      if (coder.method == kMethodAes &&
          ParseAesProperties(coder.properties, &parameters))
        // What fails here fails again when its folder is decoded.
        keys_.Admit(parameters, &ignored);
    }
  }
}

Result Reader::Load(std::string* error) {
  std::vector<std::uint8_t> block;
  if (Result result = ReadNextHeader(&block, error); result != Result::kSuccess)
    return result;
  if (block.empty())
    return Result::kSuccess;  // an archive without files
  // Levels 0 to 4 make five parses: a plain header under four encoded ones is found at level 4,
  // while a fifth encoded one is unpacked and then refused below.
  for (int level = 0; level <= kMaxHeaderLevels; ++level) {
    // Each parse starts from a copy of model_, so that the folders of an encoded header are
    // dropped with it, while the start header's values and the marks stay.
    ArchiveModel parsed = model_;
    bool encoded = false;
    Result result = ParseHeaderBlock(block.data(), block.size(), file_size_,
                                     &parsed, &encoded, error);
    // Garbage from a wrong key may pass the decoder when no CRC is stored.
    if (result == Result::kDamaged && model_.header_encrypted)
      return PasswordWrong(error);
    if (result != Result::kSuccess)
      return result;
    if (!encoded) {
      model_ = std::move(parsed);
      AdmitKeys();
      return Result::kSuccess;
    }
    if (Result result = Unpack(parsed, &block, error);
        result != Result::kSuccess)
      return result;
  }
  return Damaged("the header is damaged (too many encoded headers)", error);
}

bool Reader::FolderUsesPpmd(std::size_t folder) const {
  return FolderUsesMethod(model_.folders.chain(folder).coders, kMethodPpmd);
}

bool Reader::FolderIsEncrypted(std::size_t folder) const {
  return FolderUsesMethod(model_.folders.chain(folder).coders, kMethodAes);
}

void Reader::SetThreads(unsigned threads) {
  // One budget for all folders, however many decode at once. Until this is called parts_ is null,
  // and DecodeFolder passes that null on.
  parts_ = std::make_unique<PartBudget>(threads, kPartMemory);
}

Result Reader::DecodeFolder(std::size_t folder, FolderSink& sink,
                            std::string* error) const {
  if (folder >= model_.folders.size())
    return Fail(Result::kInternal, "no such folder", error);
  return DecodeFolderFiles(model_, folder, fd_, keys_, parts_.get(), sink,
                           error);
}

}  // namespace sevenzip
