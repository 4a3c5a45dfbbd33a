// The hard links of one extraction. A link is made to the name this run
// placed for its target; a link to a symbolic link is checked where the new
// link lies, since a shallower place lets the same "../" chain climb out.
// Formats that store a group's data on a later link (cpio's newc) leave
// the earlier names empty until that link comes: they are then linked to
// the name that holds the data.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "archiver/files/extract_path.h"
#include "archiver/files/output_folder.h"
#include "archiver/formats/archive_reader.h"
#include "archiver/result_codes.h"

// A hard link that carries its group's data (all of cpio's but the first
// of a group): read and checked as a file is.
bool HoldsGroupData(const Entry& entry);

class HardLinks {
 public:
  HardLinks(OutputFolder& output, bool flat) : output_(output), flat_(flat) {}

  // The parts of a hard link's stored target, as this run placed it.
  // kUnsafe when the target could not be extracted at all.
  Result Target(const std::string& stored, PathParts* target,
                std::string* error) const;

  // Records where the entry stored at stored was written (a numbered name
  // under -aou differs).
  void Placed(const PathParts& stored, const PathParts& placed);

  // Whether this run wrote an entry stored at stored, and where.
  bool Wrote(const PathParts& stored, PathParts* placed) const;
  // The file at placed is gone again: nothing links to it any more.
  void Removed(const PathParts& placed);

  // Makes temp in folder a hard link to target, for a link that will be
  // at link; kSkipped when this run did not write target (a file that was
  // there is never linked to).
  Result Link(const PathParts& target, const PathParts& link, int folder,
              const std::string& temp, std::string* error);

  // A link that carried its own data was written at placed: target and the
  // links made to it so far become links to placed.
  Result Relink(const PathParts& target, const PathParts& placed,
                std::string* error);

  // The first name of a group, written empty: its data comes on a later
  // link (see Entry::data_later). Waiting gives those still waiting.
  void AwaitsData(const PathParts& placed);
  std::vector<PathParts> Waiting() const;

  // The data that a link to target carried failed: the names of target's
  // group that this run wrote and that are still empty, waiting for it,
  // are removed. Returns them.
  std::vector<PathParts> DropEmpty(const PathParts& target);

 private:
  PathParts Resolve(const PathParts& target) const;
  Result CheckSymbolicTarget(int folder, const std::string& name,
                             const PathParts& link, std::string* error) const;
  Result Replace(const PathParts& from, const PathParts& name,
                 std::string* error);
  bool RemoveEmpty(const PathParts& name);

  OutputFolder& output_;
  bool flat_;
  std::map<std::string, PathParts> placed_;
  // The keys of every name this run wrote: only those are ever replaced.
  std::set<std::string> written_;
  // A target's key, and the names linked to it by this run.
  std::map<std::string, std::vector<PathParts>> groups_;
  std::map<std::string, PathParts> waiting_;
};
