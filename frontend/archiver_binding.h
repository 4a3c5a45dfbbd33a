// The only code that touches the archiver library: loading it, its two
// entry points, the command buffer and the report buffer.
#pragma once

#include <cstdint>

inline constexpr int kCommandBufferSize = 524;
inline constexpr int kReportBufferSize = 32768;
// CommandPrefix, then at most this many bytes of argument text, then a NUL.
inline constexpr int kMaxArgTextLength = 519;

// Null when the library failed to load.
extern void* ArchiverModule;
extern char CommandBuffer[kCommandBufferSize];
// The report, followed by one guard byte that is not announced to the
// library.
extern char ReportBuffer[kReportBufferSize + 1];

void LoadArchiver();
// True when the library loaded and exports the command entry point.
bool ArchiverRunnable();
// The version's low 16 bits; 0 when the library has no version entry point.
std::uint16_t GetArchiverVersion();
// True when the argument text fits CommandBuffer behind CommandPrefix.
bool CommandFits(const char* argText);
void BuildCommand(const char* argText);
// Appends source to the NUL-terminated destination, scanning each for at
// most 32,768 bytes.
void AppendText(char* destination, const char* source);
std::int32_t RunArchiver();
void ReleaseArchiver();
