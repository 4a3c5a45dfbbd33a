/*
 * Tells whether a plan alters the archive: something is added, or an old entry is not kept, as
 * with 2 kKeep among 3 steps.
 */
#include <algorithm>

#include "archiver/formats/archive_writer.h"

bool Plan::Changes() const {
  return !added.empty() || !anti_added.empty() ||
         Count(Step::kKeep) != old_steps.size();
}

std::size_t Plan::Count(Step step) const {
  return static_cast<std::size_t>(
      std::count(old_steps.begin(), old_steps.end(), step));
}
