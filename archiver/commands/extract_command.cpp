// e and x: each selected entry is placed below the output folder by the
// safety rules, written under a temporary name, checked, then renamed into
// place. Folder times and permissions are set last, since writing into a
// folder changes its time. An anti-item removes its name below the output
// folder instead: a file or link at once (never what a link points to), a
// folder at the end, and only once it is empty. An archive whose data is
// certain only at its end is extracted into a stage (see stage.h),
// published once it is certain.
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "archiver/commands/commands.h"
#include "archiver/commands/entry_jobs.h"
#include "archiver/commands/entry_loop.h"
#include "archiver/commands/hard_links.h"
#include "archiver/files/extract_path.h"
#include "archiver/files/lazy_file.h"
#include "archiver/files/output_folder.h"
#include "archiver/files/pending_file.h"

namespace {

// Numbered names tried before giving up on -aou and -aot.
constexpr int kMaxNumbered = 100000;
// Folders whose descriptor queued files may hold at once: well below the
// usual limit of 1,024 descriptors, whatever the entries in flight.
constexpr std::size_t kMaxHeldFolders = 128;

struct Counts {
  long files = 0;
  long folders = 0;
  long skipped = 0;
  long refused = 0;
  long failed = 0;
  long removed = 0;
};

std::string Join(const PathParts& parts) {
  std::string path;
  for (const std::string& part : parts)
    path += (path.empty() ? "" : "/") + part;
  return path;
}

// Where an entry at parts lands when it is written under name.
PathParts WithName(PathParts parts, const std::string& name) {
  parts.back() = name;
  return parts;
}

class Extraction {
 public:
  Extraction(const Options& options, ArchiveReader& reader,
             Questions& questions, Report& report, unsigned threads)
      : options_(options), reader_(reader), questions_(questions),
        report_(report),
        mode_(options.OverwriteMode()), flat_(options.command == 'e'),
        links_(output_, flat_), jobs_(reader, report, threads) {}

  Result Run(const Selection& selection);

 private:
  Result Visit(const Entry& entry);
  Result MakeCertain(const Entry& entry, const PathParts& parts);
  Result SettleStage(Result result);
  Result ExtractFolder(const Entry& entry, const PathParts& parts);
  Result ClearEarlierFile(const Entry& entry, const PathParts& parts);
  void CheckFolder(const Entry& entry, const PathParts& parts);
  Result ExtractItem(const Entry& entry, const PathParts& parts);
  Result ChooseName(const Entry& entry, const PathParts& parts, int folder,
                    std::string* name, bool* proceed, bool* again);
  Overwrite Ask(const Entry& entry, const PathParts& placed,
                const struct stat& existing);
  Result FreeName(int folder, const std::string& name, std::string* free);
  Result WriteItem(const Entry& entry, const PathParts& parts, int folder,
                   const std::string& name, std::string* error);
  Result WriteFile(const Entry& entry, int folder, const std::string& name,
                   std::string* error);
  void AwaitPending(const PathParts& parts);
  Result HoldFolder(int folder, const std::string& key, std::string* error);
  Result QueueFile(const Entry& entry, const PathParts& parts, int folder,
                   const std::string& name, bool again);
  Result Extracted(const Entry& entry, const PathParts& parts,
                   const std::string& name, bool again);
  Result WriteLinkedData(const Entry& entry, const PathParts& placed,
                         int folder, std::string* error);
  void DropGroup(const PathParts& target, const std::string& why);
  Result WriteLink(const Entry& entry, const PathParts& parts, int folder,
                   const std::string& name, std::string* error);
  Result Fail(const Entry& entry, Result result, const std::string& error);
  Result Remove(const Entry& entry, const PathParts& parts);
  void RemoveFolders();
  void Summarize(const std::string& output);

