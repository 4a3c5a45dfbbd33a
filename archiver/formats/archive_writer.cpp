/*
 * Picks the maker of an archive writer by type, zip for kZip and 7z for any other value, and hands
 * its result on unchanged.
 */
#include "archiver/formats/archive_writer.h"

#include "archiver/formats/sevenzip/write/sevenzip_writer.h"
#include "archiver/formats/zip/zip_writer.h"

Result MakeArchiveWriter(ArchiveType type, const Options& options,
                         std::unique_ptr<ArchiveWriter>* writer,
                         std::string* error) {
  return type == ArchiveType::kZip
             ? MakeZipWriter(options, writer, error)
             : MakeSevenZipWriter(options, writer, error);
}
