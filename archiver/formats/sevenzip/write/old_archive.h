// An archive being updated, read with the reader and described as the
// writer writes folders and files, so that its folders can be copied as
// they are.
#pragma once

#include <optional>
#include <string>

#include "archiver/formats/sevenzip/container/write_model.h"
#include "archiver/result_codes.h"

namespace sevenzip {

// kPassword when its header is encrypted and the password is missing or
// wrong, or when a password is given that does not open its encrypted
// data; the reader's other failures as it reports them.
Result ReadOldArchive(const std::string& path,
                      const std::optional<std::string>& password,
                      OldHeader* archive, std::string* error);

}  // namespace sevenzip