  const Options& options_;
  ArchiveReader& reader_;
  Questions& questions_;
  Report& report_;
  Overwrite mode_;
  std::string output_path_;  // the output folder as given
  std::string quit_at_;      // the entry whose question was answered Quit
  bool stopped_ = false;     // the archive's data failed its check
  bool flat_;
  OutputFolder output_;
  HardLinks links_;
  Counts counts_;
  std::vector<std::pair<PathParts, std::string>> anti_folders_;  // and paths
  EntryJobs jobs_;
  // The paths of files still being decoded, as stored and under their
  // final names.
  std::unordered_multiset<std::string> pending_;
  // The folders being checked and those above them: a later entry of one
  // of these names waits for the check.
  std::unordered_multiset<std::string> checking_;
  // The folders made or found for an entry, each counted once.
  std::unordered_set<std::string> folders_;
  // The folder the last queued file went to, and the descriptors that
  // queued files still hold.
  std::string queued_key_;
  std::shared_ptr<const FolderHandle> queued_folder_;
  std::vector<std::weak_ptr<const FolderHandle>> held_folders_;
};

Result Extraction::Run(const Selection& selection) {
  std::string output = options_.output_dir.value_or(
      options_.base_dir.empty() ? "." : options_.base_dir);
  output_path_ = output;
  std::string error;
  Result opened = output_.Open(output, &error);
  if (opened == Result::kSuccess && !reader_.Certain())
    opened = output_.StartStaging(&error);
  if (opened != Result::kSuccess) {
    ReportError(report_, error);
    return opened;
  }
  NameMatches matches;
  Result result = ForEachSelected(
      reader_, selection, report_,
      [&](const Entry& entry, bool* stop) {
        Result visited = Visit(entry);
        *stop = !quit_at_.empty() || stopped_;
        return visited;
      },
      [&](const std::string& damage) {
        ++counts_.failed;
        jobs_.Line("FAILED      " + Printable(damage));
      },
      &matches);
  result = Worse(result, jobs_.Drain());
  // Cut off before the data of a hard-link group came.
  if (!matches.complete)
    for (const PathParts& target : links_.Waiting())
      DropGroup(target, (quit_at_.empty() ? "the archive ends"
                                          : "extraction stopped") +
                            std::string(" before the data of its hard links"));
  result = SettleStage(result);
  RemoveFolders();
  output_.FinishFolders();
  Summarize(output);
  if (!quit_at_.empty())
    report_.Summary("Warning: stopped at " + quit_at_ +
                    " as answered: the entries after it were not extracted");
  return Worse(result, WarnUnmatched(selection, matches, report_));
}

Result Extraction::Visit(const Entry& entry) {
  PathParts parts;
  std::string reason;
  if (entry.type == EntryType::kFolder && NamesOutputFolder(entry.path)) {
    counts_.folders += flat_ ? 0 : 1;
    return Result::kSuccess;
  }
  if (!SafeParts(entry.path, &parts, &reason)) {
    ++counts_.refused;
    jobs_.Line("Refused     " + Printable(entry.path) + ": " + reason);
    return Result::kUnsafe;
  }
  // Removing a name is a serial step: what is queued is in place first.
  if (entry.anti) {
    PathParts removed = flat_ ? PathParts{parts.back()} : parts;
    if (Result certain = MakeCertain(entry, removed);
        certain != Result::kSuccess)
      return certain;
    jobs_.Drain();
    return Remove(entry, removed);
  }
  if (entry.type == EntryType::kFolder) {
    if (flat_ && !entry.check_data)
      return Result::kSuccess;
    if (Result certain = MakeCertain(entry, parts); certain != Result::kSuccess)
      return certain;
    AwaitPending(parts);
    if (entry.check_data) {
      CheckFolder(entry, parts);
      return Result::kSuccess;
    }
    return flat_ ? Result::kSuccess : ExtractFolder(entry, parts);
  }
  if (entry.type == EntryType::kOther) {
    ++counts_.refused;
    jobs_.Line("Refused     " + Printable(entry.path) +
                 ": a device, pipe or socket is not extracted");
    return Result::kUnsupported;
  }
  if (flat_)
    parts = {parts.back()};
  if (Result certain = MakeCertain(entry, parts); certain != Result::kSuccess)
    return certain;
  AwaitPending(parts);
  return ExtractItem(entry, parts);
}

// While the data is not certain, entries go to the stage; one that would
// change what was there before (a name taken at the top, an anti-item's
// removal) makes the data certain first, and what is staged is published.
Result Extraction::MakeCertain(const Entry& entry, const PathParts& parts) {
  if (!output_.Staging() || (!entry.anti && output_.Stages(parts.front())))
    return Result::kSuccess;
  jobs_.Drain();
  std::string error;
  Result result = reader_.Confirm(&error);
  if (result == Result::kSuccess)
    result = output_.Publish(&error);
  if (result != Result::kSuccess) {
    ReportError(report_, error);
    stopped_ = true;
  }
  return result;
}

// Once the reading is over, what is staged appears, or goes where the data
// failed its check. A failure of the reading was reported by it, and one
// found here after a stop (a Quit) is reported here.
Result Extraction::SettleStage(Result result) {
  if (!output_.Staging())
    return result;
  std::string error;
  Result certain = reader_.Confirm(&error);
  if (certain == Result::kSuccess) {
    certain = output_.Publish(&error);
    if (certain != Result::kSuccess)
      ReportError(report_, error);
    return Worse(result, certain);
  }
  if (!quit_at_.empty())
    ReportError(report_, error);
  output_.Discard();
  if (counts_.files + counts_.folders > 0)
    report_.Summary("Removed " + Counted(counts_.files, "file", "files") +
                    " and " + Counted(counts_.folders, "folder", "folders") +
                    " extracted: the archive's data failed its check");
  counts_.files = counts_.folders = 0;
  return Worse(result, certain);
}

// What an entry's placement looks at on disk must be there: a file still
// being decoded at its path or at a folder above it is committed first, as
// a serial run would have done.
void Extraction::AwaitPending(const PathParts& parts) {
  std::string path;
  for (const std::string& part : parts) {
    path += (path.empty() ? "" : "/") + part;
    if (pending_.count(path) != 0) {
      jobs_.Drain();
      return;
    }
  }
  if (checking_.count(path) != 0)
    jobs_.Drain();
}

// Its stored mode and time are set at the end (see FolderStates).
Result Extraction::ExtractFolder(const Entry& entry, const PathParts& parts) {
  if (Result cleared = ClearEarlierFile(entry, parts);
      cleared != Result::kSuccess)
    return cleared;
  std::string error;
  int fd = -1;
  Result result = output_.OpenFolder(parts, parts.size(), true, &fd, &error);
  if (result != Result::kSuccess)
    return Fail(entry, result, error);
  output_.StoredFolder(parts, fd, entry.mode, entry.has_mtime, entry.mtime,
                       entry.mtime_ns, mode_ == Overwrite::kAll);
  close(fd);
  if (folders_.insert(Join(parts)).second)
    ++counts_.folders;
  return Result::kSuccess;
}

// A file that this run wrote for an earlier entry of the folder's name
// makes way for it: the last entry wins, as for files.
Result Extraction::ClearEarlierFile(const Entry& entry,
                                    const PathParts& parts) {
  PathParts earlier;
  if (!links_.Wrote(parts, &earlier) || earlier != parts)
    return Result::kSuccess;
  std::string error;
  int folder = -1;
  Result result = output_.Parent(parts, false, &folder, &error);
  if (result != Result::kSuccess)
    return Fail(entry, result, error);
  struct stat info;
  if (!Lookup(folder, parts.back(), &info) || S_ISDIR(info.st_mode))
    return Result::kSuccess;
  if (unlinkat(folder, parts.back().c_str(), 0) != 0)
    return Fail(entry, Result::kWriteError,
                "cannot remove the file of that name: " +
                    std::string(std::strerror(errno)));
  links_.Removed(parts);
  --counts_.files;
  return Result::kSuccess;
}

// The folder's stored bytes are read and checked first; what they hold is
// dropped.
void Extraction::CheckFolder(const Entry& entry, const PathParts& parts) {
  // What goes into it waits for it, as for a file being decoded, where its
  // placement changes what lies there first: a file this run wrote at its
  // name, or a folder found there whose mode -y applies at once. Otherwise
  // its contents go on beside the check (a tree of many folders would
  // otherwise be decoded one folder at a time), and only a later entry of
  // its own name waits for it.
  std::string path = Join(parts);
  PathParts earlier;
  bool held = !flat_ && (links_.Wrote(parts, &earlier) ||
                         (mode_ == Overwrite::kAll && !output_.Fresh(parts)));
  if (held)
    pending_.insert(path);
  for (std::size_t depth = 1; !flat_ && depth <= parts.size(); ++depth)
    checking_.insert(Join({parts.begin(), parts.begin() + depth}));
  jobs_.Decode(
      entry, [](std::int64_t, const void*, std::size_t) { return true; },
      nullptr,
      [this, entry, parts, path, held](Result result,
                                       const std::string& error) {
        if (held)
          pending_.erase(pending_.find(path));
        for (std::size_t depth = 1; !flat_ && depth <= parts.size(); ++depth)
          checking_.erase(
              checking_.find(Join({parts.begin(), parts.begin() + depth})));
        if (result != Result::kSuccess)
          return Fail(entry, result, error);
        return flat_ ? Result::kSuccess : ExtractFolder(entry, parts);
      });
}

Result Extraction::ExtractItem(const Entry& entry, const PathParts& parts) {
  std::string error;
  int folder = -1;
  Result result = output_.Parent(parts, true, &folder, &error);
  if (result != Result::kSuccess)
    return Fail(entry, result, error);
  std::string name = parts.back();
  bool proceed = false, again = false;
  result = ChooseName(entry, parts, folder, &name, &proceed, &again);
  if (!proceed)
    return result;
  if (entry.type == EntryType::kFile)
    return QueueFile(entry, parts, folder, name, again);
  // Hard links are serial steps: their targets must be in place.
  if (entry.type == EntryType::kHardlink)
    jobs_.Drain();
  result = WriteItem(entry, parts, folder, name, &error);
  if (result == Result::kSuccess)
    return Extracted(entry, parts, name, again);
  result = Fail(entry, result, error);
  PathParts target;
  if (HoldsGroupData(entry) &&
      links_.Target(entry.link_target, &target, &error) == Result::kSuccess)
    DropGroup(target, "the data of its hard links failed");
  return result;
}

// An entry again of a name this run wrote is reported and counted once.
Result Extraction::Extracted(const Entry& entry, const PathParts& parts,
                             const std::string& name, bool again) {
  links_.Placed(parts, WithName(parts, name));
  if (entry.data_later && entry.type == EntryType::kFile)
    links_.AwaitsData(WithName(parts, name));
  if (again)
    return Result::kSuccess;
  ++counts_.files;
  jobs_.Line("Extracting  " + Printable(entry.path) +
             (name != parts.back() ? "  as " + Printable(name) : ""));
  return Result::kSuccess;
}

// What -y and -ao make of a name that is taken: a file that this run wrote
// for an earlier entry of the name is replaced (the last entry wins), one
// that was there before goes by the switches.
Result Extraction::ChooseName(const Entry& entry, const PathParts& parts,
                              int folder, std::string* name, bool* proceed,
                              bool* again) {
  struct stat info;
  PathParts earlier;
  *proceed = true;
  if (links_.Wrote(parts, &earlier) && Lookup(folder, earlier.back(), &info)) {
    *name = earlier.back();
    *again = true;
    return Result::kSuccess;
  }
  // A folder that this run made stays, whatever the switches: bsdtar and
  // GNU tar refuse the later entry too.
  if (output_.Made(parts)) {
    *proceed = false;
    ++counts_.skipped;
    jobs_.Line("Skipped     " + Printable(entry.path) +
               ": a folder of that name was extracted");
    return mode_ == Overwrite::kSkip ? Result::kSuccess : Result::kSkipped;
  }
  if (output_.Fresh(parts) || !Lookup(folder, *name, &info))
    return Result::kSuccess;
  Overwrite mode =
      mode_ == Overwrite::kNever ? Ask(entry, WithName(parts, *name), info)
                                 : mode_;
  if (mode == Overwrite::kAll)
    return Result::kSuccess;
  *proceed = false;
  std::string shown = Printable(entry.path);
  if (mode == Overwrite::kNever || mode == Overwrite::kSkip) {
    ++counts_.skipped;
    jobs_.Line("Skipped     " + shown + ": a file of that name exists");
    return mode == Overwrite::kNever ? Result::kSkipped : Result::kSuccess;
  }
  // Numbered names are chosen among the files on disk: all of them.
  jobs_.Drain();
  std::string numbered;
  Result result = FreeName(folder, *name, &numbered);
  if (result != Result::kSuccess)
    return Fail(entry, result, "no free numbered name for " + *name);
  if (mode == Overwrite::kRenameExisting) {
    if (renameat(folder, name->c_str(), folder, numbered.c_str()) != 0)
      return Fail(entry, Result::kWriteError,
                  "cannot rename the existing file: " +
                      std::string(std::strerror(errno)));
    jobs_.Line("Renamed     existing " + shown + " to " +
                 Printable(numbered));
  } else {
    *name = numbered;
  }
  *proceed = true;
  return Result::kSuccess;
}

// Without -y or -ao, the user is asked, where there is a terminal; an
// answer for all the files sets the mode for the rest of the run. No
// answer leaves the file as no terminal does.
Overwrite Extraction::Ask(const Entry& entry, const PathParts& placed,
                          const struct stat& existing) {
  std::string shown = Join(placed);
  if (output_path_ != ".")
    shown = output_path_ + (output_path_.back() == '/' ? "" : "/") + shown;
  switch (questions_.Replace(AboutReplacing(shown, existing, entry))) {
    case ReplaceAnswer::kYes: return Overwrite::kAll;
    case ReplaceAnswer::kNo: return Overwrite::kSkip;
    case ReplaceAnswer::kAlways: return mode_ = Overwrite::kAll;
    case ReplaceAnswer::kSkipAll: return mode_ = Overwrite::kSkip;
    case ReplaceAnswer::kRenameAll: return mode_ = Overwrite::kRenameNew;
    case ReplaceAnswer::kQuit: quit_at_ = Printable(entry.path); break;
    case ReplaceAnswer::kNone: break;
  }
  return Overwrite::kNever;
}

Result Extraction::FreeName(int folder, const std::string& name,
                            std::string* free) {
  struct stat info;
  for (int n = 1; n <= kMaxNumbered; ++n) {
    *free = NumberedName(name, n);
    if (!Lookup(folder, *free, &info))
      return Result::kSuccess;
  }
  return Result::kWriteError;
}

Result Extraction::WriteItem(const Entry& entry, const PathParts& parts,
                             int folder, const std::string& name,
                             std::string* error) {
  if (HoldsGroupData(entry))
    return WriteLinkedData(entry, WithName(parts, name), folder, error);
  return WriteLink(entry, parts, folder, name, error);
}

// A hard link that carries the data of its group: written as a file, then
// the names already linked take its data.
Result Extraction::WriteLinkedData(const Entry& entry, const PathParts& placed,
                                   int folder, std::string* error) {
  PathParts target;
  Result result = links_.Target(entry.link_target, &target, error);
  if (result == Result::kSuccess)
    result = WriteFile(entry, folder, placed.back(), error);
  if (result == Result::kSuccess)
    result = links_.Relink(target, placed, error);
  return result;
}

// The data of target's hard-link group failed or never came: the names
// linked so far, empty while they waited for it, go, so that no file of
// the group is left without its data.
void Extraction::DropGroup(const PathParts& target, const std::string& why) {
  for (const PathParts& name : links_.DropEmpty(target)) {
    --counts_.files;
    jobs_.Line("Removed     " + Printable(Join(name)) + ": " + why);
  }
}

Result Extraction::WriteFile(const Entry& entry, int folder,
                             const std::string& name, std::string* error) {
  PendingFile file;
  Result result = file.Create(folder, entry.mode, error);
  if (result == Result::kSuccess)
    result = reader_.ReadData(
        [&](std::int64_t offset, const void* data, std::size_t size) {
          return file.Write(offset, data, size);
        },
        error);
  if (result == Result::kSuccess)
    result = file.Commit(name, entry.size_known ? entry.size : -1,
                         entry.has_mtime, entry.mtime, entry.mtime_ns, error);
  return result;
}

// The file's data is decoded into a pending file and renamed into place
// on the worker that decodes it, where the format allows; reported in
// archive order.
Result Extraction::QueueFile(const Entry& entry, const PathParts& parts,
                             int folder, const std::string& name, bool again) {
  std::string error, folder_key = Join({parts.begin(), parts.end() - 1});
  Result held = HoldFolder(folder, folder_key, &error);
  if (held != Result::kSuccess)
    return Fail(entry, held, error);
  std::string stored = Join(parts), key = Join(WithName(parts, name));
  pending_.insert(stored);
  pending_.insert(key);
  auto file = std::make_shared<LazyFile>(queued_folder_, entry.mode);
  jobs_.Decode(
      entry,
      [file](std::int64_t offset, const void* data, std::size_t size) {
        return file->Write(offset, data, size);
      },
      [file, name, entry](Result decoded, std::string* error) {
        return file->Settle(decoded, name, entry.size_known ? entry.size : -1,
                            entry.has_mtime, entry.mtime, entry.mtime_ns,
                            error);
      },
      [this, stored, key, entry, parts, name, again](
          Result result, const std::string& error) {
        pending_.erase(pending_.find(stored));
        pending_.erase(pending_.find(key));
        return result == Result::kSuccess
                   ? Extracted(entry, parts, name, again)
                   : Fail(entry, result, error);
      },
      std::hash<std::string>()(folder_key));
  return Result::kSuccess;
}

// Files queued into one folder share its descriptor. Past the bound of
// folders held, what is queued is finished first.
Result Extraction::HoldFolder(int folder, const std::string& key,
                              std::string* error) {
  if (queued_folder_ != nullptr && key == queued_key_)
    return Result::kSuccess;
  queued_folder_.reset();
  std::erase_if(held_folders_, [](const auto& held) { return held.expired(); });
  if (held_folders_.size() >= kMaxHeldFolders) {
    jobs_.Drain();
    held_folders_.clear();
  }
  int own = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    *error = "cannot open the folder: " + std::string(std::strerror(errno));
    return Result::kWriteError;
  }
  queued_folder_ = std::make_shared<const FolderHandle>(own);
  queued_key_ = key;
  held_folders_.push_back(queued_folder_);
  return Result::kSuccess;
}

