/*
 * Decides for one new archive what becomes of each old entry and which disk items join it.
 * MakePlan walks the old entries first, takes a step for each from its state and the action table,
 * and marks the disk items it met; the unmarked ones are then treated as new names. Steps keep the
 * order of the old entries, so old_steps[i] belongs to old[i].
 */
#include "archiver/commands/write_plan.h"

namespace {

TimedItem OnDisk(const DiskItem& item) {
  return {item.mtime_ns, item.size, item.kind == DiskKind::kFolder};
}

UpdateState StateOf(const ArchivedEntry& entry, const DiskScan& disk,
                    const Selection& selection, std::size_t* disk_index) {
  if (!selection.Selects(entry.name))
    return UpdateState::kP;
  std::size_t found = disk.Find(entry.name);
  if (found == DiskScan::kNotFound)
    return UpdateState::kQ;
  *disk_index = found;
  return CompareItems(entry.item, OnDisk(disk.items()[found]),
                      entry.precision_ns);
}

}  // namespace

Plan MakePlan(const std::vector<ArchivedEntry>& old, const DiskScan& disk,
              const Selection& selection, const ActionSet& actions) {
  Plan plan;
  std::vector<bool> seen(disk.items().size(), false);
  std::vector<bool> used(disk.items().size(), false);
  for (const ArchivedEntry& entry : old) {
    // One past the last item stands for "not on disk"; StateOf overwrites it only for a selected
    // name that it finds there.
    std::size_t index = disk.items().size();
    UpdateState state = StateOf(entry, disk, selection, &index);
    UpdateAction action = ActionFor(actions, state);
    Step step = action == UpdateAction::kCopy   ? Step::kKeep
                : action == UpdateAction::kAnti ? Step::kAnti
                                                : Step::kDrop;
    if (index < disk.items().size()) {
      seen[index] = true;
      // A folder replacing a file, or the reverse, goes behind the others;
      // a name held twice in the old archive is replaced once.
      bool same_kind = entry.item.is_dir == OnDisk(disk.items()[index]).is_dir;
      // With a.txt twice in the archive and once on disk, the first entry becomes kReplace and the
      // second stays kDrop.
      if (action == UpdateAction::kCompress && !used[index]) {
        used[index] = true;
        step = same_kind ? Step::kReplace : Step::kDrop;
        if (!same_kind)
          plan.added.push_back(index);
      }
    }
    plan.old_steps.push_back(step);
    // The 0 is only a filler that keeps both lists the same length; read it only where the step is
    // kReplace.
    plan.replace_by.push_back(step == Step::kReplace ? index : 0);
  }
  UpdateAction new_files = ActionFor(actions, UpdateState::kR);
  for (std::size_t i = 0; i < disk.items().size(); ++i)
    if (!seen[i] && new_files == UpdateAction::kCompress)
      plan.added.push_back(i);
    else if (!seen[i] && new_files == UpdateAction::kAnti)
      plan.anti_added.push_back(i);
  return plan;
}
