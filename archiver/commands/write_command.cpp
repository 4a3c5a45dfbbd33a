// a, d and u: every archive is built in a temporary file, flushed to disk,
// and renamed over the old one only once all of them are complete. On any
// failure the old archives stay as they were and the temporary files go.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "archiver/commands/commands.h"
#include "archiver/commands/entry_loop.h"
#include "archiver/commands/write_outputs.h"
#include "archiver/commands/write_plan.h"
#include "archiver/files/archive_lock.h"
#include "archiver/files/disk_selection.h"
#include "archiver/files/temp_file.h"
#include "archiver/formats/archive_type.h"
#include "archiver/formats/archive_writer.h"
#include "archiver/language/name_rules.h"

namespace {

// Everything one command needs to write its archives.
struct Job {
  const Format* format = nullptr;
  std::unique_ptr<ArchiveWriter> writer;
  std::vector<Output> outputs;
  std::unique_ptr<OldArchive> old_archive;  // none for a new archive
  std::vector<ArchivedEntry> old;
  DiskScan disk;
};

Result Fail(Result result, const std::string& error, Report& report) {
  report.Summary("Error: " + Printable(error));
  return result;
}

Result CheckNames(const Selection& selection, std::string* error) {
  if (!selection.NamesGiven())
    return Result::kSuccess;
  for (const Selection::Pattern& pattern : selection.Includes())
    if (!CheckNameToArchive(pattern.text, error))
      return Result::kUsage;
  return Result::kSuccess;
}

// A folder as the parser gives it ('/' only), without trailing separators.
std::string BaseFolder(const std::string& base_dir) {
  std::string folder = base_dir;
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  return folder.empty() ? "." : folder;
}

Result ScanIfNeeded(const Options& options, const Selection& selection,
                    Job* job, std::string* error) {
  bool needed = false;
  for (const Output& output : job->outputs)
    needed = needed || NeedsDisk(output.actions);
  if (!needed)
    return Result::kSuccess;
  std::string base_folder = BaseFolder(options.base_dir);
  std::vector<FileId> skip =
      NeverStored(options, selection, job->outputs, base_folder);
  return ScanDisk(base_folder, selection, skip, &job->disk, error)
             ? Result::kSuccess
             : Result::kSourceFile;
}

std::string WorkFolder(const Options& options, const Output& output) {
  if (!options.work_dir)
    return FolderOf(output.path);
  if (!options.work_dir->empty())
    return BaseFolder(*options.work_dir);
  const char* temp = std::getenv("TMPDIR");
  return temp != nullptr && *temp != '\0' ? temp : "/tmp";
}

Result WriteOne(const Job& job, const Plan& plan, TempFile* temp,
                std::vector<std::string>* problems, std::string* error) {
  Result result = job.writer->Write(job.old_archive.get(),
                                    {&plan, &job.disk, temp->fd()}, problems,
                                    error);
  if (result == Result::kSuccess && !temp->Finish(error))
    return Result::kWriteError;
  return result;
}

// The file mode creation gives, for archives that are new.
mode_t Umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 022;
}

void ReportPlan(const Job& job, const Output& output, const Plan& plan,
                Report& report) {
  for (std::size_t i = 0; i < plan.old_steps.size(); ++i) {
    if (plan.old_steps[i] == Step::kReplace)
      report.Line("Updating " + Printable(job.old[i].name));
    else if (plan.old_steps[i] == Step::kDrop)
      report.Line("Deleting " + Printable(job.old[i].name));
    else if (plan.old_steps[i] == Step::kAnti)
      report.Line("Anti     " + Printable(job.old[i].name));
  }
  for (std::size_t index : plan.added)
    report.Line("Adding   " + Printable(std::string(job.disk.items()[index].name)));
  for (std::size_t index : plan.anti_added)
    report.Line("Anti     " + Printable(std::string(job.disk.items()[index].name)));
  std::size_t anti = plan.Count(Step::kAnti) + plan.anti_added.size();
  report.Summary(Printable(output.name) + " (" + std::string(job.format->name) + "): " +
                 std::to_string(plan.added.size()) + " added, " +
                 std::to_string(plan.Count(Step::kReplace)) + " updated, " +
                 std::to_string(plan.Count(Step::kDrop)) + " deleted, " +
                 std::to_string(plan.Count(Step::kKeep)) + " kept" +
                 (anti != 0 ? ", " + std::to_string(anti) + " anti-items"
                            : std::string()));
}