// A symbolic link whose target stays inside, or a hard link to an entry
// already extracted; made under a temporary name, then renamed into place.
Result Extraction::WriteLink(const Entry& entry, const PathParts& parts,
                             int folder, const std::string& name,
                             std::string* error) {
  std::string temp = TemporaryName();
  if (entry.type == EntryType::kSymlink) {
    if (!SafeLinkTarget(parts, entry.link_target, error))
      return Result::kUnsafe;
    if (symlinkat(entry.link_target.c_str(), folder, temp.c_str()) != 0) {
      *error = "cannot create link: " + std::string(std::strerror(errno));
      return Result::kWriteError;
    }
    timespec times[2] = {{entry.mtime, entry.mtime_ns},
                         {entry.mtime, entry.mtime_ns}};
    if (entry.has_mtime)
      utimensat(folder, temp.c_str(), times, AT_SYMLINK_NOFOLLOW);
  } else {
    PathParts target;
    Result result = links_.Target(entry.link_target, &target, error);
    if (result == Result::kSuccess)
      result = links_.Link(target, WithName(parts, name), folder, temp, error);
    if (result != Result::kSuccess)
      return result;
  }
  if (renameat(folder, temp.c_str(), folder, name.c_str()) != 0) {
    *error = "cannot write " + name + ": " + std::strerror(errno);
    unlinkat(folder, temp.c_str(), 0);
    return Result::kWriteError;
  }
  return Result::kSuccess;
}

