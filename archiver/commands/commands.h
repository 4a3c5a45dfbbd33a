// The commands, each a loop over the selected entries of an archive that
// hands its lines to the report.
#pragma once

#include "archiver/language/options.h"
#include "archiver/language/selection.h"
#include "archiver/report.h"
#include "archiver/result_codes.h"

Result RunList(const Options& options, const Selection& selection,
               Report& report);
Result RunTest(const Options& options, const Selection& selection,
               Report& report);
// e and x.
Result RunExtract(const Options& options, const Selection& selection,
                  Report& report);
// a, d and u.
Result RunWrite(const Options& options, const Selection& selection,
                Report& report);
