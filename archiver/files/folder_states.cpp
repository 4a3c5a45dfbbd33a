/*
 * Keeps one record per folder, keyed by its path, and turns the records into final modes and
 * times. Made or Found opens a record on the first visit, Stored adds what the archive's entry
 * says, and Finals reads them all once the extraction is over. Stored ignores a folder without a
 * record, so the visit has to come first.
 */
#include "archiver/files/folder_states.h"

#include <algorithm>
#include <fstream>

namespace {

// Read from /proc because umask() can report the mask only by setting it, which would briefly
// change it for all threads. Without a Umask line, 022 is assumed.
unsigned ProcessUmask() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key)
    if (key == "Umask:" && status >> key)
      return static_cast<unsigned>(std::stoul(key, nullptr, 8));
  return 022;
}

}  // namespace

std::string FolderStates::Key(const PathParts& parts, std::size_t count) {
  std::string key;
  for (std::size_t i = 0; i < count; ++i)
    key += parts[i] + '/';
  return key;
}

void FolderStates::Made(const std::string& key, const PathParts& parts) {
  State& state = states_[key];
  state.parts = parts;
  state.made = true;
}

void FolderStates::Found(const std::string& key, const PathParts& parts,
                         const struct stat& info) {
  State& state = states_[key];
  state.parts = parts;
  state.before = info;
}

bool FolderStates::Known(const std::string& key) const {
  return states_.count(key) != 0;
}

bool FolderStates::WasMade(const std::string& key) const {
  auto found = states_.find(key);
  return found != states_.end() && found->second.made;
}

void FolderStates::Stored(const PathParts& parts, int fd, unsigned mode,
                          bool has_mtime, std::time_t mtime, long mtime_ns,
                          bool replace) {
  auto found = states_.find(Key(parts, parts.size()));
  if (found == states_.end())
    return;
  State& state = found->second;
  if (!state.made && !replace) {
    state.kept = true;
    return;
  }
  // This only takes bits away: a folder at 0775 whose entry says 0750 drops to 0750 now, while the
  // owner's bits stay as they were so that filling can go on.
  if (!state.made)
    fchmod(fd, state.before.st_mode & 0777 & (mode | kFillingMode));
  state.stored = true;
  state.mode = mode;
  state.has_mtime = has_mtime;
  state.mtime = {mtime, mtime_ns};
}

std::vector<FolderStates::Final> FolderStates::Finals() const {
  unsigned mask = ProcessUmask();
  std::vector<Final> finals;
  for (const auto& [key, state] : states_) {
    Final final{state.parts};
    if (state.stored) {
      final.set_mode = true;
      // Set-id and sticky bits are dropped and the umask applies: 0777 under 022 becomes 0755.
      final.mode = state.mode & 0777 & ~mask;
      final.set_time = state.has_mtime;
      final.time = state.mtime;
    } else if (state.made) {
      final.set_mode = true;
      final.mode = 0777 & ~mask;
    } else if (state.kept) {
      // Writing into the folder moved its time, so the one noted at the first visit is put back.
      final.set_time = true;
      final.time = state.before.st_mtim;
    } else {
      continue;
    }
    finals.push_back(std::move(final));
  }
  std::stable_sort(finals.begin(), finals.end(),
                   [](const Final& a, const Final& b) {
                     return a.parts.size() > b.parts.size();
                   });
  return finals;
}
