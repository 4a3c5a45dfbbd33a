// Fuzz target: the command language, from a command line's text to its
// parsed options and the selection they make.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archiver/language/command_line.h"
#include "archiver/language/options.h"
#include "archiver/report.h"
#include "archiver/language/selection.h"

namespace {

// Looks through both the names and the excludes. Lines that name a list file are dropped before a
// selection is built from them.
bool NamesListFile(const Options& options) {
  for (const auto* refs : {&options.names, &options.excludes})
    for (const NameRef& ref : *refs)
      if (ref.list_file)
        return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> tokens;
  std::string error;
  Options options;
  Report report(256);
  // The order matters: options are parsed only from a line that split without error, and the list
  // file check needs parsed options.
  if (SplitCommandLine(line, &tokens, &error) &&
      ParseOptions(tokens, &options, &error) && !NamesListFile(options)) {
    Selection selection;
    if (selection.Build(options, &error))
      for (const std::string& token : tokens)
        report.Line(selection.Selects(token) ? "selected" : "not");
  }
  report.Summary(error);
  char output[256];
  report.WriteTo(output, sizeof output);
  return 0;
}
