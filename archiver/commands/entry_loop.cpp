/*
 * Opens an archive for the commands and walks its entries, turning failures into report lines and
 * a Result. Both open functions go through Open, which may ask for a password. The reader it fills
 * then goes to ForEachSelected, which hands entries to the caller's visitor and records name
 * matches. WarnUnmatched has to come after that loop, since it relies on those matches and on
 * their complete flag.
 */
#include "archiver/commands/entry_loop.h"

#include "archiver/formats/archive_file.h"
#include "archiver/formats/write_method.h"

void ReportError(Report& report, const std::string& text) {
  report.Summary("Error: " + Printable(text));
}

std::string Counted(long count, const std::string& one,
                    const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string LocalTime(std::time_t time) {
  std::tm local{};
  char text[32];
  // The pattern fills exactly 19 characters with a four-digit year; year 10000 would give 20 and
  // is turned down.
  if (localtime_r(&time, &local) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) != 19)
    return "out of range";
  return text;
}

namespace {

OpenRequest RequestFor(const Options& options, bool verify) {
  OpenRequest request;
  request.path = options.archive;
  request.password = options.password;
  request.verify = verify;
  return request;
}

// An archive that needs a password where no -p was given is opened again
// with the one typed, if any.
Result Open(OpenRequest request, Questions& questions,
            std::unique_ptr<ArchiveReader>* reader, Report& report) {
  std::string error;
  Result result = OpenArchiveReader(request, reader, &error);
  // Asked once at most: a wrong typed password fails the second open, whose error replaces the
  // first. With none typed, the first result and error stand.
  if (result == Result::kPassword && !request.password &&
      (request.password = questions.Password(request.path)))
    result = OpenArchiveReader(request, reader, &error);
  if (result != Result::kSuccess)
    ReportError(report, error);
  return result;
}

}  // namespace

Result OpenArchive(const Options& options, bool verify, Questions& questions,
                   std::unique_ptr<ArchiveReader>* reader, Report& report) {
  return Open(RequestFor(options, verify), questions, reader, report);
}

// A bad -mmt is told only of an archive that opens.
Result OpenToDecode(const Options& options, Questions& questions,
                    std::unique_ptr<ArchiveReader>* reader, unsigned* threads,
                    Report& report) {
  std::string error;
  // The result is kept, not returned yet, so that a failure to open takes precedence over it.
  Result mapped = MapDecodeThreads(options.methods, threads, &error);
  OpenRequest request = RequestFor(options, true);
  request.threads = *threads;
  Result result = Open(request, questions, reader, report);
  if (result != Result::kSuccess)
    return result;
  if (!error.empty())
    ReportError(report, error);
  return mapped;
}

Result WarnUnmatched(const Selection& selection, const NameMatches& matches,
                     Report& report) {
  // After a loop cut short, a name without a match may still have one among the entries not
  // reached.
  if (!matches.complete)
    return Result::kSuccess;
  std::vector<std::string> names = selection.Unmatched(matches.matched);
  for (const std::string& name : names)
    report.Summary("Warning: no entry matches " + Printable(name));
  return names.empty() ? Result::kSuccess : Result::kSkipped;
}

Result ForEachSelected(ArchiveReader& reader, const Selection& selection,
                       Report& report, const EntryVisitor& visit,
                       const DamageVisitor& damaged, NameMatches* matches) {
  Result worst = Result::kSuccess;
  Entry entry;  // one for all, so that its name's storage serves each
  for (std::size_t index = 0;; ++index) {
    bool end = false;
    std::string error;
    Result read = reader.Next(&entry, &end, &error);
    if (read != Result::kSuccess) {
      ReportError(report, error);
      return Worse(worst, read);
    }
    // Comes before the test of end, or damage behind the last entry would go unreported.
    if (std::string damage = reader.PassedDamage(); !damage.empty()) {
      damaged("damaged data " +
              (end ? std::string("at the end") : "before " + entry.path) +
              ": " + damage);
      worst = Worse(worst, Result::kDamaged);
    }
    if (end) {
      matches->complete = true;
      return worst;
    }
    // Counts skipped entries too, so the index is the position in the archive, from 0.
    entry.index = index;
    // Marked ahead of Selects, so a name counts as matched even if the entry is then passed over.
    selection.MarkMatches(entry.path, &matches->matched);
    if (!selection.Selects(entry.path))
      continue;
    bool stop = false;
    worst = Worse(worst, visit(entry, &stop));
    // Leaves complete false, even if this was the last entry.
    if (stop)
      return worst;
  }
}