// New entries of an archive whose data is encrypted, written without -p,
// are not: no protection is dropped unsaid.
void WarnUnencrypted(const Options& options, const Job& job, const Plan& plan,
                     Report& report) {
  bool adds = !plan.added.empty() || plan.Count(Step::kReplace) != 0;
  if (adds && !options.password && job.old_archive != nullptr &&
      job.old_archive->DataEncrypted())
    report.Summary("Warning: the archive's data is encrypted, but no "
                   "password (-p) was given: the new entries are not "
                   "encrypted");
}

// The archives that change, built in their temporary files but not yet in
// place, and what the report will say of them.
struct Built {
  struct Pending {
    const Output* output;
    TempFile temp;
  };
  bool prepared = false;  // the job was made ready: its warnings count
  std::vector<Pending> pending;
  std::vector<Plan> plans;
  std::vector<std::string> notes;     // the archives left as they were
  std::vector<std::string> problems;  // the writer's, beside its error
};

// Builds every archive that changes; nothing is reported yet.
Result BuildAll(const Options& options, const Selection& selection,
                const Job& job, Built* built, std::string* error) {
  for (const Output& output : job.outputs) {
    Plan plan = MakePlan(job.old, job.disk, selection, output.actions);
    bool empty = plan.Count(Step::kDrop) == plan.old_steps.size() &&
                 plan.added.empty() && plan.anti_added.empty();
    if (output.is_base && output.exists && !plan.Changes()) {
      built->notes.push_back(Printable(output.name) +
                             ": nothing to change, left as it was");
      continue;
    }
    if (!output.exists && empty) {
      built->notes.push_back(Printable(output.name) +
                             ": nothing to store, not created");
      continue;
    }
    TempFile temp;
    std::vector<std::string> problems;
    if (!temp.Create(WorkFolder(options, output), output.path, error))
      return Result::kWriteError;
    Result result = WriteOne(job, plan, &temp, &problems, error);
    if (result != Result::kSuccess) {
      built->problems = std::move(problems);
      *error += "; nothing was changed";
      return result;
    }
    built->pending.push_back({&output, std::move(temp)});
    built->plans.push_back(std::move(plan));
  }
  return Result::kSuccess;
}

// Puts the built archives in place, each with its report lines.
Result CommitAll(const Options& options, const Job& job, Built* built,
                 Report& report) {
  mode_t fresh = 0666 & ~Umask();
  std::string error;
  for (std::size_t i = 0; i < built->pending.size(); ++i) {
    Built::Pending& pending = built->pending[i];
    const Output& output = *pending.output;
    if (!pending.temp.CommitOver(output.path,
                                 output.exists ? output.mode : fresh, &error))
      return Fail(Result::kWriteError, error, report);
    ReportPlan(job, output, built->plans[i], report);
    WarnUnencrypted(options, job, built->plans[i], report);
  }
  return Result::kSuccess;
}

// Why no type could be chosen for an archive of this kind.
Result TypeFailure(ExistingFile::Kind kind) {
  switch (kind) {
    case ExistingFile::kOther:
    case ExistingFile::kNotRegular: return Result::kNotArchive;
    case ExistingFile::kUnreadable: return Result::kArchiveNotFound;
    default: return Result::kUsage;
  }
}

