/*
 * Collects the names of an archive's entries flagged as anti-items, using this program's own 7z
 * reader.
 */
#include "archiver/formats/sevenzip/read/anti_items.h"

#include <memory>

#include "archiver/formats/sevenzip/read/sevenzip_reader.h"

namespace sevenzip {

std::set<std::string> AntiItemNames(const std::string& path,
                                    const std::optional<std::string>& password) {
  std::set<std::string> names;
  std::unique_ptr<Reader> reader;
  if (!Reader::Open(path, password, &reader).ok())
    return names;
  for (const FileRecord& file : reader->entries())
    if (file.is_anti) {
      // Slashes at the end are dropped, so a folder's name is the same with or without one.
      std::string name = file.name;
      while (!name.empty() && name.back() == '/')
        name.pop_back();
      names.insert(name);
    }
  return names;
}

}  // namespace sevenzip
