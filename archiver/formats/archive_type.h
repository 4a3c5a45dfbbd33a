// Which format an archive is written in: -t, else an existing archive's
// own, else the one its name's extension names, else 7z.
#pragma once

#include <optional>
#include <string>

#include "archiver/formats/format_table.h"

// What an archive's path names before it is written.
struct ExistingFile {
  enum Kind { kMissing, kArchive, kOther, kUnreadable, kNotRegular };
  Kind kind = kMissing;
  const Format* format = nullptr;  // of a kArchive, a written one
};

// kOther also for an archive of a format that is only read.
ExistingFile LookAtExisting(const std::string& path);

// False, with error, for a -t that contradicts the existing archive or a
// file that is no archive of a written format.
bool ChooseArchiveType(const std::optional<std::string>& switch_type,
                       const std::string& path, const ExistingFile& existing,
                       const Format** type, std::string* error);