Result Prepare(const Options& options, const Selection& selection, Job* job,
               std::string* error) {
  if (options.sfx_module) {
    *error = "-sfx: self-extracting archives cannot be made on this "
             "platform; nothing was written";
    return Result::kUnsupported;
  }
  ExistingFile existing = LookAtExisting(options.archive);
  if (existing.kind == ExistingFile::kMissing && options.command == 'd') {
    *error = "archive not found: " + options.archive;
    return Result::kArchiveNotFound;
  }
  if (options.command == 'd' && !options.base_dir.empty()) {
    // Without it the names would default to "*": every entry would go.
    *error = "d takes no base folder: " + options.base_dir +
             " (name a folder to delete without the trailing separator)";
    return Result::kUsage;
  }
  if (!ChooseArchiveType(options.type, options.archive, existing,
                         &job->format, error))
    return TypeFailure(existing.kind);
  Result result = CheckNames(selection, error);
  if (result == Result::kSuccess)
    result = job->format->make_writer({options.methods, options.password},
                                      &job->writer, error);
  if (result == Result::kSuccess)
    result = ChooseOutputs(options, *job->format, &job->outputs, error);
  if (result == Result::kSuccess && existing.kind != ExistingFile::kMissing)
    result = job->writer->OpenOld(options.archive, &job->old_archive,
                                  &job->old, error);
  if (result == Result::kSuccess)
    result = ScanIfNeeded(options, selection, job, error);
  return result;
}

// d takes its names from the archive: each must match some entry.
bool WarnUnmatchedEntries(const Selection& selection,
                          const std::vector<ArchivedEntry>& old,
                          Report& report) {
  NameMatches matches;
  for (const ArchivedEntry& entry : old)
    selection.MarkMatches(entry.name, &matches.matched);
  matches.complete = true;
  return WarnUnmatched(selection, matches, report) != Result::kSuccess;
}

// Everything before the commit: the job made ready, then its archives
// built.
Result Attempt(const Options& options, const Selection& selection, Job* job,
               Built* built, std::string* error) {
  Result result = Prepare(options, selection, job, error);
  if (result != Result::kSuccess)
    return result;
  built->prepared = true;
  for (const Output& output : job->outputs) {
    RemoveStaleTempFiles(WorkFolder(options, output), output.path);
    RemoveStaleTempFiles(FolderOf(output.path), output.path);
  }
  return BuildAll(options, selection, *job, built, error);
}

// The report of an attempt, and its archives put in place when it
// succeeded.
Result Finish(const Options& options, const Selection& selection,
              const Job& job, Built* built, Result result,
              const std::string& error, Report& report) {
  if (!built->prepared)
    return Fail(result, error, report);
  for (const std::string& note : job.disk.not_stored)
    report.Summary("Warning: " + Printable(note));
  bool unmatched = options.command == 'd' &&
                   WarnUnmatchedEntries(selection, job.old, report);
  for (const std::string& note : built->notes)
    report.Summary(note);
  if (result != Result::kSuccess) {
    for (const std::string& problem : built->problems)
      report.Summary("Error: " + Printable(problem));
    return Fail(result, error, report);
  }
  result = CommitAll(options, job, built, report);
  if (result == Result::kSuccess && (!job.disk.not_stored.empty() || unmatched))
    return Result::kNotStored;
  return result;
}

}  // namespace

Result RunWrite(const Options& options, const Selection& selection,
                Questions& questions, Report& report) {
  // Held until every archive is written: a second writer waits, then
  // works on this one's result.
  ArchiveLock lock;
  lock.Acquire(options.archive);
  Job job;
  Built built;
  std::string error;
  Result result = Attempt(options, selection, &job, &built, &error);
  // An archive that cannot be read or kept without a password, where no
  // -p was given: once more, as with -p, with the one typed.
  Options typed = options;
  if (result == Result::kPassword && !options.password &&
      (typed.password = questions.Password(options.archive))) {
    built = Built();
    job = Job();
    error.clear();
    result = Attempt(typed, selection, &job, &built, &error);
  }
  return Finish(typed, selection, job, &built, result, error, report);
}
