// The folders below an output folder that one extraction goes through, and
// what each becomes once the extraction is done. A folder this run makes
// is private (0700) while it is filled, whatever order its entry comes
// in; at the end it gets its entry's stored mode and time, or, without an
// entry, the default mode under the umask. A folder that was there keeps
// the mode and time it had when the run first went through it, unless its
// entry replaces them; then it loses at once the bits for others that its
// entry does not grant.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "archiver/files/extract_path.h"

// The mode a folder is made with while it is filled.
constexpr unsigned kFillingMode = 0700;

class FolderStates {
 public:
  // The key of the folder at the first count of parts.
  static std::string Key(const PathParts& parts, std::size_t count);

  // The folder at key, on the run's first visit: made by this run, or
  // found there (info: its state then).
  void Made(const std::string& key, const PathParts& parts);
  void Found(const std::string& key, const PathParts& parts,
             const struct stat& info);
  bool Known(const std::string& key) const;
  // Whether this run made the folder at key.
  bool WasMade(const std::string& key) const;

  // The archive's entry for the folder at parts (open at fd): its stored
  // mode and time apply to a folder this run made, and with replace to one
  // that was there. The last entry of a name counts.
  void Stored(const PathParts& parts, int fd, unsigned mode, bool has_mtime,
              std::time_t mtime, long mtime_ns, bool replace);

  // What to set at the end, the deepest folders first, so that no folder
  // closes before what lies below it is done.
  struct Final {
    PathParts parts;
    bool set_mode = false;
    unsigned mode = 0;
    bool set_time = false;
    timespec time{};
  };
  std::vector<Final> Finals() const;

 private:
  struct State {
    PathParts parts;
    bool made = false;
    struct stat before {};  // of a folder found there
    bool stored = false;    // its entry gives mode and time
    unsigned mode = 0;
    bool has_mtime = false;
    timespec mtime{};
    bool kept = false;  // it was there and its entry came: its time goes back
  };
  std::map<std::string, State> states_;
};
