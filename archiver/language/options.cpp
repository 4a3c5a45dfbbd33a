/*
 * Turns the tokens of a command line into Options. The first token that is no switch is the
 * command, the next the archive, then perhaps a base folder, then names; switches may stand
 * anywhere and are applied after the others. All work goes into a local Options, so the caller's
 * is changed only on success.
 */
#include "archiver/language/options.h"

#include <cctype>
#include <string_view>

#include "archiver/language/name_rules.h"
#include "archiver/language/slash_switch.h"
#include "archiver/language/switches.h"

namespace {

constexpr std::string_view kCommands = "adeltux";
// Commands that work on files on disk search no subfolders by default.
constexpr std::string_view kDiskCommands = "adu";

bool EndsWithSeparator(const std::string& name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

bool TakeCommand(const std::string& token, Options* options,
                 std::string* error) {
  // Only a token of one character can be a command, in either case; anything else becomes 0 and is
  // refused.
  char letter = token.size() == 1
                    ? static_cast<char>(std::tolower(
                          static_cast<unsigned char>(token[0])))
                    : 0;
  if (letter == 0 || kCommands.find(letter) == std::string_view::npos) {
    *error = "unknown command: " + token;
    return false;
  }
  options->command = letter;
  // Only a default: ParseOptions applies the switches later, and they may change it.
  options->recurse = kDiskCommands.find(letter) != std::string_view::npos
                         ? Recurse::kOff
                         : Recurse::kOn;
  return true;
}

// The archive, then a base folder right behind it, then names and
// @listfiles.
bool TakeName(const std::string& token, bool first_after_archive,
              Options* options, std::string* error) {
  if (token.empty()) {
    *error = "empty name (\"\")";
    return false;
  }
  bool archive = options->archive.empty();
  // The separator at the end tells a base folder from a name: behind the archive, "src/" is the
  // base folder, "src" a file to archive.
  bool base_dir = !archive && first_after_archive && EndsWithSeparator(token);
  // CheckPathOnDisk leaves a sentence without its subject, which is added here.
  if ((archive || base_dir) && !CheckPathOnDisk(token, error)) {
    *error = (archive ? "the archive " : "the base folder ") + *error +
             ": " + token;
    return false;
  }
  if (archive) {
    options->archive = token;
  } else if (base_dir) {
    options->base_dir = token;
  } else if (token[0] == '@') {
    if (token.size() == 1) {
      *error = "list file name missing: @";
      return false;
    }
    options->names.push_back({token.substr(1), true, std::nullopt});
  } else {
    options->names.push_back({token, false, std::nullopt});
  }
  return true;
}

// Paths on disk take '\' for '/', so that commands written for Windows
// work as they stand.
void UseSlashes(std::string* path) {
  for (char& c : *path)
    if (c == '\\')
      c = '/';
}

void UseSlashesOnDiskPaths(Options* options) {
  UseSlashes(&options->archive);
  UseSlashes(&options->base_dir);
  for (std::optional<std::string>* path :
       {&options->output_dir, &options->work_dir, &options->sfx_module})
    if (*path)
      UseSlashes(&**path);
  for (UpdateSwitch& update : options->updates)
    UseSlashes(&update.new_archive);
  // Only list files are paths on disk; other names and wildcards keep their backslashes here.
  for (std::vector<NameRef>* refs : {&options->names, &options->excludes})
    for (NameRef& ref : *refs)
      if (ref.list_file)
        UseSlashes(&ref.text);
}

}  // namespace

// An explicit overwrite mode wins over yes, which only chooses the default.
Overwrite Options::OverwriteMode() const {
  if (overwrite)
    return *overwrite;
  return yes ? Overwrite::kAll : Overwrite::kNever;
}

bool ParseOptions(const std::vector<std::string>& tokens, Options* options,
                  std::string* error) {
  // -r may come before the command: its default is set with the command,
  // so explicit switches are applied once the command is known.
  Options parsed;
  std::vector<const std::string*> switch_tokens;
  int names_seen = 0;
  for (const std::string& token : tokens) {
    bool after_archive = !parsed.archive.empty();
    if ((!token.empty() && token[0] == '-') ||
        IsSlashSwitch(token, after_archive)) {
      // Points into tokens, which stays unchanged throughout the call.
      switch_tokens.push_back(&token);
    } else if (parsed.command == 0) {
      if (!TakeCommand(token, &parsed, error))
        return false;
    } else {
      // names_seen counts the archive too, so 1 means the name right behind it; switches in
      // between do not count.
      if (!TakeName(token, names_seen == 1, &parsed, error))
        return false;
      ++names_seen;
    }
  }
  for (const std::string* token : switch_tokens)
    if (!ParseSwitchToken(*token, &parsed, error))
      return false;
  if (parsed.command == 0) {
    *error = "no command given";
    return false;
  }
  if (parsed.archive.empty()) {
    *error = "no archive name given";
    return false;
  }
  // Must follow the switches, which may set some of these paths.
  UseSlashesOnDiskPaths(&parsed);
  *options = std::move(parsed);
  return true;
}
