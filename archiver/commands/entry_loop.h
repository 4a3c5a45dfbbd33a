// What the reading commands share: opening the archive with its report
// line, and the loop over the entries that the selection takes.
#pragma once

#include <functional>
#include <memory>

#include "archiver/formats/archive_reader.h"
#include "archiver/language/options.h"
#include "archiver/language/selection.h"
#include "archiver/report.h"
#include "archiver/result_codes.h"

// Opens options.archive; on failure reports why and returns the result.
// verify: check the archive as a whole before any of it is trusted.
Result OpenArchive(const Options& options, bool verify,
                   std::unique_ptr<ArchiveReader>* reader, Report& report);

// Calls visit for each selected entry, in archive order. Stops at an entry
// that cannot be read, or when visit returns stop; returns the worst
// result seen.
using EntryVisitor = std::function<Result(const Entry& entry, bool* stop)>;
Result ForEachSelected(ArchiveReader& reader, const Selection& selection,
                       Report& report, const EntryVisitor& visit);

// "Error: " and the text, as a closing line.
void ReportError(Report& report, const std::string& text);
