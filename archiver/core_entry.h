// The library's core, lib7-zip32-core.so beside the library: everything
// but the two exports, which load it on the first command (see api.cpp).
// It exports one C entry point, the command.
#pragma once

#include <cstdint>

// Runs one command line and writes its report into output (the caller's
// buffer of size bytes); the result. No exception leaves it.
using CoreCommand = std::int32_t (*)(const char* command_line, char* output,
                                     std::uint32_t size);

constexpr const char* kCoreEntry = "QhCoreCommand";
constexpr const char* kCoreFile = "lib7-zip32-core.so";
