// The temporary file that a new archive is built in, in the -w folder or
// beside the archive, named after the archive it is for
// ("name.zip.qh-Ab12Cd.tmp"). It is removed unless it was committed, so no
// failure that the process survives leaves it behind. Its writer holds an
// flock on it from before its name appears until the writer is done, so
// one left by a killed writer is told from a live one's: see
// RemoveStaleTempFiles.
#pragma once

#include <sys/types.h>

#include <string>

class TempFile {
 public:
  TempFile() = default;
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  ~TempFile();

  // folder: where to make it; archive: the path of the archive it is for.
  // Made readable by its owner only until it is committed.
  bool Create(const std::string& folder, const std::string& archive,
              std::string* error);

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Flushes the data to disk. The file stays open, and locked, until the
  // TempFile goes: after a commit that keeps the new archive locked.
  bool Finish(std::string* error);

  // Gives the finished file its mode and renames it over target, copying
  // it beside target first when the two lie on different file systems, and
  // flushes target's folder.
  bool CommitOver(const std::string& target, mode_t mode, std::string* error);

 private:
  void Discard();

  int fd_ = -1;
  std::string path_;
};

// Removes from folder the temporary files of archive that no live writer
// holds: those left by a writer that was killed.
void RemoveStaleTempFiles(const std::string& folder,
                          const std::string& archive);

// The folder part of a path: "." for a bare name.
std::string FolderOf(const std::string& path);
