#include <string>

#include "archiver/commands/commands.h"
#include "archiver/commands/entry_loop.h"

namespace {

Result TestEntry(ArchiveReader& reader, const Entry& entry, Report& report,
                 long* failed) {
  std::string error;
  Result result = entry.type == EntryType::kFile
                      ? reader.ReadData([](std::int64_t, const void*,
                                           std::size_t) { return true; },
                                        &error)
                      : Result::kSuccess;
  if (result == Result::kSuccess) {
    report.Line("OK      " + Printable(entry.path));
  } else {
    ++*failed;
    report.Line("FAILED  " + Printable(entry.path) + ": " + Printable(error));
  }
  return result;
}

}  // namespace

Result RunTest(const Options& options, const Selection& selection,
               Report& report) {
  std::unique_ptr<ArchiveReader> reader;
  Result opened = OpenArchive(options, true, &reader, report);
  if (opened != Result::kSuccess)
    return opened;
  report.Line("Testing archive: " + Printable(options.archive));
  long tested = 0, failed = 0;
  NameMatches matches;
  Result result = ForEachSelected(
      *reader, selection, report,
      [&](const Entry& entry, bool*) {
        ++tested;
        return TestEntry(*reader, entry, report, &failed);
      },
      &matches);
  if (result == Result::kSuccess)
    report.Summary("Everything is OK: " +
                   Counted(tested, "entry", "entries") + " tested");
  else
    report.Summary(std::to_string(failed) + " of " +
                   Counted(tested, "entry", "entries") + " failed");
  return Worse(result, WarnUnmatched(selection, matches, report));
}
