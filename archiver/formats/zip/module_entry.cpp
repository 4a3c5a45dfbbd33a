// The zip module's one export: the table of what it offers. No exception
// leaves through it.
#include "archiver/formats/zip/zip_module.h"
#include "archiver/formats/zip/zip_encrypted_entries.h"

namespace {

Result OpenEncrypted(const std::string& path,
                     const std::optional<std::string>& password,
                     const ZipDirectory* directory,
                     std::unique_ptr<EncryptedEntries>* entries,
                     std::string* error) {
  try {
    return OpenEncryptedEntries(path, password, directory, entries, error);
  } catch (...) {
    *error = "out of memory";
    return Result::kInternal;
  }
}

constexpr ZipModule kModule = {kZipModuleVersion, OpenEncrypted};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ZipModule*
QhZipModule() {
  return &kModule;
}
