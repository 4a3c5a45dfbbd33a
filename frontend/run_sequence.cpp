/*
 * Runs the program from start to exit status: it loads the library, prints the banner, finds the
 * argument text and then shows the usage, refuses, or runs the command. The banner comes out on
 * every path, and a refusal shows only in the exit status.
 */
#include "frontend/run_sequence.h"

#include "console/output_writer.h"
#include "frontend/archiver_binding.h"
#include "frontend/usage_text.h"
#include "platform/platform.h"

const char* ArgText;
std::int32_t ResultCode;

static bool IsBlank(char byte) {
  return byte == ' ' || byte == '\t';
}

const char* SkipProgramName(const char* commandLine) {
  const char* p = commandLine;
  if (*p == '\0')
    return p;
  // A quoted name may hold blanks, and bytes stuck to the closing quote still belong to it: "a b"c
  // l x gives l x.
  if (*p++ == '"') {
    while (*p != '\0' && *p != '"')
      ++p;
    if (*p == '\0')
      return p;
    ++p;
  }
  while (*p != '\0' && !IsBlank(*p))
    ++p;
  while (IsBlank(*p))
    ++p;
  return p;
}

void PrintBanner() {
  PutText("QH.EXE 0.02 [7-ZIP32.DLL ");
  if (ArchiverModule != nullptr)
    PutDecimal5(GetArchiverVersion());
  else
    PutText("Not Exist");
  PutText("]");
  PutNewLine();
}

void PrintResult(std::int32_t result) {
  PutText("[Result 0x");
  PutHex8(static_cast<std::uint32_t>(result));
  PutText("]");
  PutNewLine();
}

void RunCommand() {
  BuildCommand(ArgText);
  ResultCode = RunArchiver();
  PrintResult(ResultCode);
  // Ends the text in the guard byte, so that PutText stops there even if the library filled all
  // 32,768 bytes without a NUL.
  ReportBuffer[kReportBufferSize] = '\0';
  PutText(ReportBuffer);
  ReleaseArchiver();
}

extern "C" std::int32_t ProgramEntry() {
  LoadArchiver();
  PrintBanner();
  ArgText = SkipProgramName(GetCommandLineA());
  std::int32_t status;
  if (*ArgText == '\0') {
    PutText(UsageText);
    status = 0;
  } else if (!ArchiverRunnable()) {
    status = kArchiverMissing;
  } else if (!CommandFits(ArgText)) {
    status = kCommandTooLong;
  } else {
    RunCommand();
    status = ResultCode;
  }
  // A report or usage text that does not end in a control byte is still partly in the buffer here.
  FlushOut();
  return status;
}
