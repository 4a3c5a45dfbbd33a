// What needs libarchive (reading tar, cpio, iso and the other formats it
// reads, single compressed files, and writing 7z with PPMd) lives in a
// module of its own, lib7-zip32-libarchive.so beside the library, loaded
// on first use, so that loading the library does not load libarchive and its
// dependencies (libxml2, ICU). The module offers one C entry point that
// returns this table.
#pragma once

#include <memory>
#include <string>

#include "archiver/formats/archive_reader.h"
#include "archiver/formats/archive_writer.h"

struct LibarchiveModule {
  int version;  // kLibarchiveModuleVersion of the module's build
  Result (*open_reader)(const OpenRequest& request,
                        std::unique_ptr<ArchiveReader>* reader,
                        std::string* error);
  // The 7z writer for PPMd at a level, 0..9.
  Result (*make_ppmd_writer)(int level, std::unique_ptr<ArchiveWriter>* writer,
                             std::string* error);
};

// Changes whenever the table or the types it passes change, so that a
// module of another build is refused rather than called.
constexpr int kLibarchiveModuleVersion = 5;

// The entry point's name, exported by the module.
constexpr const char* kLibarchiveModuleEntry = "QhLibarchiveModule";
constexpr const char* kLibarchiveModuleFile = "lib7-zip32-libarchive.so";

// The module, loaded once; nullptr with error when it cannot be.
const LibarchiveModule* LoadLibarchiveModule(std::string* error);
