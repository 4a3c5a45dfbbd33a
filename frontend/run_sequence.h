// The program's entry point and the whole of its control flow.
#pragma once

#include <cstdint>

// The exit status of a command whose argument text does not fit the
// library's command buffer; the library is not called.
inline constexpr std::int32_t kCommandTooLong = -2;
// The exit status of a command given when the library is missing.
inline constexpr std::int32_t kArchiverMissing = -1;

// Points into the raw command line at the first byte of the argument text.
extern const char* ArgText;
extern std::int32_t ResultCode;

// The process entry point; returns the exit status.
extern "C" std::int32_t ProgramEntry();
// The argument text: commandLine without the program name and the blanks
// behind it.
const char* SkipProgramName(const char* commandLine);
void PrintBanner();
// Runs ArgText through the library and prints the result line and report.
void RunCommand();
void PrintResult(std::int32_t result);
