// The reader of 7z archives: opens an archive, lists its files and decodes
// its folders. Folders are independent, so DecodeFolder may run on several
// threads at once, each on a different folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archiver/formats/sevenzip/coders/aes_key.h"
#include "archiver/formats/sevenzip/coders/part_budget.h"
#include "archiver/formats/sevenzip/container/archive_model.h"
#include "archiver/formats/sevenzip/read/block_sink.h"
#include "archiver/formats/sevenzip/container/failures.h"

namespace sevenzip {

class Reader {
 public:
  // Opens the archive at `path`, or on a duplicate of `fd` (the caller
  // keeps its own). `password` is UTF-8; without one, an encrypted header
  // fails with "a password is needed".
  static Result Open(const std::string& path,
                     std::optional<std::string> password,
                     std::unique_ptr<Reader>* reader, std::string* error);
  static Result OpenDescriptor(int fd, std::optional<std::string> password,
                               std::unique_ptr<Reader>* reader,
                               std::string* error);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  const ArchiveModel& model() const { return model_; }
  // The files in archive order.
  const FileTable& entries() const { return model_.files; }
  std::size_t folder_count() const { return model_.folders.size(); }
  // PPMd is not decoded here; such a folder fails with kUnsupported
  // naming PPMd, and this tells it beforehand.
  bool FolderUsesPpmd(std::size_t folder) const;
  bool FolderIsEncrypted(std::size_t folder) const;

  // Lets folders decode LZMA2 in parts on up to `threads` threads in all
  // (0: one per available core); before it, each folder decodes on the
  // thread that asks for it. Called before any folder is decoded.
  void SetThreads(unsigned threads);

  // Decodes the folder's files in order into `sink`.
  Result DecodeFolder(std::size_t folder, FolderSink& sink,
                      std::string* error) const;

 private:
  Reader(int fd, std::optional<std::string> password);
  // Takes `fd` and loads the archive's header from it.
  static Result Start(int fd, std::optional<std::string> password,
                      std::unique_ptr<Reader>* reader, std::string* error);
  Result Load(std::string* error);
  // Counts the folders' keys against the budget of key derivation.
  void AdmitKeys();
  Result ReadNextHeader(std::vector<std::uint8_t>* block, std::string* error);
  Result Unpack(const ArchiveModel& packed, std::vector<std::uint8_t>* block,
                std::string* error);

  int fd_;
  std::uint64_t file_size_ = 0;
  ArchiveModel model_;
  mutable KeyCache keys_;
  std::unique_ptr<PartBudget> parts_;
};

}  // namespace sevenzip
