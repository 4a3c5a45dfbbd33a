// List files: names and wildcards separated by blanks, tabs or line ends,
// double quotes grouping; the bytes are taken as they are.
#pragma once

#include <string>
#include <vector>

// False, with error naming the file, when it cannot be read or a quote
// is left open.
bool ReadListFile(const std::string& path, std::vector<std::string>* names,
                  std::string* error);
