// Tab groups, the idle check of the hosts they show and the deferred layout save.
#include <gtest/gtest.h>

#include "comparison/comparison.h"
#include "comparison/layout_restore.h"
#include "framework/executor.h"

namespace kova {
namespace {

using comparison::ComparisonGroup;
using comparison::GroupList;

// The arguments are the left id, the right id and the focused id, and the split is always even.
// pair_of(2, 3, 3) holds tabs 2 and 3 with the right one focused.
ComparisonGroup pair_of(uint64_t left, uint64_t right, uint64_t focused) {
  return {ComparisonGroup::Kind::Pair, left, right, focused, 0.5f};
}

TEST(TabGroupsTest, NewTabsAppendAsSingles) {
  GroupList groups;
  comparison::add_tab_group(groups, 1);
  comparison::add_tab_group(groups, 2);
  comparison::add_tab_group(groups, 1);  // already held
  EXPECT_EQ(groups, (GroupList{ComparisonGroup::single(1), ComparisonGroup::single(2)}));
  // The index counts groups from zero, so tab 2 in the second group gives 1. For an id in no
  // group, group_containing answers nullopt and find_group_entry a null pointer, so callers must
  // check before use.
  EXPECT_EQ(comparison::group_index(groups, 2), 1u);
  EXPECT_EQ(comparison::group_containing(groups, 3), std::nullopt);
  EXPECT_EQ(comparison::find_group_entry(groups, 3), nullptr);
}

TEST(TabGroupsTest, DetachingATab) {
  struct Case {
    const char* name;
    GroupList before;
    uint64_t tab;
    GroupList after;
  };
  // The survivor of a pair takes the pair's place in the list, so 1, (2, 3), 4 without tab 3
  // becomes 1, 2, 4. Both pair rows detach the focused member, once on the right and once on the
  // left.
  const Case cases[] = {
      {"single goes", {ComparisonGroup::single(1), ComparisonGroup::single(2)}, 1, {ComparisonGroup::single(2)}},
      {"pair keeps the other member in place",
       {ComparisonGroup::single(1), pair_of(2, 3, 3), ComparisonGroup::single(4)}, 3,
       {ComparisonGroup::single(1), ComparisonGroup::single(2), ComparisonGroup::single(4)}},
      {"left member", {pair_of(2, 3, 2)}, 2, {ComparisonGroup::single(3)}},
      {"unknown tab", {ComparisonGroup::single(1)}, 9, {ComparisonGroup::single(1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is const, and detach_tab changes the list it is given, so each row works on a
    // copy.
    GroupList groups = c.before;
    comparison::detach_tab(groups, c.tab);
    EXPECT_EQ(groups, c.after);
  }
}

TEST(TabGroupsTest, GroupEquality) {
  EXPECT_EQ(ComparisonGroup::single(1), ComparisonGroup::single(1));
  EXPECT_NE(pair_of(1, 2, 1), pair_of(1, 2, 2));
  auto moved = pair_of(1, 2, 1);
  // The ratio counts in equality just as the focused id does, so list comparisons in the other
  // tests also notice a changed split or focus.
  moved.ratio = 0.6f;
  EXPECT_NE(pair_of(1, 2, 1), moved);
  // The current tab of a pair is its focused member, here the left one.
  EXPECT_EQ(pair_of(1, 2, 1).current_tab(), 1u);
}

// Hosts as the idle check sees them, with a log of the park switches.
struct IdleFixture {
  std::vector<std::string> log;
  std::vector<comparison::IdleCheckTab> tabs;
  // The blocker is what the host answers when asked whether something stands in the way of a
  // switch. A switch_error makes the switch itself fail, which is a later stage of the check.
  void add(uint64_t id, bool parked, bool holds_live, std::optional<EditWindowError> blocker = std::nullopt,
           std::optional<EditWindowError> switch_error = std::nullopt) {
    comparison::IdleCheckTab t;
    t.tab_id = id;
    t.parked = parked;
    t.holds_live = holds_live;
    t.blocker = [blocker] { return blocker; };
    // The callback keeps the address of this fixture, so the fixture must stay where it is while
    // its tabs are in use; a moved or copied one would log into the old object.
    t.set_shown = [this, id, switch_error](bool shown) -> std::optional<EditWindowError> {
      // A failing switch returns before it logs, so the log holds only the switches that took
      // effect.
      if (switch_error) return switch_error;
      log.push_back(std::to_string(id) + (shown ? ":live" : ":park"));
      return std::nullopt;
    };
    tabs.push_back(std::move(t));
  }
};

TEST(CheckTabsIdleTest, WhichHostsChange) {
  struct Case {
    const char* name;
    std::vector<uint64_t> shown;
    std::vector<std::string> log;
  };
  // Tab 1 live, tab 2 parked, tab 3 live and holding itself live.
  const Case cases[] = {
      {"show 2", {2}, {"1:park", "2:live"}},
      {"show 1", {1}, {}},
      {"home screen parks every host", {}, {"1:park"}},
      {"show 3", {3}, {"1:park", "3:live"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IdleFixture f;
    f.add(1, false, false);
    f.add(2, true, false);
    f.add(3, false, true);
    std::vector<EditWindowError> notices;
    // A host already in its wanted state is left alone, so showing 1 logs nothing. Tab 3 gets no
    // park entry while hidden because it holds itself live, yet showing it still logs 3:live
    // although it is not parked.
    EXPECT_TRUE(comparison::check_tabs_idle(f.tabs, c.shown, [&](const EditWindowError& e) { notices.push_back(e); }));
    EXPECT_EQ(f.log, c.log);
    EXPECT_TRUE(notices.empty());
  }
}

TEST(CheckTabsIdleTest, ABlockedHostStopsBeforeAnythingChanges) {
  IdleFixture f;
  f.add(1, true, false);
  f.add(2, false, false, EditWindowError::busy());
  std::vector<EditWindowError> notices;
  const uint64_t shown[] = {1};
  EXPECT_FALSE(comparison::check_tabs_idle(f.tabs, shown, [&](const EditWindowError& e) { notices.push_back(e); }));
  // Host 1 comes first and would have gone live. The empty log shows that the blockers are asked
  // before the first switch, not host by host along the way.
  EXPECT_TRUE(f.log.empty());
  EXPECT_EQ(notices, std::vector<EditWindowError>{EditWindowError::busy()});
}

TEST(CheckTabsIdleTest, AFailedSwitchKeepsTheEarlierChanges) {
  IdleFixture f;
  f.add(1, false, false);
  // This host has no blocker, so the check passes its first stage and fails only when it makes the
  // switch.
  f.add(2, true, false, std::nullopt, EditWindowError::host("park failed"));
  std::vector<EditWindowError> notices;
  const uint64_t shown[] = {2};
  EXPECT_FALSE(comparison::check_tabs_idle(f.tabs, shown, [&](const EditWindowError& e) { notices.push_back(e); }));
  // The park of host 1 is not undone when host 2 fails. After a false result the hosts may
  // therefore be partly switched, unlike after a blocker.
  EXPECT_EQ(f.log, std::vector<std::string>{"1:park"});
  EXPECT_EQ(notices, std::vector<EditWindowError>{EditWindowError::host("park failed")});
}

TEST(LayoutSaveTest, GateAndDelay) {
  struct Case {
    const char* name;
    // The fields are given in the order closing, dialog, session, folder open pending. Each
    // refused row differs from false, false, true, false in just one field, so each condition is
    // shown to stop the save by itself.
    comparison::LayoutSaveGate gate;
    int saves;
  };
  const Case cases[] = {
      {"allowed", {}, 1},
      {"window closing", {true, false, true, false}, 0},
      {"application dialog", {false, true, true, false}, 0},
      {"no session", {false, false, false, false}, 0},
      {"folder open pending", {false, false, true, true}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    framework::ManualClock clock;
    framework::ManualExecutor fg(&clock);
    int saves = 0;
    comparison::LayoutSaveScheduler scheduler(fg, [&] { ++saves; });
    scheduler.schedule(c.gate);
    scheduler.schedule(c.gate);  // a pending save takes no second one
    // The delay is 160 ms on the manual clock: nothing has run at 159, and one more millisecond
    // makes the save due. No real time passes.
    fg.advance(framework::Millis(159));
    EXPECT_EQ(saves, 0);
    fg.advance(framework::Millis(1));
    EXPECT_EQ(saves, c.saves);
    // A refused gate must leave nothing pending either, or the scheduler would turn away the next
    // allowed save as a second one.
    EXPECT_FALSE(scheduler.pending());
  }
}

TEST(LayoutSaveTest, CancelledOrDroppedSavesNothing) {
  framework::ManualClock clock;
  framework::ManualExecutor fg(&clock);
  int saves = 0;
  {
    comparison::LayoutSaveScheduler scheduler(fg, [&] { ++saves; });
    scheduler.schedule({});
    scheduler.cancel();
    EXPECT_FALSE(scheduler.pending());
    scheduler.schedule({});  // a new one after the cancel
    fg.advance(framework::Millis(200));
    EXPECT_EQ(saves, 1);
    // This save is still pending when the scheduler goes out of scope. The executor outlives it,
    // so the destructor has to drop the task, or the advance below would run it after its
    // scheduler is gone.
    scheduler.schedule({});
  }
  fg.advance(framework::Millis(200));
  EXPECT_EQ(saves, 1);
}

TEST(RestoreEntriesTest, PathsFollowTheFirstPairThatHoldsThem) {
  namespace fs = std::filesystem;
  comparison::LayoutRestoreState state;
  struct Case {
    uint64_t tab;
    std::optional<fs::path> before, after;
  } cases[] = {
      {1, fs::path("/n/notes/a.md"), fs::path("/n/ideas/a.md")},  // inside a renamed folder
      {2, fs::path("/n/notes"), fs::path("/n/ideas")},            // the folder itself
      {3, fs::path("/n/notes2/b.md"), fs::path("/n/notes2/b.md")},  // a neighbour by name only
      {4, fs::path("/n/c.md"), fs::path("/n/d.md")},              // the second pair
      {5, std::nullopt, std::nullopt},                            // untitled
  };
  // Only the path is set; the other fields of the saved document keep their defaults, and an
  // untitled one keeps an empty path.
  for (const auto& c : cases) state.restore_pending[c.tab] = records::SavedDocument{.path = c.before};
  // The first pair wins over a later one for the same path.
  comparison::rebase_restore_paths(state, {{"/n/notes", "/n/ideas"}, {"/n/c.md", "/n/d.md"}, {"/n/ideas", "/x"}});
  // Pairs are not chained: tab 1 goes from /n/notes/a.md to /n/ideas/a.md and stops there, though
  // the third pair would take /n/ideas on to /x.
  for (const auto& c : cases) EXPECT_EQ(state.restore_pending.at(c.tab).path, c.after) << c.tab;
}

}  // namespace
}  // namespace kova
