// Fuzz target: l and t of the library on a mutated archive, through the
// same command path as the exports.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "archiver/report.h"
#include "archiver/run_command.h"

namespace {

std::string ArchivePath() {
  const char* folder = getenv("TMPDIR");
  return std::string(folder ? folder : "/tmp") + "/qh-fuzz-" +
         std::to_string(getpid()) + ".bin";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const std::string path = ArchivePath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr)
    return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  for (const char* command : {"-bd l ", "-bd t -pfuzz "}) {
    Report report(32768);
    RunCommandLine(command + path, report);
    static char output[32768];
    report.WriteTo(output, sizeof output);
  }
  std::remove(path.c_str());
  return 0;
}
