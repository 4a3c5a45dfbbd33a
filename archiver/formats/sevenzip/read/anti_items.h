// The names of a 7z archive's anti-items, for readers that do not flag
// them (libarchive shows them as empty files and folders).
#pragma once

#include <optional>
#include <set>
#include <string>

namespace sevenzip {

// Empty when there are none or the archive cannot be read here.
std::set<std::string> AntiItemNames(const std::string& path,
                                    const std::optional<std::string>& password);

}  // namespace sevenzip
