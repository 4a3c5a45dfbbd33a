/*
 * Holds the table of formats and the lookups over it. Each row joins a recogniser, a function that
 * opens a reader and, for a format that is written, one that makes a writer; the lookups walk the
 * rows in order and return pointers into a static table, valid for the rest of the run. The
 * libarchive module is asked for only when a call needs it: for its own row, for some 7z archives
 * and for PPMd.
 */
#include "archiver/formats/format_table.h"

#include <cctype>
#include <set>

#include "archiver/formats/archive_writer.h"
#include "archiver/formats/libarchive/libarchive_module.h"
#include "archiver/formats/sevenzip/container/header_parser.h"
#include "archiver/formats/sevenzip/read/sevenzip_archive_reader.h"
#include "archiver/formats/sevenzip/write/sevenzip_writer.h"
#include "archiver/formats/zip/zip_directory.h"
#include "archiver/formats/zip/zip_reader.h"
#include "archiver/formats/zip/zip_writer.h"

namespace {

const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Both ends count: a file whose head bears no zip signature is still taken as zip when its tail
// passes EndsSplitArchive.
bool IsZip(const FileEnds& ends) {
  return IsZipSignature(Bytes(ends.head), ends.head.size()) ||
         EndsSplitArchive(ends.tail);
}

bool IsSevenZip(const FileEnds& ends) {
  return sevenzip::HasSignature(Bytes(ends.head), ends.head.size());
}

// libarchive tells for itself, and fails for what it does not read.
bool AnyFile(const FileEnds&) { return true; }

Result OpenZip(const OpenRequest& request, int,
               std::unique_ptr<ArchiveReader>* reader, std::string* error) {
  auto opened = std::make_unique<ZipReader>();
  Result result = opened->Open(request, error);
  // The caller's reader is set only on success; a reader that failed to open is destroyed here.
  if (result == Result::kSuccess)
    *reader = std::move(opened);
  return result;
}

Result OpenWithLibarchive(const OpenRequest& request, int,
                          std::unique_ptr<ArchiveReader>* reader,
                          std::string* error) {
  const LibarchiveModule* module = LoadLibarchiveModule(error);
  return module != nullptr ? module->open_reader(request, reader, error)
                           : Result::kUnsupported;
}

// The project's own reader, but for an archive that libarchive reads
// whole: that one gets the names of its anti-items, which it does not flag.
Result OpenSevenZip(const OpenRequest& request, int fd,
                    std::unique_ptr<ArchiveReader>* reader,
                    std::string* error) {
  auto sevenzip = std::make_unique<sevenzip::SevenZipArchiveReader>();
  bool libarchive_instead = false;
  Result result = sevenzip->Open(request, fd, &libarchive_instead, error);
  // Open has three outcomes: a failure, which is returned as it is; success with the flag clear,
  // where this reader is used; and success with the flag set, where the archive goes on to
  // libarchive.
  if (result != Result::kSuccess || !libarchive_instead) {
    if (result == Result::kSuccess)
      *reader = std::move(sevenzip);
    return result;
  }
  // The request is const, so a copy carries the names. They come from the 7z reader, which is
  // dropped on return.
  OpenRequest handed = request;
  handed.anti_names = sevenzip->AntiItemNames();
  return OpenWithLibarchive(handed, fd, reader, error);
}

// PPMd goes to libarchive's writer.
Result MakeSevenZip(const WriterSettings& settings,
                    std::unique_ptr<ArchiveWriter>* writer,
                    std::string* error) {
  std::optional<int> ppmd_level;
  Result result = MakeSevenZipWriter(settings, writer, &ppmd_level, error);
  // A level left empty means that no PPMd writer is wanted and the result is final. With a level
  // set, the module makes the writer instead.
  if (result != Result::kSuccess || !ppmd_level)
    return result;
  const LibarchiveModule* module = LoadLibarchiveModule(error);
  return module != nullptr ? module->make_ppmd_writer(*ppmd_level, writer, error)
                           : Result::kUnsupported;
}

std::string Lower(std::string_view text) {
  std::string lower;
  // tolower is defined only for unsigned char values and EOF, so a negative char, as in UTF-8
  // text, is cast first.
  for (char c : text)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

const std::vector<Format>& Formats() {
  // The libarchive row has to stay last: AnyFile accepts everything, so RecognisedFormat would
  // never reach a row behind it. Its null writer and empty extension list keep it out of the
  // lookups for writing.
  static const std::vector<Format> kFormats = {
      {"zip", {"zip"}, IsZip, OpenZip, MakeZipWriter,
       {.encryption = true}},
      {"7z", {"7z"}, IsSevenZip, OpenSevenZip, MakeSevenZip,
       {.anti_items = true, .encryption = true, .header_encryption = true,
        .solid_blocks = true},
       true},
      {"libarchive", {}, AnyFile, OpenWithLibarchive, nullptr,
       {.encryption = true}},
  };
  return kFormats;
}

const Format* NativeFormat() {
  for (const Format& format : Formats())
    if (format.native)
      return &format;
  return nullptr;
}

const Format* RecognisedFormat(const FileEnds& ends) {
  for (const Format& format : Formats())
    if (format.recognises(ends))
      return &format;
  return nullptr;
}

const Format* WrittenFormatNamed(std::string_view name) {
  for (const Format& format : Formats())
    if (format.make_writer != nullptr && format.name == name)
      return &format;
  return nullptr;
}

const Format* WrittenFormatOfExtension(const std::string& path) {
  // Searching for separators along with the dot keeps a folder's dot from counting: in dir.d/file
  // the last match is the slash, so there is no extension. For a.tar.zip the last dot gives zip.
  std::size_t dot = path.find_last_of("./\\");
  if (dot == std::string::npos || path[dot] != '.')
    return nullptr;
  std::string extension = Lower(std::string_view(path).substr(dot + 1));
  for (const Format& format : Formats())
    for (std::string_view known : format.extensions)
      if (format.make_writer != nullptr && known == extension)
        return &format;
  return nullptr;
}

// The argument picks the column to test: &Capabilities::anti_items gives "7z",
// &Capabilities::encryption gives "zip or 7z or libarchive".
std::string FormatsThatCan(bool Capabilities::*what) {
  std::string names;
  for (const Format& format : Formats())
    if (format.can.*what)
      names += (names.empty() ? "" : " or ") + std::string(format.name);
  return names;
}

std::string WrittenFormatNames(std::string_view between) {
  std::string names;
  for (const Format& format : Formats())
    if (format.make_writer != nullptr)
      names += (names.empty() ? "" : std::string(between)) +
               std::string(format.name);
  return names;
}
