// The library's two exports, and nothing else: the version, and the
// command, which runs in the library's core, a module beside it
// (lib7-zip32-core.so, see core_entry.h) loaded on the first command. So
// a caller that asks for the version alone, as the usage text does, loads
// no more than this file: no C++ runtime, no compression library. Built
// without exceptions and without the C++ runtime library.
#include <dlfcn.h>
#include <pthread.h>
#include <string.h>

#include <cstdint>

#include "archiver/core_entry.h"

namespace {

constexpr unsigned kVersion = 313;
// Result::kInternal, for a core that cannot be loaded.
constexpr std::int32_t kInternal = 0x0F;

CoreCommand core_command = nullptr;
char load_error[512];

// Appends text to the fixed buffer of the load error, cut to fit.
void Note(const char* text) {
  size_t used = strlen(load_error);
  size_t room = sizeof load_error - 1 - used;
  size_t length = strlen(text);
  memcpy(load_error + used, text, length < room ? length : room);
  load_error[used + (length < room ? length : room)] = '\0';
}

// Beside this library, then by the ordinary search.
void LoadCore() {
  char path[4096] = "";
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&LoadCore), &info) != 0 &&
      info.dli_fname != nullptr && strlen(info.dli_fname) < sizeof path) {
    strcpy(path, info.dli_fname);
    char* slash = strrchr(path, '/');
    if (slash != nullptr && strlen(kCoreFile) < sizeof path - (slash + 1 - path))
      strcpy(slash + 1, kCoreFile);
    else
      path[0] = '\0';
  }
  void* handle = path[0] != '\0' ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (handle == nullptr)
    handle = dlopen(kCoreFile, RTLD_NOW | RTLD_LOCAL);
  if (handle != nullptr)
    core_command = reinterpret_cast<CoreCommand>(dlsym(handle, kCoreEntry));
  if (core_command != nullptr)
    return;
  const char* why = dlerror();
  Note("Error: the library's core ");
  Note(kCoreFile);
  Note(" cannot be loaded (");
  Note(why != nullptr ? why : "it lacks its entry point");
  Note(")\r\n");
}

void WriteLoadError(char* output, std::uint32_t size) {
  if (output == nullptr || size == 0)
    return;
  size_t length = strlen(load_error) < size ? strlen(load_error) : size - 1;
  memcpy(output, load_error, length);
  output[length] = '\0';
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) unsigned SevenZipGetVersion(void) {
  return kVersion;
}

__attribute__((visibility("default"))) std::int32_t SevenZip(
    void* /*window*/, const char* commandLine, char* output,
    std::uint32_t outputSize) {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, LoadCore);
  if (core_command == nullptr) {
    WriteLoadError(output, outputSize);
    return kInternal;
  }
  return core_command(commandLine, output, outputSize);
}
}
