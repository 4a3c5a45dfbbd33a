// What one new archive is made of: for each entry of the old archive
// whether it is kept, dropped or replaced from disk, and which files from
// disk are added behind them. The update rules decide it name by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archiver/disk_selection.h"
#include "archiver/selection.h"
#include "archiver/update_rules.h"

// An entry of the old archive as the update rules see it.
struct ArchivedEntry {
  std::string name;  // without a trailing '/'
  TimedItem item;
  std::int64_t precision_ns = 1'000'000'000;  // of its time
};

enum class Step { kKeep, kDrop, kReplace };

struct Plan {
  std::vector<Step> old_steps;          // one per old entry, in order
  std::vector<std::size_t> replace_by;  // per old entry: the disk item
  std::vector<std::size_t> added;       // disk items, in the order found

  bool Changes() const;
  std::size_t Count(Step step) const;
};

Plan MakePlan(const std::vector<ArchivedEntry>& old, const DiskScan& disk,
              const Selection& selection, const ActionSet& actions);
