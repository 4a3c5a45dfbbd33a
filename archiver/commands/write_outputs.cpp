/*
 * Turns the command's options into the list of archives to write, and that list into the files the
 * disk scan must skip. ChooseOutputs starts each archive from the command's default actions,
 * applies the -u switches over them, and resolves each name through symbolic links to the path
 * that will be written. NeverStored comes after it, since it takes the ids of files and folders
 * from those resolved paths.
 */
#include "archiver/commands/write_outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "archiver/files/temp_file.h"

namespace {

// The kernel's own limit on links followed in one path.
constexpr int kMaxLinks = 40;

// Where a chain of symbolic links ends, followed also when its last target
// does not exist yet: a new archive is written there, not over the link.
bool FollowLinks(std::string* path, std::string* error) {
  // Each pass replaces path by the target of one link. A path that is not a link, or that lstat
  // cannot find, ends the chain with success; links that form a circle use up the passes and end
  // in the error below.
  for (int followed = 0; followed < kMaxLinks; ++followed) {
    struct stat info;
    if (lstat(path->c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
      return true;
    char target[PATH_MAX];
    ssize_t length = readlink(path->c_str(), target, sizeof target);
    // readlink cuts a long target without saying so, so a result that fills the whole buffer may
    // be incomplete and counts as a failure.
    if (length < 0 || length == static_cast<ssize_t>(sizeof target))
      break;
    std::string next(target, static_cast<std::size_t>(length));
    // A relative target starts from the link's own folder: a/b pointing to c/d gives a/c/d.
    std::size_t slash = path->rfind('/');
    if (next[0] != '/' && slash != std::string::npos)
      next = path->substr(0, slash + 1) + next;
    *path = next;
  }
  *error = *path + ": the symbolic links naming the archive cannot be followed";
  return false;
}

// A link is written through, so that it goes on naming the archive.
Result Locate(const std::string& name, Output* output, std::string* error) {
  output->name = name;
  output->path = name;
  if (!FollowLinks(&output->path, error))
    return Result::kWriteError;
  struct stat info;
  // Where stat fails the output counts as new: exists stays false and the mode keeps its default.
  if (stat(output->path.c_str(), &info) != 0)
    return Result::kSuccess;
  output->exists = true;
  output->mode = info.st_mode & 07777;
  char resolved[PATH_MAX];
  // Resolved paths let ChooseOutputs recognise two spellings of one existing archive by comparing
  // strings.
  if (realpath(output->path.c_str(), resolved) != nullptr)
    output->path = resolved;
  return Result::kSuccess;
}

Result CheckNewArchive(const std::string& name, const Format& format,
                       std::string* error) {
  // Formats are compared by address. An extension that gives no format is accepted; only one that
  // belongs to another format is refused.
  const Format* named = WrittenFormatOfExtension(name);
  if (named != nullptr && named != &format) {
    *error = "!" + name + ": a new archive of -u takes the base archive's "
             "type, " + std::string(format.name);
    return Result::kUsage;
  }
  ExistingFile existing = LookAtExisting(name);
  if (existing.kind != ExistingFile::kMissing &&
      existing.format != &format) {
    *error = name + " exists and is not a " + std::string(format.name) +
             " archive; it is left as it is";
    return Result::kNotArchive;
  }
  return Result::kSuccess;
}

Result CheckAnti(const UpdateSwitch& update, const Format& format,
                 std::string* error) {
  // The 3 is the value of UpdateAction::kAnti.
  for (int action : update.actions)
    if (action == 3 && !format.can.anti_items) {
      *error = "action 3 (anti-item) exists only in " +
               FormatsThatCan(&Capabilities::anti_items) + " archives: " +
               update.token;
      return Result::kUnsupported;
    }
  return Result::kSuccess;
}

// Adds the file at path, if there is one.
void AddId(const std::string& path, std::vector<FileId>* ids) {
  // stat follows links, so the id is that of the file itself; a path that cannot be reached adds
  // nothing.
  struct stat info;
  if (stat(path.c_str(), &info) == 0)
    ids->push_back({info.st_dev, info.st_ino});
}

// Compares device and inode, so that "." and a full path to the same folder are equal. If either
// stat fails the answer is false.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

Result ChooseOutputs(const Options& options, const Format& format,
                     std::vector<Output>* outputs, std::string* error) {
  ActionSet defaults = DefaultActions(options.command);
  Output base;
  base.is_base = true;
  base.actions = defaults;
  bool keep_base = false;
  std::vector<Output> extra;
  for (const UpdateSwitch& update : options.updates) {
    keep_base = keep_base || update.hyphen;
    if (Result result = CheckAnti(update, format, error);
        result != Result::kSuccess)
      return result;
    // Switches without a new archive's name add up in base.actions, each over the one before. A
    // switch with a name starts again from the defaults, so pairs given for the base do not reach
    // it.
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
    if (Result result = CheckNewArchive(update.new_archive, format, error);
        result != Result::kSuccess)
      return result;
    if (Result result = Locate(update.new_archive, &output, error);
        result != Result::kSuccess)
      return result;
    extra.push_back(std::move(output));
  }
  if (keep_base && extra.empty()) {
    *error = "-u- leaves the base archive as it is and no -u switch names a "
             "new archive (!name): nothing is written";
    return Result::kUsage;
  }
  if (Result result = Locate(options.archive, &base, error);
      result != Result::kSuccess)
    return result;
  // The base goes first, so it is also built and committed before the new archives.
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

std::vector<FileId> NeverStored(const Options& options,
                                const Selection& selection,
                                const std::vector<Output>& outputs,
                                const std::string& base_folder) {
  std::vector<FileId> ids;
  AddId(options.archive, &ids);
  for (const Output& output : outputs) {
    AddId(output.path, &ids);
    std::string folder = FolderOf(output.path);
    // In the base folder only the archive itself is skipped: leaving out that whole folder would
    // leave the scan nothing to store.
    if (!output.is_base && !selection.NamesGiven() &&
        !SameFile(folder, base_folder))
      AddId(folder, &ids);
  }
  return ids;
}
