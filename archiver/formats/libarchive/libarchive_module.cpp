/*
 * Gets the libarchive function table from the shared module loader, passing the file, entry point,
 * expected version and formats lost without it.
 */
#include "archiver/formats/libarchive/libarchive_module.h"

#include "archiver/formats/module_loader.h"

const LibarchiveModule* LoadLibarchiveModule(std::string* error) {
  return ModuleTable<LibarchiveModule>(
      kLibarchiveModuleFile, kLibarchiveModuleEntry, kLibarchiveModuleVersion,
      "tar, cpio, iso, compressed files and 7z archives cannot be read or "
      "written without it",
      error);
}
