// Reading archives through libarchive: every format and compression it
// reads safely (no external programs, no formats that read other files),
// passwords, names as UTF-8, entries one after another, data in blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archiver/formats/archive_reader.h"
#include "archiver/formats/libarchive/outer_layer.h"
#include "archiver/formats/libarchive/single_file.h"
#include "archiver/formats/libarchive/utf8_locale.h"

struct archive;
struct archive_entry;

class LibarchiveReader : public ArchiveReader {
 public:
  LibarchiveReader();
  ~LibarchiveReader() override;
  LibarchiveReader(const LibarchiveReader&) = delete;
  LibarchiveReader& operator=(const LibarchiveReader&) = delete;

  // Opens the archive and reads its first header, so that a file no format
  // recognises fails here; with request.verify, also checks what
  // libarchive leaves unchecked (see stream_check.h).
  Result Open(const OpenRequest& request, std::string* error);

  Result Next(Entry* entry, bool* end, std::string* error) override;
  Result ReadData(const DataSink& sink, std::string* error) override;
  std::string TypeName() const override;
  std::string PassedDamage() const override { return passed_damage_; }
  bool Certain() const override;
  Result Confirm(std::string* error) override;

 private:
  Result OpenArchive(const OpenRequest& request, std::string* error);
  bool StartsDecoding(const OpenRequest& request);
  Result OpenSingleFile(const OpenRequest& request, std::string* error);
  Result Verify(const OpenRequest& request, std::string* error);
  Result FinishLayer(std::string* error);
  int NextHeader(archive_entry** raw);
  void CheckEnd();
  void CheckZipCount();
  void CheckCpioTrailer(int format);
  bool IsSevenZip() const;
  bool DataOnLastLink(archive_entry* raw, const Entry& entry) const;
  // True when the entries lie stored one after another, uncompressed as a
  // whole (tar, cpio, ar, iso): an entry's packed size is its size.
  bool StoresEntriesPlain() const;
  // The compressions around the archive, the outermost first.
  std::vector<int> Filters() const;
  Result Failure(const char* what, std::string* error) const;
  Result DataFailure(std::string* error) const;
  void Describe(archive_entry* raw, Entry* entry) const;
  void FindPacked(archive_entry* raw, Entry* entry) const;

  ScopedUtf8Locale locale_;
  archive* archive_ = nullptr;
  // The outermost gzip or xz, decoded here rather than by libarchive.
  std::unique_ptr<OuterLayer> layer_;
  unsigned layer_threads_ = 0;
  // The layer checked whole apart from the reading, by Confirm.
  bool checked_whole_ = false;
  Result whole_result_ = Result::kSuccess;
  std::string whole_error_;
  archive_entry* pending_ = nullptr;  // the first header, read by Open
  std::string path_;
  bool at_end_ = false;
  bool end_given_ = false;  // by Next
  std::uint64_t entries_ = 0;  // given by Next so far
  std::string skipped_;        // damage NextHeader went past
  std::string passed_damage_;  // before the entry Next gave last
  bool encrypted_ = false;  // the current entry's
  // The current entry is a zip folder that carries data, which libarchive
  // does not give: it cannot be checked.
  bool folder_data_ = false;
  bool plain_ = false;      // StoresEntriesPlain()
  std::optional<SingleEntry> single_;  // of a single compressed file
  // Of a 7z archive, from the 7z reader: libarchive shows them as empty
  // files and folders.
  std::set<std::string> anti_names_;
};
