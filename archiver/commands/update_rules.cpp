#include "archiver/commands/update_rules.h"

namespace {

using A = UpdateAction;

constexpr int Index(UpdateState state) { return static_cast<int>(state); }

constexpr std::int64_t kSecond = 1'000'000'000;

std::int64_t Modulo(std::int64_t value, std::int64_t divisor) {
  std::int64_t rest = value % divisor;
  return rest < 0 ? rest + divisor : rest;
}

// Which actions make sense per state: nothing is copied from an archive
// that lacks the name, nothing compressed from a disk that lacks it.
bool Possible(UpdateState state, int action) {
  if (action == 1)
    return state != UpdateState::kR;
  if (action == 2)
    return state != UpdateState::kP && state != UpdateState::kQ;
  return action == 0 || action == 3;
}

}  // namespace

ActionSet DefaultActions(char command) {
  switch (command) {
    case 'd':
      return {A::kCopy, A::kIgnore, A::kIgnore, A::kIgnore,
              A::kIgnore, A::kIgnore, A::kIgnore};
    case 'u':
      return {A::kCopy, A::kCopy, A::kCompress, A::kCopy,
              A::kCompress, A::kCopy, A::kCompress};
    default:  // a
      return {A::kCopy, A::kCopy, A::kCompress, A::kCompress,
              A::kCompress, A::kCompress, A::kCompress};
  }
}

Result ApplyUpdateSwitch(const UpdateSwitch& update, ActionSet* actions,
                       std::string* error) {
  for (int i = 0; i < static_cast<int>(update.actions.size()); ++i) {
    int action = update.actions[i];
    if (action < 0)
      continue;
    std::string pair = std::string(1, kUpdateStates[i]) + std::to_string(action);
    if (!Possible(static_cast<UpdateState>(i), action)) {
      *error = "state " + std::string(1, kUpdateStates[i]) +
               " cannot take action " + std::to_string(action) + ": " + pair +
               " in " + update.token;
      return Result::kUsage;
    }
    (*actions)[i] = static_cast<UpdateAction>(action);
  }
  return Result::kSuccess;
}

bool NeedsDisk(const ActionSet& actions) {
  A q = actions[Index(UpdateState::kQ)];
  for (UpdateState state : {UpdateState::kX, UpdateState::kY,
                            UpdateState::kZ, UpdateState::kW})
    if (actions[Index(state)] != q)
      return true;
  return actions[Index(UpdateState::kR)] != A::kIgnore;
}

UpdateState CompareItems(const TimedItem& archived, const TimedItem& on_disk,
                         std::int64_t precision_ns) {
  // Archives round times their own way (zip's DOS time up or down to 2 s),
  // so the disk's time is cut to whole seconds at most before comparing.
  std::int64_t grain = precision_ns < kSecond ? precision_ns : kSecond;
  std::int64_t disk_time = on_disk.mtime_ns - Modulo(on_disk.mtime_ns, grain);
  std::int64_t difference = archived.mtime_ns - disk_time;
  if (difference >= precision_ns)
    return UpdateState::kX;
  if (difference <= -precision_ns)
    return UpdateState::kY;
  bool same = archived.is_dir == on_disk.is_dir &&
              (archived.is_dir || archived.size == on_disk.size);
  return same ? UpdateState::kZ : UpdateState::kW;
}
