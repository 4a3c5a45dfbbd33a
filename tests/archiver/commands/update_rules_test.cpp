/*
 * Checks the steps from comparing times to a finished update plan. CompareItems sorts an archived
 * item and its disk counterpart into a state, an ActionSet gives the action for each state, and
 * MakePlan turns both into a step for each old entry plus a list of disk items to add. Switches
 * are laid over a command's default actions before planning, and NeedsDisk tells from the
 * resulting set whether the disk can change the outcome.
 */
#include "archiver/commands/update_rules.h"

#include <gtest/gtest.h>

#include "archiver/commands/write_plan.h"

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

// A file, not a folder: the last field is the folder flag.
TimedItem File(std::int64_t mtime_ns, std::uint64_t size = 10) {
  return {mtime_ns, size, false};
}

TEST(CompareItems, TimesAtTheArchivesPrecision) {
  struct Case {
    TimedItem archived, on_disk;
    std::int64_t precision;
    UpdateState state;
  };
  // A multiple of every precision below, 2 s included since 1,600,000,000 is even, so the offsets
  // alone decide the rounding.
  const std::int64_t t = 1'600'000'000 * kSecond;
  // The archived time comes first: kY means the disk is newer, kX the archive, kZ the same, kW the
  // same time but different content. At 2 s, a disk time of t + 1 s + 500 ns matches an archived t
  // + 2 s, but t + 1 ns does not: a fraction of a second alone never rounds up to the next step.
  // Folder sizes are ignored, as 0 against 4096 shows.
  const Case cases[] = {
      // DOS times: rounded up or down to 2 s by the writer, still the same.
      {File(t + 2 * kSecond), File(t + kSecond + 500), 2 * kSecond, UpdateState::kZ},
      {File(t), File(t + kSecond + 999), 2 * kSecond, UpdateState::kZ},
      {File(t), File(t + 2 * kSecond), 2 * kSecond, UpdateState::kY},
      {File(t + 4 * kSecond), File(t), 2 * kSecond, UpdateState::kX},
      {File(t + 2 * kSecond), File(t), 2 * kSecond, UpdateState::kX},
      {File(t + 2 * kSecond), File(t + 1), 2 * kSecond, UpdateState::kX},
      // Unix times: whole seconds.
      {File(t), File(t + 999'999'999), kSecond, UpdateState::kZ},
      {File(t), File(t + kSecond), kSecond, UpdateState::kY},
      {File(t - kSecond), File(t - 1), kSecond, UpdateState::kZ},
      {File(t + kSecond), File(t), kSecond, UpdateState::kX},
      // The native type: 100 ns.
      {File(t + 100), File(t + 199), 100, UpdateState::kZ},
      {File(t + 100), File(t + 200), 100, UpdateState::kY},
      {File(t + 100), File(t), 100, UpdateState::kX},
      {File(t + 100), File(t + 1), 100, UpdateState::kX},
      {File(t + 99), File(t), 100, UpdateState::kZ},
      // Same time: the size decides, a file against a folder differs.
      {File(t, 10), File(t, 11), kSecond, UpdateState::kW},
      {File(t), {t, 10, true}, kSecond, UpdateState::kW},
      {{t, 0, true}, {t, 4096, true}, kSecond, UpdateState::kZ},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CompareItems(c.archived, c.on_disk, c.precision), c.state)
        << c.archived.mtime_ns - t << " against " << c.on_disk.mtime_ns - t;
}

TEST(UpdateRules, SwitchesOverTheDefaults) {
  ActionSet actions = DefaultActions('u');
  UpdateSwitch update;
  // One action number per state; -1 keeps the default. Here slots 0 and 2 become kIgnore and slot
  // 3 kCompress, while the other four show the defaults of 'u'.
  update.actions = {0, -1, 0, 2, -1, -1, -1};
  std::string error;
  ASSERT_EQ(ApplyUpdateSwitch(update, &actions, &error), Result::kSuccess);
  EXPECT_EQ(actions, (ActionSet{UpdateAction::kIgnore, UpdateAction::kCopy,
                                UpdateAction::kIgnore, UpdateAction::kCompress,
                                UpdateAction::kCompress, UpdateAction::kCopy,
                                UpdateAction::kCompress}));
}