// A skip (a hard link whose target was kept) counts as -aos says.
Result Extraction::Fail(const Entry& entry, Result result,
                        const std::string& error) {
  if (result == Result::kSkipped) {
    ++counts_.skipped;
    jobs_.Line("Skipped     " + Printable(entry.path) + ": " +
               Printable(error));
    return mode_ == Overwrite::kSkip ? Result::kSuccess : result;
  }
  bool refused = result == Result::kUnsafe;
  ++(refused ? counts_.refused : counts_.failed);
  jobs_.Line((refused ? "Refused     " : "FAILED      ") +
               Printable(entry.path) + ": " + Printable(error));
  return result;
}

Result Extraction::Remove(const Entry& entry, const PathParts& parts) {
  if (entry.type == EntryType::kFolder) {
    if (!flat_)
      anti_folders_.push_back({parts, entry.path});
    return Result::kSuccess;
  }
  std::string error;
  int folder = -1;
  Result result = output_.Parent(parts, false, &folder, &error);
  if (result == Result::kUnsafe)
    return Fail(entry, result, error);
  struct stat info;
  if (result != Result::kSuccess || !Lookup(folder, parts.back(), &info))
    return Result::kSuccess;  // nothing there to remove
  if (S_ISDIR(info.st_mode)) {
    jobs_.Line("Kept        " + Printable(entry.path) +
                 ": a folder, where the anti-item names a file");
    return Result::kSuccess;
  }
  if (unlinkat(folder, parts.back().c_str(), 0) != 0)
    return Fail(entry, Result::kWriteError,
                std::string("cannot remove it: ") + std::strerror(errno));
  ++counts_.removed;
  jobs_.Line("Removing    " + Printable(entry.path));
  return Result::kSuccess;
}

