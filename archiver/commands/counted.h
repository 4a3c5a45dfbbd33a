// A count with its noun in agreement ("1 file", "2 files"), for every
// command's summary line.
#pragma once

#include <string>

std::string Counted(long count, const std::string& one,
                    const std::string& many);
