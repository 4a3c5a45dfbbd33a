// A parsed command: the command letter, the archive, the names, and every
// switch of the command language, checked for well-formed values.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

enum class Recurse { kOff, kOn, kWildcardsOnly };

// A name or wildcard, or a list file of them, to take in or leave out.
struct NameRef {
  std::string text;
  bool list_file = false;
  // Unset: the command's own -r setting applies.
  std::optional<Recurse> recurse;
};

// What extraction does with a file that already exists.
enum class Overwrite {
  kNever,           // leave it, name it, and end with the skipped result
  kAll,             // -aoa, -y
  kSkip,            // -aos
  kRenameNew,       // -aou
  kRenameExisting,  // -aot
};

// One -m parameter: key and value as given ("x" "9", "0" "LZMA:d=24").
struct MethodParam {
  std::string key;
  std::string value;
  std::string token;  // the switch as written, for reports
};

// The update states p q r x y z w, in that order.
inline constexpr std::string_view kUpdateStates = "pqrxyzw";

// One -u switch.
struct UpdateSwitch {
  bool hyphen = false;  // "-u-": leaves the base archive unchanged
  // The action (0..3) per state of kUpdateStates; -1 where not given.
  std::array<int, 7> actions{-1, -1, -1, -1, -1, -1, -1};
  std::string new_archive;  // behind '!'; empty for the base archive
  std::string token;
};

struct Options {
  char command = 0;  // one of a d e l t u x
  std::string archive;
  std::string base_dir;          // empty when none was given
  std::vector<NameRef> names;    // command-line names, then -i
  std::vector<NameRef> excludes; // -x
  Recurse recurse = Recurse::kOn;
  std::optional<std::string> output_dir;  // -o
  std::optional<std::string> password;    // -p
  std::optional<Overwrite> overwrite;     // -ao
  bool yes = false;                       // -y
  bool hide = false;                      // -hide
  std::vector<MethodParam> methods;       // -m
  std::optional<std::string> type;        // -t, lower case
  std::vector<UpdateSwitch> updates;      // -u
  std::optional<std::string> work_dir;    // -w; empty: the temporary folder
  std::optional<std::string> sfx_module;  // -sfx; empty: the built-in one

  // -ao if given, else overwrite with -y, else never.
  Overwrite OverwriteMode() const;
};

// Parses the tokens of a command line. False, with error naming the
// offending token, for an unknown command or switch, a bad value or a
// missing archive name.
bool ParseOptions(const std::vector<std::string>& tokens, Options* options,
                  std::string* error);
