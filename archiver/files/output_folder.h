// The output folder of an extraction, written only through real folders
// below it: every part of a path is opened without following a symbolic
// link, so nothing lands outside, whatever links the folder holds.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <string>

#include "archiver/files/extract_path.h"
#include "archiver/files/folder_states.h"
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

 private:
  void Visited(const PathParts& parts, std::size_t count, bool made, int fd,
               const std::string& key);

  FolderStates states_;
  int root_ = -1;
  PathParts parent_parts_;
  int parent_ = -1;
};

// What lies at name in folder, without following a link. False if nothing.
bool Lookup(int folder, const std::string& name, struct stat* info);
