#include "archiver/language/list_file.h"

#include <fstream>
#include <iterator>

#include "archiver/language/command_line.h"

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

}  // namespace

bool ReadListFile(const std::string& path, std::vector<std::string>* names,
                  std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) {
    *error = "cannot open list file: " + path;
    return false;
  }
  std::string text((std::istreambuf_iterator<char>(file)),
                   std::istreambuf_iterator<char>());
  if (file.bad()) {
    *error = "cannot read list file: " + path;
    return false;
  }
  std::string_view body = text;
  if (body.substr(0, kUtf8Mark.size()) == kUtf8Mark)
    body.remove_prefix(kUtf8Mark.size());
  std::string problem;
  if (!SplitListText(body, names, &problem)) {
    *error = "list file " + path + ": " + problem;
    return false;
  }
  return true;
}
