// The header of an archive being updated, read far enough to copy its
// folders as they are: the coder records and sizes of each folder, where
// its packed streams lie, and each file's properties and folder. A packed
// header is unpacked when it was compressed with LZMA, LZMA2 or nothing,
// and encrypted or not.
#pragma once

#include <optional>
#include <string>

#include "archiver/formats/sevenzip/write_model.h"
#include "archiver/result_codes.h"

namespace sevenzip {

// kUnsupported when the header is packed in a way read only elsewhere;
// kPassword when it is encrypted and the password is missing or wrong.
Result ReadOldArchive(const std::string& path,
                      const std::optional<std::string>& password,
                      OldArchive* archive, std::string* error);

}  // namespace sevenzip
