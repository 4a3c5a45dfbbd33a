// One command line, from its text to its result and report.
#pragma once

#include <string_view>

#include "archiver/report.h"
#include "archiver/result_codes.h"

Result RunCommandLine(std::string_view line, Report& report);
