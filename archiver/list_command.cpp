#include "archiver/commands.h"

Result RunList(const Options&, const Selection&, Report& report) {
  report.Summary("Error: listing is not built yet");
  return Result::kUnsupported;
}
