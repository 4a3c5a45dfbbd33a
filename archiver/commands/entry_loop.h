// What the reading commands share: opening the archive with its report
// line, and the loop over the entries that the selection takes.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "archiver/commands/questions.h"
#include "archiver/formats/archive_reader.h"
#include "archiver/language/options.h"
#include "archiver/language/selection.h"
#include "archiver/report.h"
#include "archiver/result_codes.h"

// Opens options.archive; on failure reports why and returns the result.
// verify: check the archive as a whole before any of it is trusted. An
// archive that needs a password where no -p was given is opened again
// with the one that questions get typed, if any.
Result OpenArchive(const Options& options, bool verify, Questions& questions,
                   std::unique_ptr<ArchiveReader>* reader, Report& report);

// For t, e and x: opens options.archive, verified, and reads the number of
// threads to decode on from -mmt.
Result OpenToDecode(const Options& options, Questions& questions,
                    std::unique_ptr<ArchiveReader>* reader, unsigned* threads,
                    Report& report);

// Which of the names given matched an entry (see Selection::MarkMatches);
// complete once every entry of the archive was seen.
struct NameMatches {
  std::vector<bool> matched;
  bool complete = false;
};

// Calls visit for each selected entry, in archive order, and notes in
// matches the names that match each entry. Damage that the reader went past
// (see ArchiveReader::PassedDamage) goes to damaged whatever the selection,
// where it lies first ("damaged data before NAME: ..."), and makes the
// result kDamaged. Stops at an entry that cannot be read, or when visit
// returns stop; returns the worst result seen.
using EntryVisitor = std::function<Result(const Entry& entry, bool* stop)>;
using DamageVisitor = std::function<void(const std::string& text)>;
Result ForEachSelected(ArchiveReader& reader, const Selection& selection,
                       Report& report, const EntryVisitor& visit,
                       const DamageVisitor& damaged, NameMatches* matches);

// "Warning: no entry matches NAME", a closing line, for each name given
// that matched no entry of a complete loop: kSkipped if any, as unzip and
// bsdtar warn too.
Result WarnUnmatched(const Selection& selection, const NameMatches& matches,
                     Report& report);

// "Error: " and the text, as a closing line.
void ReportError(Report& report, const std::string& text);

// A time as the reports and questions show it, in local time
// ("2026-12-20 10:00:00"), or "out of range" past the year 9999.
std::string LocalTime(std::time_t time);

// A count with its noun in agreement ("1 file", "2 files"), for the
// summary lines of l, t and x alike.
std::string Counted(long count, const std::string& one,
                    const std::string& many);
