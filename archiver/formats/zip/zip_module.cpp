/*
 * Hands the module loader this module's file, entry point and version, with the text on what is
 * lost without it.
 */
#include "archiver/formats/zip/zip_module.h"

#include "archiver/formats/module_loader.h"

const ZipModule* LoadZipModule(std::string* error) {
  return ModuleTable<ZipModule>(kZipModuleFile, kZipModuleEntry,
                                kZipModuleVersion,
                                "encrypted zip entries cannot be read "
                                "without it",
                                error);
}
