// The module's one export: the table of what it offers. No exception
// leaves through it.
#include <new>

#include "archiver/formats/libarchive/libarchive_module.h"
#include "archiver/formats/libarchive/libarchive_reader.h"
#include "archiver/formats/libarchive/sevenzip_writer.h"

namespace {

Result OpenReader(const OpenRequest& request,
                  std::unique_ptr<ArchiveReader>* reader, std::string* error) {
  try {
    // On a failure the half-opened reader is destroyed on return and *reader keeps its former
    // value, so callers go by the result and not by the pointer.
    auto opened = std::make_unique<LibarchiveReader>();
    Result result = opened->Open(request, error);
    if (result == Result::kSuccess)
      *reader = std::move(opened);
    return result;
  } catch (...) {
    *error = "out of memory";
    return Result::kInternal;
  }
}

Result MakePpmdWriter(int level, std::unique_ptr<ArchiveWriter>* writer,
                      std::string* error) {
  try {
    return MakePpmdSevenZipWriter(level, writer, error);
  } catch (...) {
    *error = "out of memory";
    return Result::kInternal;
  }
}

// The loader compares the version with its own constant before it calls either function.
constexpr LibarchiveModule kModule = {kLibarchiveModuleVersion, OpenReader,
                                      MakePpmdWriter};

}  // namespace

// C linkage keeps the name unmangled for dlsym, and default visibility exports it even when the
// build hides symbols.
extern "C" __attribute__((visibility("default"))) const LibarchiveModule*
QhLibarchiveModule() {
  return &kModule;
}
