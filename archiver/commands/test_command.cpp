#include <string>

#include "archiver/commands/commands.h"
#include "archiver/commands/entry_jobs.h"
#include "archiver/commands/entry_loop.h"
#include "archiver/commands/hard_links.h"

namespace {

// Each file's data is read in full and checked, on every core where the
// format allows it; the lines come in archive order.
void TestEntry(EntryJobs& jobs, const Entry& entry, long* failed) {
  std::string shown = Printable(entry.path);
  if (entry.type != EntryType::kFile && !HoldsGroupData(entry) &&
      !entry.check_data) {
    jobs.Line("OK      " + shown);
    return;
  }
  jobs.Decode(
      entry, [](std::int64_t, const void*, std::size_t) { return true; },
      nullptr,
      [&jobs, shown, failed](Result result, const std::string& error) {
        if (result == Result::kSuccess) {
          jobs.Line("OK      " + shown);
        } else {
          ++*failed;
          jobs.Line("FAILED  " + shown + ": " + Printable(error));
        }
        return result;
      });
}

}  // namespace

Result RunTest(const Options& options, const Selection& selection,
               Questions& questions, Report& report) {
  std::unique_ptr<ArchiveReader> reader;
  unsigned threads = 0;
  Result opened = OpenToDecode(options, questions, &reader, &threads, report);
  if (opened != Result::kSuccess)
    return opened;
  report.Line("Testing archive: " + Printable(options.archive));
  long tested = 0, failed = 0;
  NameMatches matches;
  EntryJobs jobs(*reader, report, threads);
  Result result = ForEachSelected(
      *reader, selection, report,
      [&](const Entry& entry, bool*) {
        ++tested;
        TestEntry(jobs, entry, &failed);
        return Result::kSuccess;
      },
      [&](const std::string& damage) {
        ++tested;
        ++failed;
        jobs.Line("FAILED  " + Printable(damage));
      },
      &matches);
  result = Worse(result, jobs.Drain());
  if (result == Result::kSuccess)
    report.Summary("Everything is OK: " +
                   Counted(tested, "entry", "entries") + " tested");
  else
    report.Summary(std::to_string(failed) + " of " +
                   Counted(tested, "entry", "entries") + " failed");
  return Worse(result, WarnUnmatched(selection, matches, report));
}
