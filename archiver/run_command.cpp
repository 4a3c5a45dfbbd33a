/*
 * Turns one command line into a result in three steps, each feeding the next: split into tokens,
 * parse into options, build the selection from them. The first step to fail ends the run as a
 * usage error; otherwise the command letter picks the function that does the work.
 */
#include "archiver/run_command.h"

#include <string>
#include <vector>

#include "archiver/commands/commands.h"
#include "archiver/language/command_line.h"
#include "archiver/language/options.h"
#include "archiver/language/selection.h"

namespace {

Result UsageError(const std::string& error, Report& report) {
  // Printable keeps control bytes in the error text from ending the report line early.
  report.Summary("Error: " + Printable(error));
  return Result::kUsage;
}

// The questions of one run: the password is asked once at most.
Result Dispatch(const Options& options, const Selection& selection,
                Report& report) {
  Questions questions;
  switch (options.command) {
    case 'l':
      return RunList(options, selection, questions, report);
    case 't':
      return RunTest(options, selection, questions, report);
    case 'e':
    case 'x':
      return RunExtract(options, selection, questions, report);
    // Every letter not listed above goes to the writing command.
    default:
      return RunWrite(options, selection, questions, report);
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
