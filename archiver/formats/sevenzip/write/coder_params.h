// One coder of the -m{N}= switches: its method name and, for LZMA and
// LZMA2, its parameters over the level's settings.
#pragma once

#include <string>

#include "archiver/formats/sevenzip/write/write_settings.h"

namespace sevenzip {

// text: "Name[:key=value]..." as the switch gives it.
Result ParseCoder(const std::string& token, const std::string& text,
                  int level, CoderSpec* coder, std::string* error);

}  // namespace sevenzip
