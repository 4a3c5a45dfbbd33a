#include "archiver/formats/zip/zip_catalog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "archiver/formats/zip/zip_names.h"

namespace {

std::string FirstBytes(const std::string& path) {
  char bytes[4] = {};
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  ssize_t got = fd < 0 ? 0 : read(fd, bytes, sizeof bytes);
  if (fd >= 0)
    close(fd);
  return std::string(bytes, got > 0 ? static_cast<std::size_t>(got) : 0);
}

// Why libzip found a directory inconsistent, where a name tells.
std::string Inconsistency(const std::string& path) {
  ZipDirectory directory =
      ReadZipDirectory(path, [](const ZipDirectory&) { return true; });
  for (const ZipRecord& record : directory.records) {
    std::string name;
    if (!DecodeZipName(record, &name))
      return "the name " + name + " in " + path +
             " is marked as UTF-8 but is not: the archive is damaged";
  }
  return "the central directory of " + path + " is inconsistent";
}

// libzip's raw name is the stored one, or the Unicode Path field's.
bool SameName(const ZipRecord& record, const char* libzip_name) {
  std::string decoded;
  return record.raw_name == libzip_name ||
         (DecodeZipName(record, &decoded) && decoded == libzip_name);
}

// Whether a directory read here holds the entries libzip holds.
bool SameEntries(zip_t* zip, const ZipDirectory& directory) {
  zip_int64_t count = zip_get_num_entries(zip, 0);
  if (count < 0 || static_cast<std::size_t>(count) != directory.records.size())
    return false;
  for (std::size_t i = 0; i < directory.records.size(); ++i) {
    const ZipRecord& record = directory.records[i];
    zip_stat_t stat;
    if (zip_stat_index(zip, i, ZIP_FL_ENC_RAW, &stat) != 0 ||
        !SameName(record, stat.name) || record.packed != stat.comp_size ||
        record.crc != stat.crc)
      return false;
  }
  return true;
}

}  // namespace

Result OpenZip(const std::string& path, zip_t** zip, std::string* error) {
  int code = 0;
  *zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (*zip != nullptr)
    return Result::kSuccess;
  std::string start = FirstBytes(path);
  if (code == ZIP_ER_MULTIDISK || start == "PK\x07\x08") {
    *error = path + " is a part of a multi-volume (split) archive, which "
                    "this build cannot read";
    return Result::kUnsupported;
  }
  if (code == ZIP_ER_NOZIP) {
    *error = path + " has no valid central directory: the archive is cut "
                    "off or damaged";
    return Result::kDamaged;
  }
  if (code == ZIP_ER_INCONS) {
    *error = Inconsistency(path);
    return Result::kDamaged;
  }
  zip_error_t zip_error;
  zip_error_init_with_code(&zip_error, code);
  *error = "cannot open " + path + ": " + zip_error_strerror(&zip_error);
  zip_error_fini(&zip_error);
  return code == ZIP_ER_MEMORY ? Result::kInternal
         : code == ZIP_ER_OPEN || code == ZIP_ER_READ ? Result::kArchiveNotFound
                                                      : Result::kDamaged;
}

Result ReadZipCatalog(zip_t* zip, const std::string& path,
                      ZipCatalog* catalog, std::string* error) {
  catalog->directory = ReadZipDirectory(
      path, [zip](const ZipDirectory& found) { return SameEntries(zip, found); });
  if (!catalog->directory.found) {
    *error = "the central directory of " + path +
             " cannot be read consistently: the archive is damaged";
    return Result::kDamaged;
  }
  catalog->names.clear();
  for (const ZipRecord& record : catalog->directory.records) {
    std::string name;
    DecodeZipName(record, &name);
    // Decoded first, so that no CP932 trail byte is taken for one: a '\'
    // left is a separator, as DOS and Windows writers stored them.
    std::replace(name.begin(), name.end(), '\\', '/');
    catalog->names.push_back(std::move(name));
  }
  return Result::kSuccess;
}
