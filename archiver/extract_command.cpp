/*
 * Answers the extract command with an error message and kUnsupported.
 */
#include "archiver/commands.h"

Result RunExtract(const Options&, const Selection&, Report& report) {
  report.Summary("Error: extraction is not built yet");
  return Result::kUnsupported;
}
