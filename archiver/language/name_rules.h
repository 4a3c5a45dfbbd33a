// The rules for names of files to archive: each is a path from the base
// folder on disk and from the root in the archive, so it holds no disk or
// network name, does not end in a separator, climbs no "..", and has
// wildcards in its last part only. Paths on disk hold no disk or network
// name either.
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

// Paths on disk (the archive, the base folder, -o, -w, -u!name): this
// system has no disk names such as c: and no network names such as
// \\server (with \ as a separator, a folder at the root). False, with
// problem saying which.
bool CheckPathOnDisk(std::string_view path, std::string* problem);
