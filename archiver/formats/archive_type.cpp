#include "archiver/formats/archive_type.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "archiver/files/regular_file.h"
#include "archiver/formats/sevenzip/container/header_ids.h"
#include "archiver/formats/zip/zip_directory.h"

namespace {

std::string Lower(std::string_view text) {
  std::string lower;
  for (char c : text)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

ArchiveType FromName(const std::string& name) {
  return name == "zip" ? ArchiveType::kZip : ArchiveType::kSevenZip;
}

}  // namespace

const char* TypeName(ArchiveType type) {
  return type == ArchiveType::kZip ? "zip" : "7z";
}

FileKind DetectFileKind(const std::string& path) {
  int fd = -1;
  struct stat info;
  switch (OpenRegularFile(path, &fd, &info)) {
    case FileState::kRegular: break;
    case FileState::kMissing: return FileKind::kMissing;
    case FileState::kUnreadable: return FileKind::kUnreadable;
    case FileState::kFolder: return FileKind::kOther;
    case FileState::kNotRegular: return FileKind::kNotRegular;
  }
  char bytes[sizeof sevenzip::kSignature] = {};
  ssize_t size = read(fd, bytes, sizeof bytes);
  close(fd);
  if (size > 0 && IsZipSignature(reinterpret_cast<unsigned char*>(bytes),
                                 static_cast<std::size_t>(size)))
    return FileKind::kZip;
  if (size == sizeof bytes &&
      std::memcmp(bytes, sevenzip::kSignature, sizeof bytes) == 0)
    return FileKind::kSevenZip;
  return FileKind::kOther;
}

std::optional<ArchiveType> TypeFromExtension(const std::string& path) {
  std::size_t dot = path.find_last_of("./\\");
  if (dot == std::string::npos || path[dot] != '.')
    return std::nullopt;
  std::string extension = Lower(std::string_view(path).substr(dot + 1));
  if (extension == "zip")
    return ArchiveType::kZip;
  if (extension == "7z")
    return ArchiveType::kSevenZip;
  return std::nullopt;
}

bool ChooseArchiveType(const std::optional<std::string>& switch_type,
                       const std::string& path, FileKind kind,
                       ArchiveType* type, std::string* error) {
  if (kind == FileKind::kUnreadable) {
    *error = "cannot open " + path + " to see what it holds";
    return false;
  }
  if (kind == FileKind::kNotRegular) {
    *error = path + " is not a regular file; it is left as it is";
    return false;
  }
  if (kind == FileKind::kOther) {
    *error = path + " exists and is not a zip or 7z archive; it is left as it is";
    return false;
  }
  std::optional<ArchiveType> existing;
  if (kind != FileKind::kMissing)
    existing = kind == FileKind::kZip ? ArchiveType::kZip : ArchiveType::kSevenZip;
  if (switch_type) {
    *type = FromName(*switch_type);
    if (existing && *existing != *type) {
      *error = "-t" + *switch_type + " contradicts " + path + ", which is a " +
               TypeName(*existing) + " archive";
      return false;
    }
    return true;
  }
  *type = existing.value_or(
      TypeFromExtension(path).value_or(ArchiveType::kSevenZip));
  return true;
}
