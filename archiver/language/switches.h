// The switches of the command language, parsed from one token. Switches
// may be combined in one token ("-r-y"); one that takes a text takes the
// rest of the token, so it comes last.
#pragma once

#include <string>
#include <string_view>

#include "archiver/language/options.h"

// token begins with '-' or '/'. False, with error naming the token, for an
// unknown switch or a bad value.
bool ParseSwitchToken(std::string_view token, Options* options,
                      std::string* error);

// Whether text (a token without its '-' or '/') begins with a switch's name.
bool NamesSwitch(std::string_view text);
