// Splits a command line into tokens: blanks and tabs separate them, double
// quotes group blanks into a token and are removed ("a b"c is one token,
// a bc; "" is an empty token).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// False, with error set, when a double quote is left open.
bool SplitCommandLine(std::string_view line, std::vector<std::string>* tokens,
                      std::string* error);

// Splits the text of a list file the same way; line ends separate too.
bool SplitListText(std::string_view text, std::vector<std::string>* tokens,
                   std::string* error);
