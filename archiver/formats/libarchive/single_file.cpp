/*
 * Works out the name and time of the one entry that a compressed file stands for. The name is
 * first made from the file's own name, and a gzip header then replaces it and adds a time where it
 * holds usable ones. A file that is not gzip, or whose header is cut short, keeps the first name.
 */
#include "archiver/formats/libarchive/single_file.h"

#include <fstream>
#include <iterator>
#include <string_view>

#include "archiver/language/utf8.h"

namespace {

constexpr std::string_view kSuffixes[] = {".gz", ".bz2", ".xz", ".zst",
                                          ".lz4", ".lzma", ".Z", ".z"};
// gzip's header flags: extra field, original name.
constexpr unsigned char kGzipExtra = 0x04;
constexpr unsigned char kGzipName = 0x08;
// A gzip header's name longer than this is not taken.
constexpr std::size_t kMaxName = 4096;

std::string BaseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithoutSuffix(const std::string& name) {
  // A name that is nothing but a suffix, such as ".gz", is left whole so that the entry's name
  // does not become empty.
  for (std::string_view suffix : kSuffixes)
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      return name.substr(0, name.size() - suffix.size());
  // For an unknown suffix the last extension goes: "data.bin" gives "data", while ".data" stays.
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// gzip keeps names in ISO 8859-1; gzip on Linux stores them as they are,
// mostly UTF-8.
std::string NameText(std::string_view bytes) {
  if (IsUtf8(bytes))
    return std::string(bytes);
  std::string text;
  for (char c : bytes) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      // Two UTF-8 bytes for each Latin-1 byte from 0x80 up: 0xE9 becomes 0xC3 0xA9.
      text += static_cast<char>(0xC0 | byte >> 6);
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

// The name and time from a gzip header, where it keeps them.
void ReadGzipHeader(const std::string& path, SingleEntry* entry) {
  std::ifstream file(path, std::ios::binary);
  // Room for the longest header taken: the fixed part, the extra field's length and data, the name
  // and its zero byte.
  std::string header(10 + 2 + 65535 + kMaxName + 1, '\0');
  file.read(header.data(), static_cast<std::streamsize>(header.size()));
  header.resize(static_cast<std::size_t>(file.gcount()));
  if (header.size() < 10 || header.compare(0, 3, "\x1f\x8b\x08") != 0)
    return;
  unsigned char flags = static_cast<unsigned char>(header[3]);
  std::uint32_t mtime = 0;
  // The time is little-endian, so the highest byte goes in first: 10 27 00 00 gives 0x2710, or
  // 10000. Zero means that no time was stored.
  for (int i = 7; i >= 4; --i)
    mtime = mtime << 8 | static_cast<unsigned char>(header[i]);
  entry->has_mtime = mtime != 0;
  entry->mtime = mtime;
  std::size_t at = 10;
  // With a length of 4 the name starts at 10 + 2 + 4 = 16. A length past the bytes read is caught
  // by the next check.
  if ((flags & kGzipExtra) && at + 2 <= header.size())
    at += 2 + (static_cast<unsigned char>(header[at]) |
               static_cast<unsigned char>(header[at + 1]) << 8);
  if (!(flags & kGzipName) || at >= header.size())
    return;
  std::size_t end = header.find('\0', at);
  if (end == std::string::npos || end == at || end - at > kMaxName)
    return;
  // Folders in the stored name are dropped, so "a/b.txt" gives "b.txt" and the entry cannot name a
  // place elsewhere.
  std::string name = BaseName(NameText(header.substr(at, end - at)));
  if (!name.empty() && name != "." && name != "..")
    entry->name = name;
}

}  // namespace

SingleEntry DescribeSingleFile(const std::string& path) {
  SingleEntry entry;
  entry.name = WithoutSuffix(BaseName(path));
  ReadGzipHeader(path, &entry);
  return entry;
}
