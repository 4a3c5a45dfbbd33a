#include "archiver/formats/zip/zip_module.h"

#include "archiver/formats/module_loader.h"

const ZipModule* LoadZipModule(std::string* error) {
  return ModuleTable<ZipModule>(kZipModuleFile, kZipModuleEntry,
                                kZipModuleVersion,
                                "zip archives cannot be read or written "
                                "without it",
                                error);
}
