// Whether the password an archive was opened with opens its encrypted
// data, told for certain: a writer that adds to the archive must not mix
// in a second password.
#pragma once

#include "archiver/formats/sevenzip/container/failures.h"
#include "archiver/formats/sevenzip/read/sevenzip_reader.h"

namespace sevenzip {

// Decodes the first file of the encrypted folder whose first file is the
// smallest, whole, and checks it: its CRC tells a wrong key also where the
// coders cannot (data stored, then encrypted). "The password is wrong"
// (kPassword) when it does not open it; success too when nothing is
// encrypted, or that file fails for another reason.
Result CheckPasswordWhole(const Reader& reader, std::string* error);

}  // namespace sevenzip
