// The update rules of a, d and u: the state of each name, seen in the old
// archive and on disk, and the action each state gets.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "archiver/formats/archive_writer.h"
#include "archiver/language/options.h"
#include "archiver/result_codes.h"

// The states p q r x y z w, in the order of kUpdateStates.
enum class UpdateState { kP, kQ, kR, kX, kY, kZ, kW };

enum class UpdateAction {
  kIgnore = 0,    // no item in the new archive
  kCopy = 1,      // taken from the old archive
  kCompress = 2,  // taken from disk
  kAnti = 3,      // an anti-item: extracting it deletes the name (7z only)
};

using ActionSet = std::array<UpdateAction, 7>;

// The command's own actions: d, a and u as the usage text's notes give them.
ActionSet DefaultActions(char command);

// The actions with a -u switch's pairs applied over them. An error, naming
// the switch, for an action that cannot be done: copying what the old
// archive lacks (r1) or compressing what is not on disk (p2, q2).
Result ApplyUpdateSwitch(const UpdateSwitch& update, ActionSet* actions,
                       std::string* error);

inline UpdateAction ActionFor(const ActionSet& actions, UpdateState state) {
  return actions[static_cast<int>(state)];
}

// Whether the disk has to be looked at: only when some state that depends
// on it gets an action of its own.
bool NeedsDisk(const ActionSet& actions);

// x, y, z or w for a name both in the archive and on disk. Times closer
// than precision_ns (the archive's granularity: 2 s for DOS times, 1 s for
// Unix times, 100 ns for the native type) count as the same; a file
// against a folder counts as a size that differs.
UpdateState CompareItems(const TimedItem& archived, const TimedItem& on_disk,
                         std::int64_t precision_ns);
