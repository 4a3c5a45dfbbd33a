/*
 * Opens a module with dlopen, calls its entry point and hands the returned table on only if its
 * leading int equals the expected version; otherwise the caller gets nullptr and a message.
 */
#include "archiver/formats/module_loader.h"

#include <dlfcn.h>

namespace {

using EntryPoint = const void* (*)();

// The folder of the object this code is linked into: the library itself,
// or a test program that links the core.
std::string OwnFolder() {
  Dl_info info;
  // The address of LoadModule tells dladdr which loaded object to look up.
  if (dladdr(reinterpret_cast<void*>(&LoadModule), &info) == 0 ||
      info.dli_fname == nullptr)
    return "";
  std::string path = info.dli_fname;
  std::size_t slash = path.rfind('/');
  // The slash is kept so that a file name can be appended: "/opt/lib/a.so" gives "/opt/lib/".
  // Without a slash the result is empty.
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

const void* LoadModule(const char* file, const char* entry, int version,
                       const std::string& without, std::string* error) {
  std::string beside = OwnFolder() + file;
  void* handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
    handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    *error = "the module " + beside + " cannot be loaded (" +
             (why ? why : "unknown error") + "): " + without;
    return nullptr;
  }
  auto entry_point = reinterpret_cast<EntryPoint>(dlsym(handle, entry));
  const void* table = entry_point != nullptr ? entry_point() : nullptr;
  if (table == nullptr || *static_cast<const int*>(table) != version) {
    *error = "the module " + beside + " is of another build";
    return nullptr;
  }
  // The handle is not closed, because the module must stay loaded while its table is in use.
  return table;
}
