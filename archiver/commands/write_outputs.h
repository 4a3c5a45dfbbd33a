// The archives that one writing command makes: the base archive, unless a
// -u- leaves it as it is, and one more for each -u switch with "!name".
// New archives take the base archive's type.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "archiver/commands/update_rules.h"
#include "archiver/files/disk_selection.h"
#include "archiver/formats/archive_type.h"
#include "archiver/language/options.h"
#include "archiver/result_codes.h"

struct Output {
  std::string name;     // as the command names it
  std::string path;     // where it is written: a link's target, if a link
  bool exists = false;  // an archive of the type is there already
  mode_t mode = 0666;   // an existing archive's, else before the umask
  bool is_base = false;
  ActionSet actions;
};

// With error for a -u switch that cannot be done, or a new archive's name
// that holds something other than an archive of the type.
Result ChooseOutputs(const Options& options, const Format& format,
                     std::vector<Output>* outputs, std::string* error);

// What the disk scan must leave out: the base archive (even when -u- does
// not write it) and every output that exists; and, unless names are given,
// the folder of each new archive with all it holds, where earlier archives
// of the kind are kept, when it is not the base folder itself.
std::vector<FileId> NeverStored(const Options& options,
                                const Selection& selection,
                                const std::vector<Output>& outputs,
                                const std::string& base_folder);
