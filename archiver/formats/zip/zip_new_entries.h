// The entries a zip writer makes from disk, each written as it comes: its
// local header, its data, and the header filled in once the data's CRC and
// size are known. Files are deflated ahead on every core (Store at level 0
// is read ahead alike, see deflate_pipeline.h), BZip2 on the writer's
// thread. An empty file is stored with no data at all; a file that its
// method does not make smaller is stored as it is, written again over
// what was compressed. With a password, files are encrypted with WinZip's
// AES-256 (zip_aes.h); folders and links never are.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archiver/files/disk_selection.h"
#include "archiver/formats/write_method.h"
#include "archiver/formats/zip/deflate_pipeline.h"
#include "archiver/formats/zip/dos_time.h"
#include "archiver/formats/zip/zip_aes.h"
#include "archiver/formats/zip/zip_output.h"
#include "archiver/result_codes.h"

struct ZipSettings {
  ZipMethod method;
  std::optional<std::string> password;
};

// What the central directory needs of an entry once it is written, beside
// what its disk item or its old record says.
struct WrittenEntry {
  std::uint64_t offset = 0;  // of its local header
  std::uint64_t packed = 0;
  std::uint32_t crc = 0;
  std::uint32_t source = 0;  // the disk item, or the old entry kept
  std::uint16_t method = 0;  // 0, 8 or 12, under AES too
  bool kept = false;         // copied from the old archive
  bool encrypted = false;
};

class NewZipEntries {
 public:
  // items: every disk item to write, in the order Write will be given
  // them, so that their files are compressed ahead.
  NewZipEntries(const ZipSettings& settings,
                const std::vector<const DiskItem*>& items, ZipOutput* out);

  // The item's entry at the end of the output. kSourceFile with error when
  // its file could not be read as it was found.
  Result Write(const DiskItem& item, WrittenEntry* written,
               std::string* error);

  // The item's central record, as written.
  void AppendCentral(const DiskItem& item, const WrittenEntry& written,
                     std::string* out);

 private:
  Result WriteData(const DiskItem& item, WrittenEntry* written,
                   std::string* error);
  Result TakePieces(WrittenEntry* written, std::string* error);
  Result StoreAgain(const DiskItem& item, std::uint64_t data_start,
                    WrittenEntry* written, std::string* error);
  // Data of the entry, encrypted where it is, to the output.
  void Emit(char* data, std::size_t size, WrittenEntry* written);
  void AppendLocal(const DiskItem& item, const WrittenEntry& written,
                   std::string* out);

  const ZipSettings& settings_;
  ZipOutput* out_;
  std::unique_ptr<DeflatePipeline> pipeline_;
  std::size_t next_file_ = 0;  // of the pipeline's
  DosTimes times_;
  ZipAesEncryptor aes_;
};
