#include "archiver/formats/archive_reader.h"

#include "archiver/formats/libarchive/libarchive_reader.h"

Result OpenArchiveReader(const OpenRequest& request,
                         std::unique_ptr<ArchiveReader>* reader,
                         std::string* error) {
  auto libarchive = std::make_unique<LibarchiveReader>();
  Result result = libarchive->Open(request, error);
  if (result == Result::kSuccess)
    *reader = std::move(libarchive);
  return result;
}
