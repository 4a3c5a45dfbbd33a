// What needs libzip (reading zip archives, and writing them) lives in a
// module of its own, lib7-zip32-zip.so beside the library, loaded on first
// use, so that loading the library loads neither libzip nor the libcrypto
// that libzip needs: the usage text and 7z archives go without them. The
// module offers one C entry point that returns this table.
#pragma once

#include <memory>
#include <string>

#include "archiver/formats/archive_reader.h"
#include "archiver/formats/archive_writer.h"

struct ZipModule {
  int version;  // kZipModuleVersion of the module's build
  Result (*open_reader)(const OpenRequest& request,
                        std::unique_ptr<ArchiveReader>* reader,
                        std::string* error);
  // The zip writer for -m and -p; with error for what it cannot honour.
  Result (*make_writer)(const WriterSettings& settings,
                        std::unique_ptr<ArchiveWriter>* writer,
                        std::string* error);
};

// Changes whenever the table or the types it passes change, so that a
// module of another build is refused rather than called.
constexpr int kZipModuleVersion = 1;

constexpr const char* kZipModuleEntry = "QhZipModule";
constexpr const char* kZipModuleFile = "lib7-zip32-zip.so";

// The module, loaded once; nullptr with error when it cannot be.
const ZipModule* LoadZipModule(std::string* error);
