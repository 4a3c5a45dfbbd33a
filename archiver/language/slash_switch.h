// Switches written with '/' (/y, /r-), as the command language allows. On
// this system '/' also begins a path from the root, so a token is a switch
// only when it holds no other '/' and reads as one. A name from the root
// cannot be an entry's name nor a file to archive, so after the archive
// name a token that begins with a switch's name is taken for that switch
// and a bad value is an error; before it, where the archive's own path may
// stand, only a token that parses whole as switches is one.
#pragma once

#include <string_view>

bool IsSlashSwitch(std::string_view token, bool after_archive);
