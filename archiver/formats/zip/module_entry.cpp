// The zip module's one export: the table of what it offers. No exception
// leaves through it.
#include "archiver/formats/zip/zip_module.h"
#include "archiver/formats/zip/zip_reader.h"
#include "archiver/formats/zip/zip_writer.h"

namespace {

Result OpenReader(const OpenRequest& request,
                  std::unique_ptr<ArchiveReader>* reader, std::string* error) {
  try {
    auto opened = std::make_unique<ZipReader>();
    Result result = opened->Open(request, error);
    if (result == Result::kSuccess)
      *reader = std::move(opened);
    return result;
  } catch (...) {
    *error = "out of memory";
    return Result::kInternal;
  }
}

Result MakeWriter(const WriterSettings& settings,
                  std::unique_ptr<ArchiveWriter>* writer, std::string* error) {
  try {
    return MakeZipWriter(settings, writer, error);
  } catch (...) {
    *error = "out of memory";
    return Result::kInternal;
  }
}

constexpr ZipModule kModule = {kZipModuleVersion, OpenReader, MakeWriter};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ZipModule*
QhZipModule() {
  return &kModule;
}
