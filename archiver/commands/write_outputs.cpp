#include "archiver/commands/write_outputs.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace {

// A link is written through, so that it goes on naming the archive.
void Locate(const std::string& name, Output* output) {
  output->name = name;
  output->path = name;
  struct stat info;
  if (stat(name.c_str(), &info) != 0)
    return;
  output->exists = true;
  output->mode = info.st_mode & 07777;
  char resolved[PATH_MAX];
  if (realpath(name.c_str(), resolved) != nullptr)
    output->path = resolved;
}

Result CheckNewArchive(const std::string& name, ArchiveType type,
                       std::string* error) {
  std::optional<ArchiveType> named = TypeFromExtension(name);
  if (named && *named != type) {
    *error = "!" + name + ": a new archive of -u takes the base archive's "
             "type, " + TypeName(type);
    return Result::kUsage;
  }
  FileKind kind = DetectFileKind(name);
  bool same = kind == FileKind::kMissing ||
              (kind == FileKind::kZip) == (type == ArchiveType::kZip);
  if (kind == FileKind::kOther || kind == FileKind::kUnreadable || !same) {
    *error = name + " exists and is not a " + std::string(TypeName(type)) +
             " archive; it is left as it is";
    return Result::kNotArchive;
  }
  return Result::kSuccess;
}

// Anti-items exist only in the native type.
Result CheckAnti(const UpdateSwitch& update, ArchiveType type,
                 std::string* error) {
  for (int action : update.actions)
    if (action == 3 && type != ArchiveType::kSevenZip) {
      *error = "action 3 (anti-item) exists only in 7z archives: " +
               update.token;
      return Result::kUnsupported;
    }
  return Result::kSuccess;
}

}  // namespace

Result ChooseOutputs(const Options& options, ArchiveType type,
                     std::vector<Output>* outputs, std::string* error) {
  ActionSet defaults = DefaultActions(options.command);
  Output base;
  base.is_base = true;
  base.actions = defaults;
  bool keep_base = false;
  std::vector<Output> extra;
  for (const UpdateSwitch& update : options.updates) {
    keep_base = keep_base || update.hyphen;
    if (Result result = CheckAnti(update, type, error);
        result != Result::kSuccess)
      return result;
    if (update.new_archive.empty()) {
      if (Result result = ApplyUpdateSwitch(update, &base.actions, error);
          result != Result::kSuccess)
        return result;
      continue;
    }
    Output output;
    output.actions = defaults;
    if (Result result = ApplyUpdateSwitch(update, &output.actions, error);
        result != Result::kSuccess)
      return result;
    if (Result result = CheckNewArchive(update.new_archive, type, error);
        result != Result::kSuccess)
      return result;
    Locate(update.new_archive, &output);
    extra.push_back(std::move(output));
  }
  Locate(options.archive, &base);
  if (!keep_base)
    outputs->push_back(base);
  for (Output& output : extra) {
    for (const Output& other : *outputs)
      if (other.path == output.path || output.path == base.path) {
        *error = "!" + output.name + " names an archive twice";
        return Result::kUsage;
      }
    outputs->push_back(std::move(output));
  }
  return Result::kSuccess;
}
