// The safety rules for where extraction writes: a stored path becomes parts
// below the output folder only when it cannot leave it, and a symbolic
// link is made only when its target stays inside.
#pragma once

#include <string>
#include <string_view>
#include <vector>

using PathParts = std::vector<std::string>;

// The parts of a stored path. False, with a reason, for an absolute path,
// a drive letter, a ".." part, or no name at all.
bool SafeParts(std::string_view stored, PathParts* parts, std::string* reason);

// Whether a folder entry's relative path names the output folder itself
// ("." or "./", as tar writes for the folder it was made from).
bool NamesOutputFolder(std::string_view stored);

// Whether a link placed at link (its parts below the output folder) may
// point at target: relative, climbing only with leading ".." parts and
// never above the output folder. A ".." after a name could climb out
// through a link, so it is refused.
bool SafeLinkTarget(const PathParts& link, std::string_view target,
                    std::string* reason);

// "name.txt" numbered n: "name_n.txt"; "name" gives "name_n".
std::string NumberedName(const std::string& name, int n);
