// Linux: the kernel services of platform.h over argv, dlopen and write(2),
// and the process entry that hands the core's exit status to the system.
#include "platform/platform.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include "frontend/run_sequence.h"

namespace {

// The Windows limit of a command line, its NUL included.
constexpr int kCommandLineSize = 32768;
// Room the program name may take when a command line does not fit.
constexpr int kProgramNameRoom = 4096;

char command_line[kCommandLineSize];
int command_line_length;
int argument_count;
char** arguments;

// Bytes beyond the limit are dropped; see BuildCommandLine.
void Append(char byte) {
  if (command_line_length < kCommandLineSize - 1)
    command_line[command_line_length++] = byte;
}

bool NeedsQuotes(const char* element) {
  if (*element == '\0')
    return true;
  for (; *element != '\0'; ++element)
    if (*element == ' ' || *element == '\t')
      return true;
  return false;
}

// One argv element, in double quotes when it is empty or holds a blank.
void AppendElement(const char* element) {
  bool quoted = NeedsQuotes(element);
  if (quoted)
    Append('"');
  for (; *element != '\0'; ++element)
    Append(*element);
  if (quoted)
    Append('"');
}

int Length(const char* text) {
  int length = 0;
  while (text[length] != '\0')
    ++length;
  return length;
}

bool HoldsQuote(const char* element) {
  for (; *element != '\0'; ++element)
    if (*element == '"')
      return true;
  return false;
}

// The command language has no way to carry a double quote inside a name: the
// library would split such an argument into other names and switches.
bool AnyArgumentHoldsQuote() {
  for (int i = 1; i < argument_count; ++i)
    if (HoldsQuote(arguments[i]))
      return true;
  return false;
}

// An argument text as long as the buffer allows, which the core refuses as
// too long without calling the library.
void FillRefusedArguments() {
  while (command_line_length < kCommandLineSize - 1)
    Append('"');
}

// The command line rebuilt from argv: elements separated by one blank. A
// line that does not fit is never cut to a shorter command: it keeps a
// program name of bounded size and then arguments up to the limit, tens of
// kilobytes, which the core refuses as too long without running any of it.
// A command with a quote in an argument is refused the same way.
void BuildCommandLine() {
  const char* program_name = argument_count > 0 ? arguments[0] : "qh";
  if (Length(program_name) > kProgramNameRoom || HoldsQuote(program_name))
    program_name = "qh";
  AppendElement(program_name);
  if (AnyArgumentHoldsQuote()) {
    Append(' ');
    FillRefusedArguments();
  } else {
    for (int i = 1; i < argument_count; ++i) {
      Append(' ');
      AppendElement(arguments[i]);
    }
  }
  command_line[command_line_length] = '\0';
}

// "7-ZIP32.DLL" becomes "lib7-zip32.so": lower case, the extension
// replaced, "lib" in front.
void SharedObjectName(const char* dll_name, char* so_name, int size) {
  const char kPrefix[] = "lib";
  const char kSuffix[] = ".so";
  int n = 0;
  for (const char* p = kPrefix; *p != '\0'; ++p)
    so_name[n++] = *p;
  int length = Length(dll_name);
  if (length >= 4 && dll_name[length - 4] == '.')
    length -= 4;
  for (int i = 0; i < length && n < size - 4; ++i) {
    char c = dll_name[i];
    so_name[n++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  for (const char* p = kSuffix; *p != '\0'; ++p)
    so_name[n++] = *p;
  so_name[n] = '\0';
}

}  // namespace

extern "C" {

char* GetCommandLineA() {
  return command_line;
}

void* LoadLibraryA(const char* fileName) {
  char so_name[256];
  SharedObjectName(fileName, so_name, sizeof so_name);
  return dlopen(so_name, RTLD_NOW | RTLD_LOCAL);
}

void* GetProcAddress(void* module, const char* procName) {
  return dlsym(module, procName);
}

int FreeLibrary(void* module) {
  return dlclose(module) == 0;
}

int WriteFile(void* file, const void* buffer, std::uint32_t count,
              std::uint32_t* written, void*) {
  *written = 0;
  if (file != reinterpret_cast<void*>(STD_OUTPUT_HANDLE))
    return 0;
  ssize_t n = write(1, buffer, count);
  if (n < 0)
    return 0;
  *written = static_cast<std::uint32_t>(n);
  return 1;
}
}

// Linux keeps 8 bits of the status. A nonzero result whose low 8 bits are
// zero must not read as success.
static int ExitStatus(std::int32_t result) {
  constexpr int kNonzeroWithZeroLowByte = 253;
  int status = static_cast<int>(static_cast<std::uint32_t>(result) & 0xFF);
  return (status == 0 && result != 0) ? kNonzeroWithZeroLowByte : status;
}

int main(int argc, char** argv) {
  // Output to a closed pipe is lost silently, as any failed write is.
  signal(SIGPIPE, SIG_IGN);
  // Past a file-size limit a write fails with EFBIG, which the library
  // reports, removing its temporary files, instead of the process dying.
  signal(SIGXFSZ, SIG_IGN);
  argument_count = argc;
  arguments = argv;
  BuildCommandLine();
  return ExitStatus(ProgramEntry());
}
