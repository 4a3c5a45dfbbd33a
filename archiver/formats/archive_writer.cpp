#include "archiver/formats/archive_writer.h"

#include "archiver/formats/libarchive/libarchive_module.h"
#include "archiver/formats/zip/zip_writer.h"

Result MakeArchiveWriter(ArchiveType type, const Options& options,
                         std::unique_ptr<ArchiveWriter>* writer,
                         std::string* error) {
  if (type == ArchiveType::kZip)
    return MakeZipWriter(options, writer, error);
  const LibarchiveModule* module = LoadLibarchiveModule(error);
  return module != nullptr
             ? module->make_sevenzip_writer(options, writer, error)
             : Result::kUnsupported;
}
