/*
 * Replaces the kernel calls for unit tests, with written bytes kept in memory and library loading
 * that fails each time.
 */
#include "tests/support/fake_platform.h"

#include "platform/platform.h"

namespace fake_platform {
std::vector<std::string> writes;
char* command_line;
}  // namespace fake_platform

extern "C" {

char* GetCommandLineA() {
  return fake_platform::command_line;
}

void* LoadLibraryA(const char*) {
  return nullptr;
}

void* GetProcAddress(void*, const char*) {
  return nullptr;
}

int FreeLibrary(void*) {
  return 1;
}

int WriteFile(void* file, const void* buffer, std::uint32_t count,
              std::uint32_t* written, void*) {
  if (file != reinterpret_cast<void*>(STD_OUTPUT_HANDLE))
    return 0;
  // Built from pointer and count, since the buffer has no terminator and may hold NUL bytes.
  fake_platform::writes.emplace_back(static_cast<const char*>(buffer), count);
  *written = count;
  return 1;
}
}
