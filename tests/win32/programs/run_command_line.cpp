// Starts a program with exactly the command line held in a file, so that a
// test controls every byte the program gets from GetCommandLineA, waits for
// it and writes its 32-bit exit code to a file as eight hex digits. Exits
// with the program's exit code.
//   run_command_line PROGRAM LINE_FILE STATUS_FILE
#include <windows.h>

#include <cstdio>

namespace {

// Room for the longest command line Windows takes, and its NUL.
char command_line[32768];

bool ReadCommandLine(const char* path) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr)
    return false;
  size_t length = std::fread(command_line, 1, sizeof command_line - 1, file);
  bool whole = std::feof(file) != 0;
  std::fclose(file);
  command_line[length] = '\0';
  return whole;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kLauncherFailed = 125;
  if (argc != 4 || !ReadCommandLine(argv[2])) {
    std::fprintf(stderr, "usage: run_command_line PROGRAM LINE_FILE STATUS_FILE\n");
    return kLauncherFailed;
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(argv[1], command_line, nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "cannot start %s: error %lu\n", argv[1],
                 GetLastError());
    return kLauncherFailed;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  FILE* status = std::fopen(argv[3], "wb");
  if (status == nullptr)
    return kLauncherFailed;
  std::fprintf(status, "%08lX", code);
  std::fclose(status);
  return static_cast<int>(code);
}
