// What needs libzip (the data of encrypted entries) lives in a module of
// its own, lib7-zip32-zip.so beside the library, loaded on first use, so
// that nothing else loads libzip or the libcrypto it needs: the listing,
// test and extraction of a zip without a password, and every zip written,
// go without it. The module offers one C entry point that returns this
// table.
#pragma once

#include <memory>
#include <string>

#include <optional>

#include "archiver/formats/zip/zip_entry_data.h"

struct ZipModule {
  int version;  // kZipModuleVersion of the module's build
  // The encrypted entries of the zip at path, whose directory the caller
  // read and keeps.
  Result (*open_encrypted)(const std::string& path,
                           const std::optional<std::string>& password,
                           const ZipDirectory* directory,
                           std::unique_ptr<EncryptedEntries>* entries,
                           std::string* error);
};

// Changes whenever the table or the types it passes change, so that a
// module of another build is refused rather than called.
constexpr int kZipModuleVersion = 3;

constexpr const char* kZipModuleEntry = "QhZipModule";
constexpr const char* kZipModuleFile = "lib7-zip32-zip.so";

// The module, loaded once; nullptr with error when it cannot be.
const ZipModule* LoadZipModule(std::string* error);
