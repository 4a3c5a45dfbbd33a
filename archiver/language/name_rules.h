// The rules for names of files to archive: each is a path from the base
// folder on disk and from the root in the archive, so it holds no disk or
// network name, does not end in a separator, climbs no "..", and has
// wildcards in its last part only.
#pragma once

#include <string>
#include <string_view>

// False, with problem saying which rule the name breaks.
bool CheckNameToArchive(std::string_view name, std::string* problem);

// A disk name such as "c:" at the start of a path.
bool HasDiskName(std::string_view path);

// A network name such as "\\server" at the start of a path: two separators,
// not both '/' (Linux reads "//tmp" as "/tmp").
bool HasNetworkName(std::string_view path);
