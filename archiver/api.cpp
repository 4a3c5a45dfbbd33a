// The library's two exports. Nothing else is visible, and no exception
// leaves through them.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "archiver/report.h"
#include "archiver/result_codes.h"
#include "archiver/run_command.h"

namespace {

constexpr unsigned kVersion = 313;

void WriteFallback(char* output, std::uint32_t size) {
  static constexpr std::string_view kText =
      "Error: the library ran out of memory or failed internally\r\n";
  if (output == nullptr || size == 0)
    return;
  std::size_t length = kText.size() < size ? kText.size() : size - 1;
  std::memcpy(output, kText.data(), length);
  output[length] = '\0';
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) unsigned SevenZipGetVersion(void) {
  return kVersion;
}

__attribute__((visibility("default"))) std::int32_t SevenZip(
    void* /*window*/, const char* commandLine, char* output,
    std::uint32_t outputSize) {
  try {
    std::size_t capacity = output == nullptr ? 0 : outputSize;
    Report report(capacity);
    Result result = commandLine == nullptr
                        ? RunCommandLine("", report)
                        : RunCommandLine(commandLine, report);
    if (output != nullptr)
      report.WriteTo(output, outputSize);
    return static_cast<std::int32_t>(result);
  } catch (...) {
    WriteFallback(output, outputSize);
    return static_cast<std::int32_t>(Result::kInternal);
  }
}
}
