#include "archiver/commands/entry_loop.h"


void ReportError(Report& report, const std::string& text) {
  report.Summary("Error: " + Printable(text));
}

Result OpenArchive(const Options& options, bool verify,
                   std::unique_ptr<ArchiveReader>* reader, Report& report) {
  std::string error;
  Result result = OpenArchiveReader({options.archive, options.password, verify},
                                    reader, &error);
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
