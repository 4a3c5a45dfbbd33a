// The few kernel services the portable core calls, in the form the core
// expects of a Windows kernel. Each operating system has one file in this
// folder that provides them; the build picks it.
//
// PLATFORM_CALL is the calling convention of these services and of the
// archiver library's entry points. The build defines it: __stdcall for
// 32-bit Windows, empty elsewhere.
#pragma once

#include <cstdint>

// The designator of the standard-output handle, passed to WriteFile in
// place of a handle.
inline constexpr std::intptr_t STD_OUTPUT_HANDLE = -11;

extern "C" {

// The raw command line of the process, program name included, as one
// NUL-terminated byte string.
char* PLATFORM_CALL GetCommandLineA();

// Loads a library by its file name; null when it cannot be loaded.
void* PLATFORM_CALL LoadLibraryA(const char* fileName);

// The address of an exported entry point; null when there is none.
void* PLATFORM_CALL GetProcAddress(void* module, const char* procName);

int PLATFORM_CALL FreeLibrary(void* module);

// Writes count bytes to a file handle or the standard-output designator;
// nonzero on success, the number of bytes written in *written.
int PLATFORM_CALL WriteFile(void* file, const void* buffer, std::uint32_t count,
                            std::uint32_t* written, void* overlapped);
}
