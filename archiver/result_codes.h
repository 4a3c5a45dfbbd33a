// The library's results: the one table of them. 0 is success; every other
// value has a nonzero low byte, since Linux keeps only 8 bits of an exit
// status. Codes 0x10 to 0x1F are kept for the writing commands.
#pragma once

#include <cstdint>

enum class Result : std::int32_t {
  kSuccess = 0x00,
  kSkipped = 0x01,          // a warning: existing files were left as they
                            // were, or a name matched no entry
  kUsage = 0x02,            // bad command line: command, switch, value, name
  kArchiveNotFound = 0x03,  // the archive cannot be opened
  kNotArchive = 0x04,       // no format recognises the file
  kDamaged = 0x05,          // a check failed, data is cut off or malformed
  kPassword = 0x06,         // a password is missing or wrong
  kWriteError = 0x07,       // an output file or folder cannot be written
  kUnsupported = 0x08,      // a method, format or feature this build lacks
  kUnsafe = 0x09,           // entries refused: they would leave the folder
  kNotStored = 0x10,        // named files not stored, or names d matched
                            // nothing; the archive was written
  kSourceFile = 0x11,       // a file to store cannot be read, or changed
  kInternal = 0x0F,         // out of memory or a fault in the library
};

// How bad a result is, so that one run with several failures reports the
// worst of them.
inline int Severity(Result result) {
  switch (result) {
    case Result::kSuccess: return 0;
    case Result::kSkipped:
    case Result::kNotStored: return 1;
    case Result::kUnsafe: return 2;
    case Result::kUnsupported: return 3;
    case Result::kPassword: return 4;
    case Result::kDamaged: return 5;
    case Result::kWriteError:
    case Result::kSourceFile: return 6;
    default: return 7;
  }
}

inline Result Worse(Result a, Result b) {
  return Severity(b) > Severity(a) ? b : a;
}
