/*
 * Settles which format an archive is written in, and refuses a path whose present content must not
 * be overwritten. LookAtExisting opens the path and reduces what it finds to an ExistingFile;
 * ChooseArchiveType takes that result and makes its choice without touching the disk again.
 */
#include "archiver/formats/archive_type.h"

#include "archiver/formats/archive_file.h"

namespace {

ExistingFile::Kind KindOf(const ArchiveFile& file) {
  switch (file.kind()) {
    case FileKind::kMissing: return ExistingFile::kMissing;
    case FileKind::kUnreadable: return ExistingFile::kUnreadable;
    case FileKind::kNotRegular: return ExistingFile::kNotRegular;
    case FileKind::kFolder: return ExistingFile::kOther;
    case FileKind::kRegular: break;
  }
  return file.written_format() != nullptr ? ExistingFile::kArchive
                                          : ExistingFile::kOther;
}

}  // namespace

ExistingFile LookAtExisting(const std::string& path) {
  ArchiveFile file;
  file.Open(path);
  return {KindOf(file), file.written_format()};
}

bool ChooseArchiveType(const std::optional<std::string>& switch_type,
                       const std::string& path, const ExistingFile& existing,
                       const Format** type, std::string* error) {
  switch (existing.kind) {
    case ExistingFile::kUnreadable:
      *error = "cannot open " + path + " to see what it holds";
      return false;
    case ExistingFile::kNotRegular:
      *error = path + " is not a regular file; it is left as it is";
      return false;
    case ExistingFile::kOther:
      *error = path + " exists and is not a " + WrittenFormatNames(" or ") +
               " archive; it is left as it is";
      return false;
    default: break;
  }
  // With what LookAtExisting fills in, only a missing file or an archive of a written format gets
  // this far, so existing.format is null just for the missing one.
  if (switch_type) {
    *type = WrittenFormatNamed(*switch_type);
    if (existing.format != nullptr && existing.format != *type) {
      *error = "-t" + *switch_type + " contradicts " + path + ", which is a " +
               std::string(existing.format->name) + " archive";
      return false;
    }
    return *type != nullptr;
  }
  *type = existing.format;
  if (*type == nullptr)
    *type = WrittenFormatOfExtension(path);
  // A missing a.zip has its format from the extension by now; a missing backup, with no extension,
  // takes the native one.
  if (*type == nullptr)
    *type = NativeFormat();
  return true;
}
