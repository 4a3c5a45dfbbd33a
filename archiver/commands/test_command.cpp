#include <string>

#include "archiver/commands/commands.h"
#include "archiver/commands/entry_jobs.h"
#include "archiver/commands/entry_loop.h"
#include "archiver/commands/hard_links.h"
#include "archiver/commands/name_queue.h"

namespace {

// What the finishes of t share: they run in archive order, so each takes
// its entry's name from the front of the queue.
struct Testing {
  EntryJobs* jobs;
  Report* report;
  NameQueue names;
  long failed = 0;
};

// "OK" and the name; only counted where the report leaves it out (most of
// the lines of many entries).
void ReportOk(Report& report, std::string_view name) {
  if (report.TakesOrdinary())
    report.Line("OK      " + Printable(name));
  else
    report.LeaveOut();
}

// Each file's data is read in full and checked, on every core where the
// format allows it; the lines come in archive order. A finish writes its
// lines straight into the report: finishes run in order, behind what was
// queued before them.
void TestEntry(Testing& testing, const Entry& entry) {
  if (entry.type != EntryType::kFile && !HoldsGroupData(entry) &&
      !entry.check_data) {
    testing.jobs->Line("OK      " + Printable(entry.path));
    return;
  }
  testing.names.Push(entry.path);
  testing.jobs->Decode(
      entry, [](std::int64_t, const void*, std::size_t) { return true; },
      nullptr,
      [&testing](Result result, const std::string& error) {
        std::string_view name = testing.names.Pop();
        if (result == Result::kSuccess) {
          ReportOk(*testing.report, name);
        } else {
          ++testing.failed;
          testing.report->Line("FAILED  " + Printable(name) + ": " +
                               Printable(error));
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
  long tested = 0;
  NameMatches matches;
  EntryJobs jobs(*reader, report, threads);
  Testing testing{&jobs, &report, {}};
  Result result = ForEachSelected(
      *reader, selection, report,
      [&](const Entry& entry, bool*) {
        ++tested;
        TestEntry(testing, entry);
        return Result::kSuccess;
      },
      [&](const std::string& damage) {
        ++tested;
        ++testing.failed;
        jobs.Line("FAILED  " + Printable(damage));
      },
      &matches);
  result = Worse(result, jobs.Drain());
  if (result == Result::kSuccess)
    report.Summary("Everything is OK: " +
                   Counted(tested, "entry", "entries") + " tested");
  else
    report.Summary(std::to_string(testing.failed) + " of " +
                   Counted(tested, "entry", "entries") + " failed");
  return Worse(result, WarnUnmatched(selection, matches, report));
}
