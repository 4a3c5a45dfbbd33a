// The encrypted entries of a zip, decrypted by libzip (of the zip module)
// and decoded here from the decrypted compressed bytes where this library
// decodes the method (so that Deflate goes through its one Inflater), else
// by libzip. A WinZip AES entry of the second kind (AE-2) keeps no CRC,
// only its authentication code, which libzip checks.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "archiver/formats/zip/zip_entry_data.h"

// libzip's handle of path, checked entry by entry against directory.
Result OpenEncryptedEntries(const std::string& path,
                            const std::optional<std::string>& password,
                            const ZipDirectory* directory,
                            std::unique_ptr<EncryptedEntries>* entries,
                            std::string* error);
