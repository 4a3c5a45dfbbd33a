// The output folder of an extraction, written only through real folders
// below it: every part of a path is opened without following a symbolic
// link, so nothing lands outside, whatever links the folder holds.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "archiver/files/extract_path.h"
#include "archiver/files/folder_states.h"
#include "archiver/files/stage.h"
#include "archiver/result_codes.h"

class OutputFolder {
 public:
  OutputFolder() = default;
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // The folder itself is created where missing, along the path as given.
  Result Open(const std::string& path, std::string* error);

  // The folder that holds the last of parts, its folders created where
  // missing when create is set. The descriptor stays valid until the next
  // call. kUnsafe when a part is a symbolic link.
  Result Parent(const PathParts& parts, bool create, int* fd,
                std::string* error);

  // Opens the folder at the first count of parts (created where missing,
  // private while this run fills it: see FolderStates); the caller closes
  // the descriptor.
  Result OpenFolder(const PathParts& parts, std::size_t count, bool create,
                    int* fd, std::string* error);

  // The archive's entry for the folder at parts, open at fd (see
  // FolderStates::Stored).
  void StoredFolder(const PathParts& parts, int fd, unsigned mode,
                    bool has_mtime, std::time_t mtime, long mtime_ns,
                    bool replace);

  // Gives every folder the run went through its final mode and time.
  void FinishFolders();

  // Whether nothing can lie at parts but what this run put there: the
  // folder that holds it was made by this run, and parts is no folder that
  // the run went through.
  bool Fresh(const PathParts& parts) const;

  // Whether parts is a folder that this run made.
  bool Made(const PathParts& parts) const {
    return states_.WasMade(FolderStates::Key(parts, parts.size()));
  }

  // From here on, what lands at a name at the top of the folder that is
  // not there yet is made in a stage (see stage.h) and appears at Publish.
  Result StartStaging(std::string* error);
  bool Staging() const { return stage_.Active(); }
  // Whether what lands at the top name goes to the stage.
  bool Stages(const std::string& top) const {
    return stage_.Active() && stage_.Takes(top);
  }
  // Moves what is staged into the folder, and stops staging.
  Result Publish(std::string* error);
  // Removes what is staged, and the folders that Open made.
  void Discard();

 private:
  // Where the path that starts with top begins.
  int Top(const std::string& top) const;
  void Visited(const PathParts& parts, std::size_t count, bool made, int fd,
               const std::string& key);

  FolderStates states_;
  int root_ = -1;
  std::vector<std::string> made_;  // by Open, the outermost first
  bool root_made_ = false;
  Stage stage_;
  PathParts parent_parts_;
  int parent_ = -1;
};

// What lies at name in folder, without following a link. False if nothing.
bool Lookup(int folder, const std::string& name, struct stat* info);
