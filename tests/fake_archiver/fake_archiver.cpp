// A stand-in for the archiver library, driven by the environment:
//   FAKE_VERSION      the version it reports (default 313)
//   FAKE_RESULT       the result of a command (strtol syntax, default 0)
//   FAKE_REPORT       a file whose bytes become the report
//   FAKE_REPORT_NUL   "0": no NUL behind the report
//   FAKE_LOG          a file that gets one line per call, and the command
//                     line and output size of a command
// It never writes more than outputSize bytes. Built once with both entry
// points and once without each.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

void Log(const char* text, size_t length) {
  const char* path = getenv("FAKE_LOG");
  if (path == nullptr)
    return;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0)
    return;
  ssize_t ignored = write(fd, text, length);
  (void)ignored;
  close(fd);
}

long EnvNumber(const char* name, long fallback) {
  const char* value = getenv(name);
  return value == nullptr ? fallback : strtol(value, nullptr, 0);
}

// Copies the report file into output; returns the number of bytes copied.
// The variant without the command entry has no use for it.
[[maybe_unused]] uint32_t CopyReport(char* output, uint32_t output_size) {
  const char* path = getenv("FAKE_REPORT");
  if (path == nullptr)
    return 0;
  int fd = open(path, O_RDONLY);
  if (fd < 0)
    return 0;
  uint32_t filled = 0;
  ssize_t n;
  while (filled < output_size &&
         (n = read(fd, output + filled, output_size - filled)) > 0)
    filled += static_cast<uint32_t>(n);
  close(fd);
  return filled;
}

}  // namespace

extern "C" {

#ifndef FAKE_WITHOUT_VERSION
__attribute__((visibility("default"))) unsigned SevenZipGetVersion() {
  Log("version\n", 8);
  return static_cast<unsigned>(EnvNumber("FAKE_VERSION", 313));
}
#endif

#ifndef FAKE_WITHOUT_COMMAND
__attribute__((visibility("default"))) int32_t SevenZip(void* window,
                                                        const char* command_line,
                                                        char* output,
                                                        uint32_t output_size) {
  char header[96];
  int length = snprintf(header, sizeof header,
                        "command window=%p size=%u length=%zu\n", window,
                        output_size, strlen(command_line));
  Log(header, static_cast<size_t>(length));
  Log(command_line, strlen(command_line) + 1);
  Log("\n", 1);
  uint32_t filled = CopyReport(output, output_size);
  const char* nul = getenv("FAKE_REPORT_NUL");
  if (filled < output_size && (nul == nullptr || strcmp(nul, "0") != 0))
    output[filled] = '\0';
  return static_cast<int32_t>(EnvNumber("FAKE_RESULT", 0));
}
#endif
}
