/*
 * Opens an archive with its checks and walks its selected entries, reporting errors on the way.
 * OpenArchive comes first, as ForEachSelected reads on from the reader it opened. Both return a
 * Result, so that a caller can pass it on as the command's outcome.
 */
#include "archiver/entry_loop.h"

#include "archiver/stream_check.h"
#include "archiver/zip_directory.h"

void ReportError(Report& report, const std::string& text) {
  report.Summary("Error: " + Printable(text));
}

Result OpenArchive(const Options& options, ArchiveReader& reader,
                   Report& report, bool check_stream) {
  std::string error;
  Result result = reader.Open(options.archive, options.password, &error);
  if (result == Result::kSuccess && check_stream)
    result = CheckStream(options.archive, reader.OuterFilter(), &error);
  // Runs only after the steps before it succeeded, so error still holds the first failure.
  if (result == Result::kSuccess && reader.IsZip() &&
      ReadZipDirectory(options.archive).overlapping) {
    error = "entries of " + options.archive +
            " share their data: the archive is damaged or hostile";
    result = Result::kDamaged;
  }
  if (result != Result::kSuccess)
    ReportError(report, error);
  return result;
}

Result ForEachSelected(ArchiveReader& reader, const Selection& selection,
                       Report& report, const EntryVisitor& visit) {
  Result worst = Result::kSuccess;
  for (;;) {
    Entry entry;
    bool end = false;
    std::string error;
    Result read = reader.Next(&entry, &end, &error);
    if (read != Result::kSuccess) {
      ReportError(report, error);
      // A failed read ends the walk, while a visitor's failure is only remembered in worst and the
      // next entry follows, unless the visitor sets stop.
      return Worse(worst, read);
    }
    if (end)
      return worst;
    if (!selection.Selects(entry.path))
      continue;
    bool stop = false;
    worst = Worse(worst, visit(entry, &stop));
    if (stop)
      return worst;
  }
}
