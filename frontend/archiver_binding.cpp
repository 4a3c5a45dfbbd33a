/*
 * Loads the archiver library at run time and passes one command to it. LoadArchiver comes first,
 * and ArchiverRunnable must be true before RunArchiver, which calls through the pointer unchecked.
 * CommandFits must hold before BuildCommand, which checks no length itself.
 */
#include "frontend/archiver_binding.h"

#include "platform/platform.h"

using SevenZipGetVersionProc = unsigned(PLATFORM_CALL*)();
using SevenZipProc = std::int32_t(PLATFORM_CALL*)(void* window,
                                                  const char* commandLine,
                                                  char* output,
                                                  std::uint32_t outputSize);

void* ArchiverModule;
static SevenZipGetVersionProc SevenZipGetVersion;
static SevenZipProc SevenZip;

// The text is appended behind this prefix, which is never restored, so a command is built once per
// process.
char CommandBuffer[kCommandBufferSize] = "-bd ";
char ReportBuffer[kReportBufferSize + 1];

static constexpr int kScanLimit = 32768;

void LoadArchiver() {
  ArchiverModule = LoadLibraryA("7-ZIP32.DLL");
  if (ArchiverModule == nullptr)
    return;
  SevenZipGetVersion = reinterpret_cast<SevenZipGetVersionProc>(
      GetProcAddress(ArchiverModule, "SevenZipGetVersion"));
  SevenZip = reinterpret_cast<SevenZipProc>(
      GetProcAddress(ArchiverModule, "SevenZip"));
}

bool ArchiverRunnable() {
  return ArchiverModule != nullptr && SevenZip != nullptr;
}

std::uint16_t GetArchiverVersion() {
  if (SevenZipGetVersion == nullptr)
    return 0;
  return static_cast<std::uint16_t>(SevenZipGetVersion() & 0xFFFF);
}

// The length of text, counting at most limit bytes.
static int BoundedLength(const char* text, int limit) {
  int length = 0;
  while (length < limit && text[length] != '\0')
    ++length;
  return length;
}

bool CommandFits(const char* argText) {
  // Counting to 520 is enough to see that 519 is exceeded. Prefix, text and NUL fill the buffer
  // exactly: 4 + 519 + 1 = 524.
  return BoundedLength(argText, kMaxArgTextLength + 1) <= kMaxArgTextLength;
}

void AppendText(char* destination, const char* source) {
  char* end = destination + BoundedLength(destination, kScanLimit);
  // One byte less than the limit, so that text and NUL together take at most 32,768 bytes.
  int length = BoundedLength(source, kScanLimit - 1);
  for (int i = 0; i < length; ++i)
    end[i] = source[i];
  end[length] = '\0';
}

void BuildCommand(const char* argText) {
  AppendText(CommandBuffer, argText);
}

std::int32_t RunArchiver() {
  return SevenZip(nullptr, CommandBuffer, ReportBuffer, kReportBufferSize);
}

// The pointers are not cleared, so ArchiverRunnable stays true although no call may follow.
void ReleaseArchiver() {
  FreeLibrary(ArchiverModule);
}
