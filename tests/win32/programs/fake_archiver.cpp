// A stand-in for the archiver library on Windows, built without a C
// runtime and driven by the environment as the Linux one is:
//   FAKE_VERSION      the version it reports (default 313)
//   FAKE_RESULT       the result of a command (decimal, or hex after 0x;
//                     a leading minus allowed; default 0)
//   FAKE_REPORT       a file whose bytes become the report
//   FAKE_REPORT_NUL   "0": no NUL behind the report
//   FAKE_LOG          a file that gets one line per call, and the command
//                     line and output size of a command
// It never writes more than outputSize bytes. Its exports come from a .def
// file per variant: both entry points, or one of them alone.
#include <windows.h>

namespace {

constexpr DWORD kValueSize = 1024;

// The variable's value in value; false when it is not set or too long.
bool Env(const char* name, char* value) {
  DWORD length = GetEnvironmentVariableA(name, value, kValueSize);
  return length != 0 && length < kValueSize;
}

DWORD Length(const char* text) {
  DWORD length = 0;
  while (text[length] != '\0')
    ++length;
  return length;
}

void Log(const char* text, DWORD length) {
  char path[kValueSize];
  if (!Env("FAKE_LOG", path))
    return;
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return;
  DWORD written;
  WriteFile(file, text, length, &written, nullptr);
  CloseHandle(file);
}

void LogText(const char* text) {
  Log(text, Length(text));
}

int Digit(char c, unsigned base) {
  unsigned digit = c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : base;
  return digit < base ? static_cast<int>(digit) : -1;
}

// The number a variable holds, wrapping to 32 bits; fallback when unset.
UINT32 EnvNumber(const char* name, UINT32 fallback) {
  char value[kValueSize];
  if (!Env(name, value))
    return fallback;
  const char* p = value;
  bool negative = *p == '-';
  if (negative)
    ++p;
  unsigned base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  UINT32 number = 0;
  for (int digit; (digit = Digit(*p, base)) >= 0; ++p)
    number = number * base + static_cast<UINT32>(digit);
  return negative ? 0u - number : number;
}

// Appends the decimal or eight-digit hexadecimal form of value at *out.
void PutNumber(char*& out, UINT32 value, unsigned base) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = "0123456789ABCDEF"[value % base];
    value /= base;
  } while (value != 0 || (base == 16 && count < 8));
  while (count > 0)
    *out++ = digits[--count];
}

void PutString(char*& out, const char* text) {
  while (*text != '\0')
    *out++ = *text++;
}

// Copies the report file into output; returns the number of bytes copied.
DWORD CopyReport(char* output, DWORD output_size) {
  char path[kValueSize];
  if (!Env("FAKE_REPORT", path))
    return 0;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return 0;
  DWORD filled = 0;
  DWORD n;
  while (filled < output_size &&
         ReadFile(file, output + filled, output_size - filled, &n, nullptr) &&
         n > 0)
    filled += n;
  CloseHandle(file);
  return filled;
}

bool ReportWithoutNul() {
  char value[kValueSize];
  return Env("FAKE_REPORT_NUL", value) && value[0] == '0' && value[1] == '\0';
}

}  // namespace

extern "C" {

BOOL WINAPI DllEntry(HINSTANCE, DWORD, void*) {
  return TRUE;
}

unsigned WINAPI SevenZipGetVersion() {
  LogText("version\n");
  return EnvNumber("FAKE_VERSION", 313);
}

INT32 WINAPI SevenZip(HWND window, const char* command_line, char* output,
                      DWORD output_size) {
  char header[96];
  char* out = header;
  PutString(out, "command window=");
  PutNumber(out, static_cast<UINT32>(reinterpret_cast<UINT_PTR>(window)), 16);
  PutString(out, " size=");
  PutNumber(out, output_size, 10);
  PutString(out, " length=");
  PutNumber(out, Length(command_line), 10);
  PutString(out, "\n");
  Log(header, static_cast<DWORD>(out - header));
  Log(command_line, Length(command_line) + 1);
  LogText("\n");
  DWORD filled = CopyReport(output, output_size);
  if (filled < output_size && !ReportWithoutNul())
    output[filled] = '\0';
  return static_cast<INT32>(EnvNumber("FAKE_RESULT", 0));
}
}
