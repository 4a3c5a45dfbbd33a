// The core's one export: a command line run, its report written into the
// caller's buffer. No exception leaves it.
#include "archiver/core_entry.h"

#include <cstring>
#include <string_view>

#include "archiver/report.h"
#include "archiver/result_codes.h"
#include "archiver/run_command.h"

namespace {

// Works from a constant text without allocating, so it can still run when memory has run out.
void WriteFallback(char* output, std::uint32_t size) {
  static constexpr std::string_view kText =
      "Error: the library ran out of memory or failed internally\r\n";
  if (output == nullptr || size == 0)
    return;
  // One byte is kept for the terminating zero: a size of 10 takes 9 characters, a size of 1 gives
  // an empty string.
  std::size_t length = kText.size() < size ? kText.size() : size - 1;
  std::memcpy(output, kText.data(), length);
  output[length] = '\0';
}

}  // namespace

// C linkage keeps the name unmangled, so it must stay equal to kCoreEntry, and the signature equal
// to CoreCommand.
extern "C" __attribute__((visibility("default"))) std::int32_t QhCoreCommand(
    const char* command_line, char* output, std::uint32_t size) {
  try {
    // A null buffer gives capacity 0, whatever size says.
    std::size_t capacity = output == nullptr ? 0 : size;
    Report report(capacity);
    Result result = RunCommandLine(command_line == nullptr ? "" : command_line,
                                   report);
    if (output != nullptr)
      report.WriteTo(output, size);
    return static_cast<std::int32_t>(result);
  } catch (...) {
    WriteFallback(output, size);
    return static_cast<std::int32_t>(Result::kInternal);
  }
}
