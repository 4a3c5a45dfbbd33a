// Modules of the library: the parts that need a large library of their
// own (libarchive, libzip, libcrypto), built as shared objects beside the
// library and loaded on first use, so that loading the library loads none
// of them. Each module exports one C entry point that returns its table,
// whose first member is the version of the table it was built with.
#pragma once

#include <string>

// The table of file, found beside the library first, then by the ordinary
// search (for programs that link the core and name the build folder in
// their run path). nullptr with error when it cannot be loaded, lacks the
// entry point or is of another build; without says what cannot be done
// then.
const void* LoadModule(const char* file, const char* entry, int version,
                       const std::string& without, std::string* error);

// The table of the module, loaded on the first call, once per process.
template <typename Table>
const Table* ModuleTable(const char* file, const char* entry, int version,
                         const std::string& without, std::string* error) {
  struct Loaded {
    const void* table = nullptr;
    std::string error;
  };
  // A static's guarded start rather than std::call_once, whose
  // thread-local state would make the library need the dynamic loader.
  static const Loaded loaded = [&] {
    Loaded result;
    result.table = LoadModule(file, entry, version, without, &result.error);
    return result;
  }();
  if (loaded.table == nullptr)
    *error = loaded.error;
  return static_cast<const Table*>(loaded.table);
}
