// Wildcard matching of one path part: '*' stands for any run of characters,
// '?' for one character (a whole UTF-8 sequence). Case counts, as in Linux
// file names. "*.*" thus matches only names that hold a dot.
#pragma once

#include <string_view>

bool MatchWildcard(std::string_view pattern, std::string_view name);

bool HasWildcard(std::string_view text);
