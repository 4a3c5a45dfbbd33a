// The two types this library writes, and which one an archive has or gets.
#pragma once

#include <optional>
#include <string>

enum class ArchiveType { kZip, kSevenZip };

// "zip" or "7z", as -t names them.
const char* TypeName(ArchiveType type);

// What a file on disk is, by its first bytes. kNotRegular: a fifo, device
// or socket, never read.
enum class FileKind {
  kMissing, kZip, kSevenZip, kOther, kUnreadable, kNotRegular
};

FileKind DetectFileKind(const std::string& path);

// The type an extension names (".zip", ".7z", any case); none otherwise.
std::optional<ArchiveType> TypeFromExtension(const std::string& path);

// The type to write: -t, else an existing archive's own, else the name's
// extension, else the native type. False, with error, for a -t that
// contradicts the existing archive or a file that is no archive of the
// type to write.
bool ChooseArchiveType(const std::optional<std::string>& switch_type,
                       const std::string& path, FileKind kind,
                       ArchiveType* type, std::string* error);
