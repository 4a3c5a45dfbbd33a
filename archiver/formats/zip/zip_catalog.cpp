/*
 * Opens an archive through libzip, turning to the directory reader for the reason when libzip
 * refuses it, and compares libzip's entries with that reader's records number by number.
 */
#include "archiver/formats/zip/zip_catalog.h"

// Compares both sizes and the CRC, but not the name; index must be below the number of records.
bool SameEntry(zip_t* zip, const ZipDirectory& directory, std::size_t index) {
  const ZipRecord& record = directory.records[index];
  zip_stat_t stat;
  return zip_stat_index(zip, index, ZIP_FL_ENC_RAW, &stat) == 0 &&
         record.packed == stat.comp_size && record.size == stat.size &&
         record.crc == stat.crc;
}

Result OpenZip(const std::string& path, zip_t** zip, std::string* error) {
  int code = 0;
  *zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (*zip != nullptr)
    return Result::kSuccess;
  // The directory as read here says what is wrong, where it can.
  ZipDirectory directory;
  Result result = OpenZipDirectory(path, &directory, error);
  if (result != Result::kSuccess)
    return result;
  // Reached only when the directory reads as consistent, so libzip's own code decides the result.
  zip_error_t zip_error;
  zip_error_init_with_code(&zip_error, code);
  *error = "cannot open " + path + ": " + zip_error_strerror(&zip_error);
  zip_error_fini(&zip_error);
  return code == ZIP_ER_MEMORY ? Result::kInternal
         : code == ZIP_ER_MULTIDISK ? Result::kUnsupported
         : code == ZIP_ER_OPEN || code == ZIP_ER_READ ? Result::kArchiveNotFound
                                                      : Result::kDamaged;
}
