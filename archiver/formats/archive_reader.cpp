#include "archiver/formats/archive_reader.h"

#include "archiver/formats/libarchive/libarchive_reader.h"
#include "archiver/formats/sevenzip/sevenzip_archive_reader.h"

namespace {

// The project's own reader for 7z, unless the archive is one that
// libarchive reads whole.
Result OpenSevenZip(const OpenRequest& request,
                    std::unique_ptr<ArchiveReader>* reader, bool* opened,
                    std::string* error) {
  auto sevenzip = std::make_unique<sevenzip::SevenZipArchiveReader>();
  bool libarchive_instead = false;
  Result result = sevenzip->Open(request, &libarchive_instead, error);
  *opened = !libarchive_instead;
  if (result == Result::kSuccess && *opened)
    *reader = std::move(sevenzip);
  return result;
}

}  // namespace

Result OpenArchiveReader(const OpenRequest& request,
                         std::unique_ptr<ArchiveReader>* reader,
                         std::string* error) {
  bool opened = false;
  if (sevenzip::HasSevenZipSignature(request.path)) {
    Result result = OpenSevenZip(request, reader, &opened, error);
    if (opened)
      return result;
  }
  auto libarchive = std::make_unique<LibarchiveReader>();
  Result result = libarchive->Open(request, error);
  if (result == Result::kSuccess)
    *reader = std::move(libarchive);
  return result;
}
