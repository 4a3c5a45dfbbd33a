// Folders of an old archive taken over as they are: their packed bytes
// copied (runs of neighbours at once, in the kernel where it can), their
// records and files unchanged.
#pragma once

#include <string>
#include <vector>

#include "archiver/formats/sevenzip/write/archive_builder.h"
#include "archiver/formats/sevenzip/container/write_model.h"

namespace sevenzip {

// copied: old folder numbers in order; appended to fd at its position.
bool CopyFolders(const OldSource& old, const std::vector<std::size_t>& copied,
                 int fd, std::vector<HeaderFolder>* folders,
                 std::vector<HeaderFile>* files, std::string* error);

}  // namespace sevenzip
