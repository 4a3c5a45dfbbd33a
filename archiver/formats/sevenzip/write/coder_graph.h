// How the coders of -m are bound: a chain of branch filters ending in LZMA
// or LZMA2 (each feeding the next), or BCJ2 whose four streams each go to
// a coder of their own or are stored. Any other binding is refused.
#pragma once

#include <string>

#include "archiver/formats/sevenzip/write/write_settings.h"

namespace sevenzip {

// Fills in the bindings that were left out; token names the switch in a
// refusal.
Result CheckGraph(WriteSettings* settings, const std::string& token,
                  std::string* error);

}  // namespace sevenzip
