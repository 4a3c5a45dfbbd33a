/*
 * Answers the test command with a closing error line and kUnsupported.
 */
#include "archiver/commands.h"

Result RunTest(const Options&, const Selection&, Report& report) {
  report.Summary("Error: testing is not built yet");
  return Result::kUnsupported;
}
