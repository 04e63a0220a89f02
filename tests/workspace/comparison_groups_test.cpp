// Pairs made, swapped and undone by the user: which combines are refused, where a pair lands,
// the editor mode both members take, and what waits for a composition.
#include <gtest/gtest.h>

#include "counting_fixture.h"
#include "document_host/document_host.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "framework/dispatch.h"
#include "framework/window.h"
#include "workspace/workspace.h"

namespace kova {
namespace {

using comparison::ComparisonGroup;
using workspace::Workspace;
using Kind = ComparisonGroup::Kind;

// Tests write groups straight into the tabs record or go through ws->pairs(), then call settle()
// before they compare, because a combine is not applied inside the call that asks for it. The
// session count in the base TearDown applies here too.
class ComparisonGroupsTest : public test::CountingFixture {
 protected:
  // The base SetUp runs first, so the counting sessions are installed before the app starts.
  void SetUp() override {
    CountingFixture::SetUp();
    framework::App::get().start();
  }
  // Takes an index into tabs, not into groups, and does no bounds check. Groups name their members
  // by tab id, so tests fetch the ids first and build expected groups from them.
  static uint64_t id(Workspace* ws, size_t tab) { return ws->tabs_record().tabs[tab].tab_id; }
  // l is the left member, r the right one and f the one with focus, so f has to equal l or r.
  // Expected values of freshly combined pairs use the default ratio of 0.5.
  static ComparisonGroup pair(uint64_t l, uint64_t r, uint64_t f, float ratio = 0.5f) {
    return ComparisonGroup{Kind::Pair, l, r, f, ratio};
  }
};

TEST_F(ComparisonGroupsTest, RefusedCombinesLeaveTheGroupsAsTheyWere) {
  auto* ws = window_with({"a.md", "b.md", "c.md", "notes.txt"});
  auto& m = ws->tabs_record();
  const uint64_t a = id(ws, 0), b = id(ws, 1), c = id(ws, 2), txt = id(ws, 3);
  // Writing the pair directly keeps the refusals independent of a working combine. Four tabs make
  // three groups here, with b and c sharing the middle one.
  m.groups = {ComparisonGroup::single(a), pair(b, c, c), ComparisonGroup::single(txt)};
  const auto before = m.groups;
  struct Case {
    const char* name;
    uint64_t moved, target;
  } cases[] = {
      {"with itself", a, a},
      {"onto a member of another pair", a, b},
      {"onto a .txt tab", a, txt},
      {"a .txt tab moved", txt, a},
      {"an id no tab has", a + 1000, a},
  };
  // The cases share one window, which works because each must leave the groups equal to before.
  // Query and command are both tried: the command has to refuse by itself even when the caller did
  // not ask first.
  for (const auto& k : cases) {
    EXPECT_FALSE(ws->pairs().can_combine_tabs(k.moved, k.target)) << k.name;
    ws->pairs().combine_tabs_side_by_side(k.moved, k.target);
    settle();
    EXPECT_EQ(m.groups, before) << k.name;
  }
  // A pair member may be the moved tab.
  EXPECT_TRUE(ws->pairs().can_combine_tabs(c, a));
  EXPECT_TRUE(ws->pairs().tab_is_markdown_file(a));
  EXPECT_FALSE(ws->pairs().tab_is_markdown_file(txt));
}

// A combine onto a tab still to be restored waits for its document, then runs from the start.
TEST_F(ComparisonGroupsTest, ACombineWithATabStillToBeRestoredRunsOnceItLoaded) {
  auto* ws = window_with({"a.md"});

  // 4242 is made up; it only has to differ from the id of the open tab.
  const uint64_t a = id(ws, 0), waiting = 4242;
  // file() really writes r.md, so the restore has a document to open.
  ws->layout_restore_state().restore_pending[waiting].path = file("r.md");
  // A tab still to be restored has a group but no entry in tabs, so the record is set up with two
  // groups and one tab.
  ws->tabs_record().groups.push_back(ComparisonGroup::single(waiting));
  ASSERT_TRUE(ws->pairs().can_combine_tabs(a, waiting));
  ws->pairs().combine_tabs_side_by_side(a, waiting);
  // Checked before settle(): the request alone changes no group.
  EXPECT_EQ(ws->tabs_record().groups, (std::vector<ComparisonGroup>{ComparisonGroup::single(a), ComparisonGroup::single(waiting)}));
  settle();
  // The restored document is now a real tab and its pending entry is used up. It keeps the id
  // 4242, otherwise the group that names it would point at nothing.
  ASSERT_EQ(ws->tabs_record().tabs.size(), 2u);
  EXPECT_TRUE(ws->layout_restore_state().restore_pending.empty());
  // The target takes the left side and the moved tab the right side with focus, the same outcome
  // as between two open tabs.
  EXPECT_EQ(ws->tabs_record().groups, (std::vector<ComparisonGroup>{pair(waiting, a, a)}));
  EXPECT_EQ(ws->tabs_record().tabs[ws->tabs_record().active_tab].tab_id, a);
}

TEST_F(ComparisonGroupsTest, TheExtensionTestIgnoresCaseAndWantsMdOrMarkdown) {
  auto* ws = window_with({"a.MD", "b.Markdown", "c.mdx", "d", "e.m\xc4\x8f", "f.\xef\xbd\x8d\xef\xbd\x84"});
  EXPECT_TRUE(ws->pairs().tab_is_markdown_file(id(ws, 0)));
  EXPECT_TRUE(ws->pairs().tab_is_markdown_file(id(ws, 1)));
  // "mdx" only begins like a known extension and "d" has none at all; neither is enough.
  EXPECT_FALSE(ws->pairs().tab_is_markdown_file(id(ws, 2)));
  EXPECT_FALSE(ws->pairs().tab_is_markdown_file(id(ws, 3)));
  // Letters past ASCII spell neither name, not even full-width "md".
  EXPECT_FALSE(ws->pairs().tab_is_markdown_file(id(ws, 4)));
  EXPECT_FALSE(ws->pairs().tab_is_markdown_file(id(ws, 5)));
  // A tab still to be restored counts by its saved path.
  records::SavedDocument saved;
  // No such file is written: a pending tab is judged by the name in its path alone.
  saved.path = dir_.path() / "later.markdown";
  ws->layout_restore_state().restore_pending[777] = saved;
  EXPECT_TRUE(ws->pairs().tab_is_markdown_file(777));
  // A saved document without a path stands for an untitled one and counts as Markdown, like an
  // open untitled tab.
  ws->layout_restore_state().restore_pending[778] = records::SavedDocument{};
  EXPECT_TRUE(ws->pairs().tab_is_markdown_file(778));  // untitled
  saved.path = dir_.path() / "later.txt";
  ws->layout_restore_state().restore_pending[779] = saved;
  EXPECT_FALSE(ws->pairs().tab_is_markdown_file(779));
  // These entries have no group and no file behind them, so they are removed before the window is
  // closed.
  ws->layout_restore_state().restore_pending.clear();
}

TEST_F(ComparisonGroupsTest, TheMovedTabJoinsTheTargetOnTheRightAndBecomesActive) {
  auto* ws = window_with({"a.md", "b.md", "c.md"});
  auto& m = ws->tabs_record();
  const uint64_t a = id(ws, 0), b = id(ws, 1), c = id(ws, 2);
  // The first argument moves, the second is the target. b joins a at index 0, so three groups
  // become two and c slides from index 2 to index 1.
  ws->pairs().combine_tabs_side_by_side(b, a);
  settle();
  ASSERT_EQ(m.groups.size(), 2u);
  EXPECT_EQ(m.groups[0], pair(a, b, b));
  EXPECT_EQ(m.groups[1], ComparisonGroup::single(c));
  EXPECT_EQ(m.tabs[m.active_tab].tab_id, b);
  // A member of that pair moved onto c: a stays where the pair was, the new pair at c's place.
  ws->pairs().combine_tabs_side_by_side(a, c);
  settle();
  ASSERT_EQ(m.groups.size(), 2u);
  // b is left behind as a single at index 0, where the old pair was. The group of c at index 1
  // becomes the new pair, so one pair is dissolved, another is made and the count stays two.
  EXPECT_EQ(m.groups[0], ComparisonGroup::single(b));
  EXPECT_EQ(m.groups[1], pair(c, a, a));
  EXPECT_EQ(m.tabs[m.active_tab].tab_id, a);
}

TEST_F(ComparisonGroupsTest, AnUntitledTabCombines) {
  auto* ws = window_with({"a.md"});
  // The new tab has no path, so there is no extension to judge it by.
  ws->opens().new_file();
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 2u);
  const uint64_t a = id(ws, 0), untitled = id(ws, 1);
  EXPECT_TRUE(ws->pairs().tab_is_markdown_file(untitled));
  ws->pairs().combine_tabs_side_by_side(untitled, a);
  settle();
  ASSERT_EQ(ws->tabs_record().groups.size(), 1u);
  EXPECT_EQ(ws->tabs_record().groups[0], pair(a, untitled, untitled));
}

TEST_F(ComparisonGroupsTest, ThePairTakesSourceFromTheShownTabAndNeverSplit) {
  // Mode 2 is not carried into a pair: both members get 0 instead. Modes 1 and 0 pass through
  // unchanged.
  struct Case {
    uint8_t active_mode;
    uint8_t expected;
  } cases[] = {{2, 0}, {1, 1}, {0, 0}};
  for (const auto& k : cases) {
    auto* ws = window_with({"a.md", "b.md", "c.md"});
    auto& m = ws->tabs_record();
    // Accepts each layout change, so the outcome depends only on which mode the combine picks.
    ws->editor_modes().set_pane_layout_fn([](host::DocumentHost&, uint8_t) -> host::EditStatus { return {}; });
    // The mode is set on c, which is shown but does not join the pair. That proves the mode comes
    // from the active tab and not from either member.
    m.tabs[2].editor_mode = k.active_mode;  // c is active
    ws->pairs().combine_tabs_side_by_side(id(ws, 1), id(ws, 0));
    settle();
    EXPECT_EQ(m.tabs[0].editor_mode, k.expected) << int(k.active_mode);
    EXPECT_EQ(m.tabs[1].editor_mode, k.expected) << int(k.active_mode);
    // Each case starts from a fresh window, since the combine changed both groups and modes.
    close_all();
  }
}

TEST_F(ComparisonGroupsTest, ASecondModeChangeThatFailsSwitchesTheFirstBack) {
  auto* ws = window_with({"a.md", "b.md"});
  auto& m = ws->tabs_record();
  // Both start in mode 2, so the combine has to switch each of them to 0.
  m.tabs[0].editor_mode = 2;
  m.tabs[1].editor_mode = 2;
  host::DocumentHost* second = m.tabs[0].host.get();  // the target is switched second
  std::vector<uint8_t> arranged;
  // The call is recorded before it can fail, so refused attempts show up in arranged too. Only
  // mode 0 on the second host is refused; switching back to 2 would succeed on either.
  ws->editor_modes().set_pane_layout_fn([&](host::DocumentHost& h, uint8_t mode) -> host::EditStatus {
    arranged.push_back(mode);
    if (&h == second && mode == 0) return EditWindowError::unsupported("no panes for this");
    return {};
  });
  // Old notices are dropped so that the one found at the end comes from this combine.
  forget_notices(ws);
  const auto before = m.groups;
  ws->pairs().combine_tabs_side_by_side(id(ws, 1), id(ws, 0));
  settle();
  EXPECT_EQ(m.groups, before);
  // b goes to 0, a is asked for 0 and refuses, then b is put back to 2. a needs no call to go
  // back, because its change never took effect.
  EXPECT_EQ(arranged, (std::vector<uint8_t>{0, 0, 2}));
  EXPECT_EQ(m.tabs[0].editor_mode, 2);
  EXPECT_EQ(m.tabs[1].editor_mode, 2);
  ASSERT_TRUE(secondary_notice(ws));
  EXPECT_NE(secondary_notice(ws)->find("no panes"), std::string::npos);
}

TEST_F(ComparisonGroupsTest, SwapKeepsFocusAndRatioAndUngroupSplitsInPlace) {
  auto* ws = window_with({"z.md", "a.md", "b.md"});
  auto& m = ws->tabs_record();
  const uint64_t z = id(ws, 0), a = id(ws, 1), b = id(ws, 2);
  // 0.3 differs from the default, so a swap that reset the ratio would be noticed.
  m.groups = {ComparisonGroup::single(z), pair(a, b, b, 0.3f)};
  // The flag chooses the action: true swaps the sides, false splits the pair. Either member's id
  // finds the pair.
  ws->pairs().ungroup_comparison(a, true);
  settle();
  // The sides trade places while the focus stays on tab b, which now is on the left. The ratio is
  // not mirrored to 0.7.
  EXPECT_EQ(m.groups[1], pair(b, a, b, 0.3f));
  // A second swap, asked through the other member, restores the order a, b. The split then yields
  // a at index 1 and b at index 2, left member first, with z untouched.
  ws->pairs().ungroup_comparison(b, true);
  settle();
  ws->pairs().ungroup_comparison(a, false);
  settle();
  ASSERT_EQ(m.groups.size(), 3u);
  EXPECT_EQ(m.groups[0], ComparisonGroup::single(z));
  EXPECT_EQ(m.groups[1], ComparisonGroup::single(a));
  EXPECT_EQ(m.groups[2], ComparisonGroup::single(b));
  // A single has nothing to ungroup.
  ws->pairs().ungroup_comparison(a, false);
  EXPECT_EQ(m.groups.size(), 3u);
}

TEST_F(ComparisonGroupsTest, NothingRunsWhileTheGuardIsDown) {
  struct Case {
    const char* name;
    // Takes the value as well, so one function both raises the flag and clears it after the case.
    std::function<void(workspace::DialogsRecord&, bool)> set;
  } cases[] = {
      {"a pair close", [](workspace::DialogsRecord& m, bool on) { m.close_prompts = on; }},
      {"a close prompt", [](workspace::DialogsRecord& m, bool on) { m.close_prompt_open = on; }},
      {"a window close", [](workspace::DialogsRecord& m, bool on) { m.window_closing = on; }},
      {"an application dialog", [](workspace::DialogsRecord& m, bool on) { m.application_dialog = on; }},
      {"Mini mode", [](workspace::DialogsRecord& m, bool on) { m.mini_mode = on; }},
      {"a workspace question", [](workspace::DialogsRecord& m, bool on) { m.dialog_open = on; }},
      {"a window being removed", [](workspace::DialogsRecord& m, bool on) { m.window_removed = on; }},
  };
  for (const auto& k : cases) {
    auto* ws = window_with({"a.md", "b.md", "c.md"});
    auto& m = ws->tabs_record();
    const uint64_t a = id(ws, 0), b = id(ws, 1), c = id(ws, 2);
    m.groups = {ComparisonGroup::single(a), pair(b, c, c)};
    const auto before = m.groups;
    const size_t active = m.active_tab;
    // One flag at a time is raised, so each has to block the requests without help from the
    // others.
    k.set(ws->dialogs_record(), true);
    ws->pairs().combine_tabs_side_by_side(a, b);
    ws->pairs().ungroup_comparison(b, false);
    ws->pairs().ungroup_comparison(b, true);
    ws->activate_adjacent_tab(true);
    ws->activate_adjacent_tab(false);
    settle();
    EXPECT_EQ(m.groups, before) << k.name;
    EXPECT_EQ(m.active_tab, active) << k.name;
    // The flag is cleared before close_all(), so the window is closed without it.
    k.set(ws->dialogs_record(), false);
    close_all();
  }
}

TEST_F(ComparisonGroupsTest, ACombineDuringACompositionRunsAfterItEnds) {
  auto* ws = window_with({"a.md", "b.md"});
  auto& m = ws->tabs_record();
  const uint64_t a = id(ws, 0), b = id(ws, 1);
  auto* view = m.tabs[m.active_tab].view.get();
  // The view gets the keyboard focus first, so the composition belongs to the view the user would
  // be typing in.
  ws->window_handle()->activateWindow();
  view->setFocus();
  pump();
  // A composition is imitated by two separate marks, one in the view's projection and one in the
  // framework. Both are set here and both are cleared before the resume.
  view->projection().marked = true;
  framework::set_composing(view, true);
  ws->pairs().combine_tabs_side_by_side(b, a);
  settle();
  EXPECT_EQ(m.groups.size(), 2u);  // waits
  framework::set_composing(view, false);
  view->projection().marked = false;
  // No real input method ends the composition here, so the test itself asks for the waiting
  // transition to run.
  ws->resume_pending_transition();
  settle();
  ASSERT_EQ(m.groups.size(), 1u);
  EXPECT_EQ(m.groups[0], pair(a, b, b));
}

TEST_F(ComparisonGroupsTest, AWaitingCombineRunsOnlyIfTheGuardStillHolds) {
  auto* ws = window_with({"a.md", "b.md"});

  const uint64_t a = id(ws, 0), b = id(ws, 1);
  auto* view = ws->tabs_record().tabs[ws->tabs_record().active_tab].view.get();
  ws->window_handle()->activateWindow();
  view->setFocus();
  pump();
  view->projection().marked = true;
  framework::set_composing(view, true);
  ws->pairs().combine_tabs_side_by_side(b, a);
  settle();
  // The guard changes after the request was accepted and before it runs. The conditions must
  // therefore be checked again at the resume, not only when the combine is asked for.
  ws->dialogs_record().mini_mode = true;
  framework::set_composing(view, false);
  view->projection().marked = false;
  ws->resume_pending_transition();
  settle();
  EXPECT_EQ(ws->tabs_record().groups.size(), 2u);
  // Cleared before TearDown closes the window.
  ws->dialogs_record().mini_mode = false;
}

TEST_F(ComparisonGroupsTest, TheMenuCombinesWithAChosenTabAndSwapsAndUngroupsItsPair) {
  auto* ws = window_with({"a.md", "b.md", "notes.txt"});
  auto& m = ws->tabs_record();
  const uint64_t a = id(ws, 0), b = id(ws, 1);
  // Opened on the group of b, so b is the tab that will move.
  ws->tab_menu_steps().open(m.groups[1], QPointF(40, 60));
  settle();
  auto rows = ws->tab_menu_steps().items();
  ASSERT_FALSE(rows.empty());
  EXPECT_TRUE(rows[0].enabled);
  EXPECT_EQ(rows[0].command, (comparison::TabMenuCommand{0, 1, 0}));
  ws->tab_menu_steps().run(rows[0].command);
  // The first command combines nothing yet; it replaces the rows with the tabs to choose from. The
  // rows must be read again, because the earlier copy still holds the old menu.
  rows = ws->tab_menu_steps().items();
  // Only a: the .txt tab is no candidate.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].label, "a.md");
  ws->tab_menu_steps().run(rows[0].command);
  settle();
  ASSERT_EQ(m.groups.size(), 2u);
  EXPECT_EQ(m.groups[0], pair(a, b, b));
  // The pair's menu swaps, then ungroups.
  ws->tab_menu_steps().open(m.groups[0], QPointF(40, 60));
  rows = ws->tab_menu_steps().items();
  // Stops the test before the three rows are indexed.
  ASSERT_GE(rows.size(), 3u);
  EXPECT_TRUE(rows[0].enabled);
  EXPECT_TRUE(rows[1].enabled);
  EXPECT_TRUE(rows[2].enabled);  // move to a new window
  ws->tab_menu_steps().run(rows[0].command);
  settle();
  EXPECT_EQ(m.groups[0], pair(b, a, b));
  // The swap changed the group, so the menu is opened again with the current value rather than the
  // old one.
  ws->tab_menu_steps().open(m.groups[0], QPointF(40, 60));
  ws->tab_menu_steps().run(ws->tab_menu_steps().items()[1].command);
  settle();
  ASSERT_EQ(m.groups.size(), 3u);
  EXPECT_EQ(m.groups[0], ComparisonGroup::single(b));
  EXPECT_EQ(m.groups[1], ComparisonGroup::single(a));
  // A menu whose pair changed meanwhile does nothing.
  ws->tab_menu_steps().open(pair(a, b, b), QPointF(40, 60));
  // a and b are singles by now, so the pair this menu was opened with no longer exists and its
  // command finds nothing to act on.
  ws->tab_menu_steps().run({2, 0, 0});
  settle();
  EXPECT_EQ(m.groups.size(), 3u);
}

TEST_F(ComparisonGroupsTest, AfterAPairClosesTheActiveTabIsThePreviousOneElseTheOneAtItsPlace) {
  struct Case {
    const char* name;
    bool pair_last;
    bool pair_active;
    // Titles as strip_of gives them, with a star on the active tab. In the middle case the pair
    // leaves group index 1, d moves up to that index and gets the star.
    std::vector<std::string> expected;
  } cases[] = {
      {"another tab was active: it stays", false, false, {"c.md*", "d.md"}},
      {"the pair was active: the tab now at its place", false, true, {"c.md", "d.md*"}},
      {"the pair was last: the last group's tab", true, true, {"c.md*"}},
  };
  for (const auto& k : cases) {
    auto* ws = window_with(k.pair_last ? std::vector<std::string>{"c.md", "a.md", "b.md"}
                                       : std::vector<std::string>{"c.md", "a.md", "b.md", "d.md"});
    auto& m = ws->tabs_record();
    // Tabs 1 and 2 form the pair with the focus on b, so activating index 2 shows the pair and
    // index 0 shows c.
    std::vector<ComparisonGroup> groups{ComparisonGroup::single(id(ws, 0)), pair(id(ws, 1), id(ws, 2), id(ws, 2))};
    if (!k.pair_last) groups.push_back(ComparisonGroup::single(id(ws, 3)));
    m.groups = groups;
    activate(ws, k.pair_active ? 2 : 0);
    // Only a is named, yet both members are gone from the expected strip: closing one member of a
    // pair closes the pair.
    ws->close_tab(1);
    settle();
    EXPECT_EQ(test::strip_of(ws), k.expected) << k.name;
    close_all();
  }
}

TEST_F(ComparisonGroupsTest, ClosingAHostThatNoTabOfTheWindowHoldsDoesNothing) {
  auto* first = window_with({"a.md"});
  auto* second = window_with({"b.md"});
  // A live host, but owned by a tab of the other window. The lookup must stay within the window
  // that is asked.
  host::DocumentHost* elsewhere = second->tabs_record().tabs[0].host.get();
  EXPECT_FALSE(first->close_tab_of_host(elsewhere, true));
  settle();
  EXPECT_EQ(first->tabs_record().tabs.size(), 1u);
  ASSERT_EQ(second->tabs_record().tabs.size(), 1u);
  EXPECT_EQ(second->tabs_record().tabs[0].host.get(), elsewhere);
}

}  // namespace
}  // namespace kova