// The deepest first, so that a folder emptied by the removals can go too.
void Extraction::RemoveFolders() {
  std::stable_sort(anti_folders_.begin(), anti_folders_.end(),
                   [](const auto& a, const auto& b) {
                     return a.first.size() > b.first.size();
                   });
  for (const auto& [parts, path] : anti_folders_) {
    std::string error;
    int folder = -1;
    struct stat info;
    if (output_.Parent(parts, false, &folder, &error) != Result::kSuccess ||
        !Lookup(folder, parts.back(), &info) || !S_ISDIR(info.st_mode))
      continue;
    if (unlinkat(folder, parts.back().c_str(), AT_REMOVEDIR) != 0) {
      jobs_.Line("Kept        " + Printable(path) + ": " +
                   (errno == ENOTEMPTY || errno == EEXIST
                        ? std::string("the folder is not empty")
                        : std::strerror(errno)));
      continue;
    }
    ++counts_.removed;
    jobs_.Line("Removing    " + Printable(path));
  }
}

void Extraction::Summarize(const std::string& output) {
  std::string summary =
      "Extracted " + Counted(counts_.files, "file", "files") + " and " +
      Counted(counts_.folders, "folder", "folders") + " into " +
      Printable(output);
  for (auto [count, what] : {std::pair{counts_.skipped, " skipped"},
                             {counts_.refused, " refused"},
                             {counts_.removed, " removed"},
                             {counts_.failed, " failed"}})
    if (count > 0)
      summary += ", " + std::to_string(count) + what;
  report_.Summary(summary);
}

}  // namespace

Result RunExtract(const Options& options, const Selection& selection,
                  Questions& questions, Report& report) {
  std::unique_ptr<ArchiveReader> reader;
  unsigned threads = 0;
  Result opened = OpenToDecode(options, questions, &reader, &threads, report);
  if (opened != Result::kSuccess)
    return opened;
  return Extraction(options, *reader, questions, report, threads)
      .Run(selection);
}
