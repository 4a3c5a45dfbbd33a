#include "archiver/run_command.h"

#include <string>
#include <vector>

#include "archiver/commands/commands.h"
#include "archiver/language/command_line.h"
#include "archiver/language/options.h"
#include "archiver/language/selection.h"

namespace {

Result UsageError(const std::string& error, Report& report) {
  report.Summary("Error: " + Printable(error));
  return Result::kUsage;
}

Result Dispatch(const Options& options, const Selection& selection,
                Report& report) {
  switch (options.command) {
    case 'l':
      return RunList(options, selection, report);
    case 't':
      return RunTest(options, selection, report);
    case 'e':
    case 'x':
      return RunExtract(options, selection, report);
    default:
      return RunWrite(options, selection, report);
  }
}

}  // namespace

Result RunCommandLine(std::string_view line, Report& report) {
  std::vector<std::string> tokens;
  std::string error;
  Options options;
  Selection selection;
  if (!SplitCommandLine(line, &tokens, &error) ||
      !ParseOptions(tokens, &options, &error) ||
      !selection.Build(options, &error))
    return UsageError(error, report);
  return Dispatch(options, selection, report);
}
