#include "archiver/formats/zip/zip_catalog.h"

namespace {

// Whether a directory read here holds the entries libzip holds.
bool SameEntries(zip_t* zip, const ZipDirectory& directory) {
  zip_int64_t count = zip_get_num_entries(zip, 0);
  if (count < 0 || static_cast<std::size_t>(count) != directory.records.size())
    return false;
  for (std::size_t i = 0; i < directory.records.size(); ++i)
    if (!SameEntry(zip, directory, i))
      return false;
  return true;
}

}  // namespace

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
  zip_error_t zip_error;
  zip_error_init_with_code(&zip_error, code);
  *error = "cannot open " + path + ": " + zip_error_strerror(&zip_error);
  zip_error_fini(&zip_error);
  return code == ZIP_ER_MEMORY ? Result::kInternal
         : code == ZIP_ER_MULTIDISK ? Result::kUnsupported
         : code == ZIP_ER_OPEN || code == ZIP_ER_READ ? Result::kArchiveNotFound
                                                      : Result::kDamaged;
}

Result ReadZipCatalog(zip_t* zip, const std::string& path,
                      ZipDirectory* directory, std::string* error) {
  *directory = ReadZipDirectory(
      path, [zip](const ZipDirectory& found) { return SameEntries(zip, found); });
  if (!directory->found) {
    *error = "the central directory of " + path +
             " cannot be read consistently: the archive is damaged";
    return Result::kDamaged;
  }
  return Result::kSuccess;
}
