// The commands, each a loop over the selected entries of an archive that
// hands its lines to the report. What they ask, they ask through the
// run's questions.
#pragma once

#include "archiver/commands/questions.h"
#include "archiver/language/options.h"
#include "archiver/language/selection.h"
#include "archiver/report.h"
#include "archiver/result_codes.h"

Result RunList(const Options& options, const Selection& selection,
               Questions& questions, Report& report);
Result RunTest(const Options& options, const Selection& selection,
               Questions& questions, Report& report);
// e and x.
Result RunExtract(const Options& options, const Selection& selection,
                  Questions& questions, Report& report);
// a, d and u.
Result RunWrite(const Options& options, const Selection& selection,
                Questions& questions, Report& report);
