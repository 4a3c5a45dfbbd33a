// The formats of the library, one row each: the type, its extensions, how
// it is recognised from the ends of a file, how its reader is opened and
// its writer made, and what it can hold. Nothing else lists the formats:
// adding one is a folder under formats/ and a row in format_table.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/result_codes.h"

class ArchiveReader;
class ArchiveWriter;
struct OpenRequest;
struct WriterSettings;

// The first and the last bytes of a file, read once when it is opened.
struct FileEnds {
  std::string head;  // up to kHeadSize bytes
  std::string tail;  // the last kTailSize bytes, or the whole file
};
constexpr std::size_t kHeadSize = 32;
// A zip's end record with the longest comment.
constexpr std::size_t kTailSize = 22 + 0xFFFF;

struct Capabilities {
  bool anti_items = false;
  bool encryption = false;
  bool header_encryption = false;
  bool solid_blocks = false;
};

struct Format {
  std::string_view name;  // as -t and the reports name it
  std::vector<std::string_view> extensions;  // lower case, without the dot
  bool (*recognises)(const FileEnds& ends);
  // fd is the archive, open for reading; a reader that keeps it takes a
  // duplicate.
  Result (*open_reader)(const OpenRequest& request, int fd,
                        std::unique_ptr<ArchiveReader>* reader,
                        std::string* error);
  // nullptr for a format that is only read.
  Result (*make_writer)(const WriterSettings& settings,
                        std::unique_ptr<ArchiveWriter>* writer,
                        std::string* error);
  Capabilities can;
  bool native = false;  // written where nothing names a format
};

// In the order they are tried: the first that recognises a file reads it.
const std::vector<Format>& Formats();

const Format* RecognisedFormat(const FileEnds& ends);
// The written format that -t names (lower case) or that the path's
// extension names (any case); nullptr for none.
const Format* WrittenFormatNamed(std::string_view name);
const Format* WrittenFormatOfExtension(const std::string& path);
// The format written where nothing names one.
const Format* NativeFormat();
// The written formats' names, for messages: "zip, 7z" with ", ".
std::string WrittenFormatNames(std::string_view between);
// The names of the formats that can hold what, such as anti-items.
std::string FormatsThatCan(bool Capabilities::*what);