TEST(UpdateRules, ImpossibleActionsAreRefused) {
  struct Case {
    int state, action;
    Result result;
  };
  // Whether an action is possible depends on the state: 1 is refused for state 2, and 2 for states
  // 0 and 1. Action 4 is refused as well, one past the 3 that every state accepts.
  const Case cases[] = {{2, 1, Result::kUsage}, {0, 2, Result::kUsage},
                        {1, 2, Result::kUsage}, {1, 4, Result::kUsage}};
  for (const Case& c : cases) {
    UpdateSwitch update;
    update.token = "-utest";
    update.actions[c.state] = c.action;
    ActionSet actions = DefaultActions('a');
    // A refused switch must leave the caller's set as it was, and the error must quote the switch.
    ActionSet before = actions;
    std::string error;
    EXPECT_EQ(ApplyUpdateSwitch(update, &actions, &error), c.result);
    EXPECT_NE(error.find("-utest"), std::string::npos) << error;
    EXPECT_EQ(actions, before);
  }
}

TEST(UpdateRules, AntiItemsAreAnActionOfEveryState) {
  for (int state = 0; state < 7; ++state) {
    UpdateSwitch update;
    update.token = "-utest";
    update.actions[state] = 3;
    ActionSet actions = DefaultActions('u');
    std::string error;
    ASSERT_EQ(ApplyUpdateSwitch(update, &actions, &error), Result::kSuccess)
        << error;
    EXPECT_EQ(actions[state], UpdateAction::kAnti);
  }
}

TEST(UpdateRules, TheDiskMattersOnlyWhenItsStatesDiffer) {
  EXPECT_FALSE(NeedsDisk(DefaultActions('d')));
  EXPECT_TRUE(NeedsDisk(DefaultActions('a')));
  EXPECT_TRUE(NeedsDisk(DefaultActions('u')));
  ActionSet d = DefaultActions('d');
  // One state with an action unlike the others is enough to make the disk matter.
  d[static_cast<int>(UpdateState::kZ)] = UpdateAction::kCopy;
  EXPECT_TRUE(NeedsDisk(d));
}

// Plans that the end-to-end table does not reach: names held twice, and a
// folder that replaces a file of the same name.
TEST(MakePlan, DuplicatesAndKindsThatChange) {
  Selection selection;
  std::string error;
  ASSERT_TRUE(selection.Build(Options{}, &error));
  DiskScan disk;
  DiskItem same;
  same.mtime_ns = 5 * kSecond;
  DiskItem folder;
  folder.kind = DiskKind::kFolder;
  folder.mtime_ns = 5 * kSecond;
  ASSERT_TRUE(disk.Add("a.txt", "", same));
  ASSERT_TRUE(disk.Add("b", "", folder));
  // A name already in the scan is refused, so the folder keeps index 1.
  ASSERT_FALSE(disk.Add("b", "", folder));
  std::vector<ArchivedEntry> old = {
      {"a.txt", File(kSecond, 0)}, {"a.txt", File(kSecond, 0)},
      {"b", File(kSecond, 0)}, {"c", File(kSecond, 0)}};
  Plan plan = MakePlan(old, disk, selection, DefaultActions('a'));
  // The first a.txt is replaced by the newer disk file and its duplicate dropped. The file b is
  // dropped because the disk holds a folder of that name, which is added as item 1 instead of
  // replacing it. The entry c is not on disk and stays. Item 0 is missing from the added list
  // because kReplace already covers it.
  EXPECT_EQ(plan.old_steps, (std::vector<Step>{Step::kReplace, Step::kDrop,
                                               Step::kDrop, Step::kKeep}));
  EXPECT_EQ(plan.added, (std::vector<std::size_t>{1}));
  EXPECT_TRUE(plan.Changes());
}

}  // namespace
