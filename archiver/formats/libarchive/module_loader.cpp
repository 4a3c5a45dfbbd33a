#include <dlfcn.h>

#include "archiver/formats/libarchive/libarchive_module.h"

namespace {

using EntryPoint = const LibarchiveModule* (*)();

// The folder of the object this code is linked into: the library itself,
// or a test program that links the core.
std::string OwnFolder() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&LoadLibarchiveModule), &info) == 0 ||
      info.dli_fname == nullptr)
    return "";
  std::string path = info.dli_fname;
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

struct Loaded {
  const LibarchiveModule* module = nullptr;
  std::string error;
};

// Beside the library first; then the ordinary search, for programs that
// link the core and name the build folder in their run path.
Loaded Load() {
  Loaded loaded;
  std::string beside = OwnFolder() + kLibarchiveModuleFile;
  void* handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
    handle = dlopen(kLibarchiveModuleFile, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    loaded.error = std::string("the module ") + beside +
                   " cannot be loaded (" + (why ? why : "unknown error") +
                   "): tar, cpio, iso, compressed files and 7z archives "
                   "cannot be read or written without it";
    return loaded;
  }
  auto entry = reinterpret_cast<EntryPoint>(
      dlsym(handle, kLibarchiveModuleEntry));
  loaded.module = entry != nullptr ? entry() : nullptr;
  if (loaded.module == nullptr ||
      loaded.module->version != kLibarchiveModuleVersion) {
    loaded.module = nullptr;
    loaded.error = "the module " + beside + " is of another build";
  }
  return loaded;
}

}  // namespace

const LibarchiveModule* LoadLibarchiveModule(std::string* error) {
  // A static's guarded start rather than std::call_once, whose
  // thread-local state would make the library need the dynamic loader.
  static const Loaded loaded = Load();
  if (loaded.module == nullptr)
    *error = loaded.error;
  return loaded.module;
}
