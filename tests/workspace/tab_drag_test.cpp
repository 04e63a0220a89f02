// Dragging tabs in real windows whose drags follow a scripted pointer (reorder, pair, take a
// member out, move to another window or a new one); the list operations and slots are tested in
// tests/comparison.
#include <gtest/gtest.h>

#include <QCursor>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

#include <map>

#include "app/startup_hooks.h"
#include "comparison/comparison_drag.h"
#include "counting_fixture.h"
#include "document_host/document_host.h"
#include "framework/app.h"
#include "i18n/interface_texts.h"
#include "shell/tray.h"
#include "workspace/tab_strip.h"
#include "workspace/workspace.h"

using namespace kova;
using comparison::ComparisonGroup;
using comparison::GroupList;
using comparison::TabDropSlot;
namespace drag = comparison::comparison_drag;
using workspace::Workspace;

namespace tab_drag_cases {

ComparisonGroup group_of(uint64_t id) { return ComparisonGroup::single(id); }
// Members and focus are given by tab id. The default ratio is the even split that combining two
// tabs leaves, so expected pairs can be written without it.
ComparisonGroup pair_of(uint64_t l, uint64_t r, uint64_t focused, float ratio = 0.5f) {
  return {ComparisonGroup::Kind::Pair, l, r, focused, ratio};
}


// Global input as a test scripts it; the window under a point is whatever the test says.
class ScriptedPointer final : public comparison::PointerProbe {
 public:
  // Empty until press or move_to sets a point.
  std::optional<QPoint> cursor_position() override { return cursor; }
  bool left_button_down() override { return left; }
  bool escape_down() override { return escape; }
  // Ignores the point it is asked about, so `under` has to be set together with the cursor;
  // otherwise the drag sees the window of the previous step.
  QWindow* top_level_at(QPoint) override { return under; }
  QWindow* foreground_window() override { return foreground; }
  // Records the request without touching the real stacking order, so the check does not depend on
  // the window system.
  void raise(QWindow* window) override { raised.push_back(window); }

  std::optional<QPoint> cursor;
  // Starts as held, since a drag begins with the button already down.
  bool left = true;
  bool escape = false;
  // Null stands for a point with no window of the program under it, which is how a test drops a
  // tab outside.
  QWindow* under = nullptr;
  QWindow* foreground = nullptr;
  // In call order, so the last element is the window most recently asked to come forward.
  std::vector<QWindow*> raised;
};

// Replaces the program's clock, language and window openers for the length of a test, so TearDown
// has to undo these settings again.
class TabDragTest : public test::CountingFixture {
 protected:
  void SetUp() override {
    // Comes first because the foreground executor, whose clock is installed next, belongs to the
    // base fixture.
    CountingFixture::SetUp();
    // Ticks, the hold-off and clicks on one clock.
    framework::App::get().set_clock(&foreground().clock());
    i18n::set_interface_language("en-US");
    // New windows open as start-up opens them.
    StartupHooks hooks;
    hooks.open_window = [this]() -> std::optional<LocalizedMessage> {
      if (refuse_new_windows_) return LocalizedMessage::raw("no room");
      open({});
      // The clock moves inside the opener, so its caller sees the time pass between asking for a
      // window and getting it. With 400 ms the drag's hold-off has run out by then.
      foreground().clock().advance(window_open_time_);
      return std::nullopt;
    };
    hooks.open_window_at = [this](QPoint top_left) -> std::optional<LocalizedMessage> {
      // The point is recorded but not applied to the window, so tests check a requested place
      // through this list and not through the window's position.
      opened_at_.push_back(top_left);
      open({});
      return std::nullopt;
    };
    framework::App::get().set_global<StartupHooks>(std::move(hooks));
  }
  void TearDown() override {
    // The hooks capture this fixture, so they are removed before it is destroyed.
    framework::App::get().remove_global<StartupHooks>();
    CountingFixture::TearDown();
    // The program holds a plain pointer to the fixture's clock, so it is cleared before the
    // fixture goes. It is cleared after the base teardown, which therefore still runs on the test
    // clock.
    framework::App::get().set_clock(nullptr);
    // SetUp does not save the previous language, so a fixed one is put back.
    i18n::set_interface_language("zh-CN");
  }

  // The first tab with that title wins, so names must be unique within the window. A missing name
  // records a failure and yields 0, and the calling test carries on with that id.
  static uint64_t id_of(Workspace* ws, const std::string& name) {
    for (const auto& t : ws->tabs_record().tabs) {
      if (t.host && t.host->display_title() == name) return t.tab_id;
    }
    ADD_FAILURE() << name;
    return 0;
  }
  // Qt gives a widget its QWindow once it has a native window, so this is meant for windows
  // already opened.
  static QWindow* native(Workspace* ws) { return ws->window_handle()->windowHandle(); }
  // A screen point over strip entry `entry` at `fraction` of its width.
  static QPoint over_entry(Workspace* ws, size_t entry, double fraction) {
    const QRectF b = ws->tab_strip()->tab_bounds(entry);
    // The fraction picks the drop zone of a single tab: 0.1 lies in the left quarter (before), 0.5
    // in the middle (combine) and 0.9 near the right edge (after).
    return ws->tab_strip()->mapToGlobal(QPoint(int(b.left() + b.width() * fraction), int(b.center().y())));
  }
  // The probe speaks in screen coordinates while the start of a drag takes a point in the window,
  // hence the conversion.
  static QPointF in_window(Workspace* ws, QPoint screen) { return QPointF(ws->window()->mapFromGlobal(screen)); }

  // Presses entry `entry` at its middle (the pointer starts there, over this window).
  void press(Workspace* ws, size_t entry, std::optional<uint64_t> member = std::nullopt) {
    // An earlier release leaves the button up and an earlier cancel leaves Escape down; without
    // the reset the new drag would start out already ended.
    probe_->left = true;
    probe_->escape = false;
    probe_->cursor = over_entry(ws, entry, 0.5);
    probe_->under = native(ws);
    // The drag shares the probe, so later writes to it steer the running drag. The clock does not
    // move here; the first tick comes with the next move_to or release.
    ws->tab_drags().start_tab_drag(ws->tabs_record().groups[entry], member, in_window(ws, *probe_->cursor), probe_);
  }
  void move_to(QPoint screen, QWindow* under) {
    // Point and window are both set before the tick, so the drag does not see the new position
    // over the old window.
    probe_->cursor = screen;
    probe_->under = under;
    tick();
  }
  // The release is seen one tick after the button went up.
  void release() {
    probe_->left = false;
    tick();
    tick();
  }
  void tick() {
    // Advancing by the drag's own interval lets its timer fire; settle then runs the work this
    // queued, so checks see the finished drop and redraw.
    foreground().advance(comparison::kTabDragTick);
    settle();
  }
  // Reads the strip's entries and not the tab records, so the order is that of the groups, and a
  // pair counts as one title.
  static std::vector<std::string> titles(Workspace* ws) {
    std::vector<std::string> out;
    for (const auto& e : ws->tab_strip_steps().group_entries()) out.push_back(e.title);
    return out;
  }

  std::shared_ptr<ScriptedPointer> probe_ = std::make_shared<ScriptedPointer>();
  bool refuse_new_windows_ = false;
  std::vector<QPoint> opened_at_;  // where dropped tabs asked their new windows to open
  framework::Millis window_open_time_{0};  // how long a new window takes to be built
};

// Takes three tabs out of a window of four, so the source keeps at least one and stays open: by a
// placed drop, by a drop without the placing opener, and by the menu.
TEST_F(TabDragTest, ATabDroppedOutsideOpensItsWindowAtTheDropAndTheMenuMoveCascades) {
  auto* source = window_with({"alpha.md", "bravo.md", "charlie.md", "delta.md"});
  // The real cursor is moved as well, because the expected places are computed from QCursor::pos()
  // and not from the script.
  QCursor::setPos(QPoint(900, 600));
  press(source, 1);
  move_to(QPoint(900, 600), nullptr);
  release();
  settle();
  ASSERT_EQ(workspace::open_workspaces().size(), 2u);
  // Opened there, not stepped down from the source and moved afterwards.
  EXPECT_EQ(opened_at_, (std::vector<QPoint>{QCursor::pos() - QPoint(70, 15)}));
  EXPECT_EQ(titles(source), (std::vector<std::string>{"alpha.md", "charlie.md", "delta.md"}));
  // Without a placing opener the window is moved to the drop, also when it took longer to
  // build than the drag's hold-off lasts.
  StartupHooks& hooks = *framework::App::get().try_global<StartupHooks>();
  // Taking the opener out leaves open_window as the one way to get a window. It is kept so it can
  // be put back for the last step.
  auto placing = std::exchange(hooks.open_window_at, nullptr);
  window_open_time_ = framework::Millis(400);
  // Entry 1 is charlie.md now that bravo.md has left.
  press(source, 1);
  move_to(QPoint(900, 600), nullptr);
  release();
  settle();
  auto windows = workspace::open_workspaces();
  ASSERT_EQ(windows.size(), 3u);
  Workspace* slow = nullptr;
  for (const auto& w : windows) {
    // The order of the window list is not relied on; the new window is recognised by its single
    // tab. The entries are weak pointers, hence the check before use.
    if (w && titles(w.data()) == std::vector<std::string>{"charlie.md"}) slow = w.data();
  }
  ASSERT_NE(slow, nullptr);
  // The corner belongs 70 px left of and 15 px above the cursor: a cursor at (900, 600) asks for
  // (830, 585). The result is then fitted to the work area of the screen under the cursor, so the
  // expected value goes through the same function.
  const QRect want(QCursor::pos() - QPoint(70, 15), slow->window_handle()->size());
  EXPECT_EQ(slow->window_handle()->pos(),
            framework::fit_into_work_area(want, framework::work_area_at(QCursor::pos())).topLeft());
  hooks.open_window_at = std::move(placing);
  window_open_time_ = framework::Millis(0);
  // The tab menu's move, long after any drag tick, opens where a new window goes.
  foreground().advance(framework::Millis(1000));
  settle();
  // With bravo.md and charlie.md gone, group 1 is delta.md.
  source->tab_menu_steps().open(source->tabs_record().groups[1], QPointF(40, 60));
  settle();
  for (const auto& row : source->tab_menu_steps().items()) {
    if (row.command.kind == 4) source->tab_menu_steps().run(row.command);
  }
  settle();
  EXPECT_EQ(workspace::open_workspaces().size(), 4u);
  // The placing opener is back in place, yet the count stays at one: the menu's move went through
  // open_window.
  EXPECT_EQ(opened_at_.size(), 1u);
}

// Runs three drags on one window, so the later ones start from the order the earlier ones left.
TEST_F(TabDragTest, ADragStartsAtSixPixelsAndReorders) {
  auto* ws = window_with({"alpha.md", "bravo.md", "charlie.md"});
  // Under 6 px (5 across, 3 down: 5.83 px) and up again: a click, nothing moves and clicks are
  // not held off.
  press(ws, 2);
  move_to(*probe_->cursor + QPoint(-5, 3), native(ws));
  // Without a drag pointer nothing is drawn at the cursor, which shows the drag has not started.
  EXPECT_FALSE(ws->tab_drag_state().tab_drag_pointer);
  release();
  EXPECT_EQ(titles(ws), (std::vector<std::string>{"alpha.md", "bravo.md", "charlie.md"}));
  EXPECT_FALSE(ws->frame_record().tab_click_suppressed_until);

  // 6 px starts it; charlie onto alpha's left quarter goes before alpha.
  press(ws, 2);
  move_to(*probe_->cursor + QPoint(-6, 0), native(ws));
  EXPECT_TRUE(ws->frame_record().tab_click_suppressed_until) << "a started drag holds clicks off";
  // A fraction of 0.1 lies in alpha's left quarter, so the slot is before it and not a combine.
  move_to(over_entry(ws, 0, 0.1), native(ws));
  ASSERT_TRUE(ws->tab_drag_state().tab_drop_target);
  EXPECT_EQ(*ws->tab_drag_state().tab_drop_target, TabDropSlot::before(id_of(ws, "alpha.md")));
  ASSERT_TRUE(ws->tab_drag_state().tab_drag_pointer);
  EXPECT_EQ(ws->tab_drag_state().tab_drag_pointer->text, "charlie.md");
  release();
  EXPECT_EQ(titles(ws), (std::vector<std::string>{"charlie.md", "alpha.md", "bravo.md"}));
  EXPECT_FALSE(ws->tab_drag_state().tab_drop_target) << "the hover ends with the drag";
  EXPECT_FALSE(ws->tab_drag_state().tab_drag_pointer);

  // Right of the last tab appends.
  press(ws, 0);
  // Charlie is entry 0 since the reorder, and bravo is the last entry, index 2. Two pixels past
  // its right edge no tab is under the pointer, and appending charlie restores the first order.
  const QRectF last = ws->tab_strip()->tab_bounds(2);
  move_to(ws->tab_strip()->mapToGlobal(QPoint(int(last.right()) + 2, int(last.center().y()))), native(ws));
  EXPECT_EQ(ws->tab_drag_state().tab_drop_target, TabDropSlot::append());
  release();
  EXPECT_EQ(titles(ws), (std::vector<std::string>{"alpha.md", "bravo.md", "charlie.md"}));
}

// Goes from singles to a pair and back twice, checking the whole group list so that order, sides
// and focus are covered together.
TEST_F(TabDragTest, DroppedOnTheMiddleOfASingleItPairsAndAMemberComesOutBesideItsPartner) {
  auto* ws = window_with({"alpha.md", "bravo.md", "charlie.md"});
  const uint64_t a = id_of(ws, "alpha.md"), b = id_of(ws, "bravo.md"), c = id_of(ws, "charlie.md");
  press(ws, 1);
  move_to(over_entry(ws, 0, 0.5), native(ws));
  EXPECT_EQ(ws->tab_drag_state().tab_drop_target, TabDropSlot::combine(a));
  // The strip shows the combine frame on alpha.
  EXPECT_EQ(ws->tab_strip()->entries()[0].drop, uint8_t(drag::DropIndicator::CombineFrame));
  release();
  ASSERT_EQ(ws->tabs_record().groups.size(), 2u) << "the list does not grow";
  // The tab dropped on stays left, and the dragged one goes right and takes the focus: bravo onto
  // alpha gives (a, b) focused on b.
  EXPECT_EQ(ws->tabs_record().groups[0], pair_of(a, b, b));
  EXPECT_EQ(ws->tabs_record().groups[1], group_of(c));

  // Member alpha dropped before itself goes before bravo, after itself after bravo.
  ws->tab_drags().drop_dragged_tab(ws->tabs_record().groups[0], a, TabDropSlot::before(a));
  settle();
  // Alpha's own position is taken by the pair, so a slot beside itself counts as a slot beside its
  // partner: before gives a, b, c.
  EXPECT_EQ(ws->tabs_record().groups, (GroupList{group_of(a), group_of(b), group_of(c)}));
  // The first id is the tab that moves and the second the one it joins, so this builds the same
  // pair as the drop did.
  ws->pairs().combine_tabs_side_by_side(b, a);
  settle();
  ASSERT_EQ(ws->tabs_record().groups[0], pair_of(a, b, b));
  ws->tab_drags().drop_dragged_tab(ws->tabs_record().groups[0], a, TabDropSlot::after(a));
  settle();
  // The same drop with after puts alpha behind bravo: b, a, c.
  EXPECT_EQ(ws->tabs_record().groups, (GroupList{group_of(b), group_of(a), group_of(c)}));

  // A group next to itself, and a stale group, change nothing.
  const GroupList before = ws->tabs_record().groups;
  ws->tab_drags().drop_dragged_tab(group_of(b), std::nullopt, TabDropSlot::after(b));
  // The pair (a, b) was split above, so the group handed in is no longer in the list and the drop
  // must be ignored, although both tabs still exist.
  ws->tab_drags().drop_dragged_tab(pair_of(a, b, b), a, TabDropSlot::after(c));
  settle();
  EXPECT_EQ(ws->tabs_record().groups, before);
}

// Covers two ways a started drag ends without a change: Escape over another workspace, and a
// release over a window that is no workspace.
TEST_F(TabDragTest, EscapeAndForeignWindowsEndWithoutADrop) {
  auto* source = window_with({"alpha.md", "bravo.md"});
  auto* target = window_with({"charlie.md"});
  // Over the other window's strip its hover shows the slot; Escape clears both and drops nothing.
  probe_->foreground = native(source);
  press(source, 0);
  move_to(over_entry(target, 0, 0.9), native(target));
  ASSERT_TRUE(target->tab_drag_state().tab_drop_target);
  EXPECT_EQ(*target->tab_drag_state().tab_drop_target, TabDropSlot::after(id_of(target, "charlie.md")));
  // The hover belongs to the window under the pointer, so the source shows no slot while the
  // target does.
  EXPECT_FALSE(source->tab_drag_state().tab_drop_target);
  ASSERT_FALSE(probe_->raised.empty());
  EXPECT_EQ(probe_->raised.back(), native(target)) << "the hovered window comes forward";
  probe_->escape = true;
  // One tick is enough for Escape, whereas a release needs two.
  tick();
  EXPECT_FALSE(target->tab_drag_state().tab_drop_target);
  EXPECT_FALSE(target->tab_drag_state().tab_drag_pointer);
  // The drag object may stay in the state after it has ended, so running() is asked as well as its
  // presence.
  EXPECT_FALSE(source->tab_drag_state().tab_drag && source->tab_drag_state().tab_drag->running());
  EXPECT_EQ(titles(source).size(), 2u);
  EXPECT_EQ(titles(target).size(), 1u);

  // Released over a window of the program that is no workspace: nothing.
  QWindow settings;
  // create() makes the native window without showing it, which is enough since the probe hands it
  // out directly.
  settings.create();
  press(source, 0);
  // Moving 40 px passes the start distance, so the drag really runs and the unchanged result is
  // not just that of a click.
  move_to(*probe_->cursor + QPoint(0, 40), &settings);
  release();
  EXPECT_EQ(titles(source).size(), 2u);
  EXPECT_EQ(workspace::open_workspaces().size(), 2u);
}

// The refusal comes at the press, before there is a pointer to follow.
TEST_F(TabDragTest, AGroupWithATextFileCannotBeDragged) {
  auto* ws = window_with({"alpha.md", "notes.txt"});
  press(ws, 1);
  EXPECT_FALSE(ws->tab_drag_state().tab_drag) << "no drag follows the pointer";
}

// Follows one document across windows by its tab id and document id, to tell a handed-over session
// from a fresh open of the same file.
TEST_F(TabDragTest, MovingToAnotherWindowCarriesTheDocumentAndItsState) {
  auto* source = window_with({"alpha.md", "bravo.md", "charlie.md"});
  auto* target = window_with({"delta.md"});
  const uint64_t b = id_of(source, "bravo.md");
  activate(source, 1);  // bravo is active: its place goes to charlie
  auto* host = source->tab_entity_by_id(b);
  // Copied before the move, to be compared with what the target holds afterwards.
  const std::string document = host->session().context.document_id;
  press(source, 1);
  move_to(over_entry(target, 0, 0.1), native(target));
  release();
  EXPECT_EQ(titles(source), (std::vector<std::string>{"alpha.md", "charlie.md"}));
  EXPECT_EQ(titles(target), (std::vector<std::string>{"bravo.md", "delta.md"}));
  auto* moved = target->tab_entity_by_id(b);
  ASSERT_NE(moved, nullptr) << "the tab keeps its id";
  EXPECT_EQ(moved->session().context.document_id, document) << "the same session, not reopened";
  EXPECT_EQ(moved->session().context.owner, target->identity().label);
  // Three files in the source and one in the target make four opens; a fifth would mean the move
  // opened the file again.
  EXPECT_EQ(sessions_->opens(), 4) << "nothing reopened";
  EXPECT_EQ(target->active_document_host(), moved);
  EXPECT_EQ(source->active_document_host()->display_title(), "charlie.md");
  const auto calls = sessions_->calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "hand_over " + document + " " + target->identity().label), calls.end());
}

// Moves the sole group out while an open request is still queued, which must not be lost when the
// window closes.
TEST_F(TabDragTest, TheOnlyGroupMovedClosesItsWindowAndItsQueuedOpensFollow) {
  auto* source = window_with({"alpha.md"});
  auto* target = window_with({"bravo.md"});
  // A request still waiting in the source.
  workspace::OpenRequest waiting;
  waiting.path = file("later.md");
  ASSERT_TRUE(source->routing_record().open_queue.push(waiting));
  // A QPointer becomes null when its window is destroyed, so the check below accepts a window that
  // is deleted as well as one that is hidden.
  QPointer<framework::Window> window(source->window_handle());
  source->tab_drags().move_tab_to_window(source->tabs_record().groups[0], std::nullopt,
                                         &target->tab_drags(), TabDropSlot::append());
  settle();
  EXPECT_TRUE(!window || !window->isVisible()) << "the empty window closed";
  // The moved tab comes first and the queued file is opened after it.
  EXPECT_EQ(titles(target), (std::vector<std::string>{"bravo.md", "alpha.md", "later.md"}));
}

// Tries one reason for refusal after another. A reason is undone before the next is set up, so
// that each notice has a single cause.
TEST_F(TabDragTest, RefusalsChangeNeitherWindow) {
  auto* source = window_with({"alpha.md", "bravo.md"});
  auto* target = window_with({"charlie.md"});
  // A layout restored there still holds alpha.md, not opened yet.
  records::SavedDocument saved;
  saved.path = dir_ / "alpha.md";
  // The id has a pending document and a group but no tab, which is how a restored layout looks
  // before its file is opened.
  target->layout_restore_state().restore_pending[9999] = saved;
  target->tabs_record().groups.push_back(group_of(9999));
  // Taken after the pending group was added, so the target is expected to keep two groups with one
  // tab.
  const auto target_groups = target->tabs_record().groups;
  auto refused = [&](const char* why, const std::string& notice) {
    EXPECT_EQ(titles(source), (std::vector<std::string>{"alpha.md", "bravo.md"})) << why;
    EXPECT_EQ(target->tabs_record().groups, target_groups) << why;
    EXPECT_EQ(target->tabs_record().tabs.size(), 1u) << why;
    EXPECT_EQ(secondary_notice(source).value_or(""), notice) << why;
    // The notice is taken away and its display forgotten, so the next case cannot pass on an old
    // message.
    source->notices_record().notice_secondary.reset();
    source->forget_shown_notice();
  };
  source->tab_drags().move_tab_to_window(source->tabs_record().groups[0], std::nullopt,
                                         &target->tab_drags(), TabDropSlot::append());
  settle();
  refused("duplicate", "Could not move the tab: The target window already has this document open.");
  // A target asking a question is busy.
  target->dialogs_record().dialog_open = true;
  // From here on bravo.md is moved; alpha.md would be refused as a duplicate whatever else is set.
  source->tab_drags().move_tab_to_window(source->tabs_record().groups[1], std::nullopt,
                                         &target->tab_drags(), TabDropSlot::append());
  settle();
  refused("busy", "Could not move the tab: The target workspace is busy.");
  target->dialogs_record().dialog_open = false;
  // A document being saved waits.
  source->tab_entity_by_id(id_of(source, "bravo.md"))->session().saving = true;
  source->tab_drags().move_tab_to_window(source->tabs_record().groups[1], std::nullopt,
                                         &target->tab_drags(), TabDropSlot::append());
  settle();
  refused("saving", "Wait for the document to finish saving before moving it.");
  source->tab_entity_by_id(id_of(source, "bravo.md"))->session().saving = false;
  // The session refuses the hand-over.
  sessions_->fail_hand_overs("scripted refusal");
  source->tab_drags().move_tab_to_window(source->tabs_record().groups[1], std::nullopt,
                                         &target->tab_drags(), TabDropSlot::append());
  settle();
  refused("session", "Could not move the tab: " + Workspace::error_text(EditWindowError::host("scripted refusal")));
  sessions_->fail_hand_overs(std::nullopt);
  // Combining onto a tab that is not a single Markdown tab there.
  source->tab_drags().move_tab_to_window(source->tabs_record().groups[1], std::nullopt,
                                         &target->tab_drags(), TabDropSlot::combine(424242));
  settle();
  // No tab in the target has the id 424242, so there is nothing to combine with.
  refused("combine target", "Could not move the tab: The target tab cannot be combined.");
}

// The text is read before ownership changes, so a failed read must leave the session with its
// first owner.
TEST_F(TabDragTest, ADocumentWhoseTextCannotBeReadStaysWhereItIs) {
  auto* source = window_with({"alpha.md", "bravo.md"});
  auto* target = window_with({"charlie.md"});
  // Scripted after bravo.md is open, so the error appears during the move and not while the window
  // loads.
  sessions_->script(dir_ / "bravo.md", {.window_error = EditWindowError::host("scripted window failure")});
  source->tab_drags().move_tab_to_window(source->tabs_record().groups[1], std::nullopt,
                                         &target->tab_drags(), TabDropSlot::append());
  settle();
  EXPECT_EQ(titles(source), (std::vector<std::string>{"alpha.md", "bravo.md"}));
  EXPECT_EQ(titles(target), (std::vector<std::string>{"charlie.md"}));
  EXPECT_EQ(secondary_notice(source).value_or(""), Workspace::error_text(EditWindowError::host("scripted window failure")));
  const auto calls = sessions_->calls();
  // Finding the word at position 0 makes this a prefix test, so a hand-over of whichever document
  // would be caught.
  EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("hand_over", 0) == 0; }))
      << "no owner changed";
}

TEST_F(TabDragTest, ARefusedNewWindowClosesAgainAndAnAcceptedOneHoldsTheTab) {
  auto* source = window_with({"alpha.md", "bravo.md"});
  sessions_->fail_hand_overs("no");
  // A null target asks for a new window. The hand-over is refused once that window exists, so it
  // has to be closed again.
  source->tab_drags().move_tab_to_window(source->tabs_record().groups[1], std::nullopt, nullptr, TabDropSlot::append());
  settle();
  EXPECT_EQ(workspace::open_workspaces().size(), 1u) << "the just-opened window closed";
  sessions_->fail_hand_overs(std::nullopt);
  // The tab menu's row moves it out into a new window.
  source->tab_menu_steps().open(source->tabs_record().groups[1], QPointF(40, 60));
  settle();
  bool found = false;
  for (const auto& row : source->tab_menu_steps().items()) {
    if (row.command.kind != 4) continue;
    found = true;
    EXPECT_TRUE(row.enabled);
    source->tab_menu_steps().run(row.command);
  }
  // Without this check a menu lacking the row would skip the loop body and the test would fail
  // later for an unclear reason.
  ASSERT_TRUE(found);
  settle();
  auto windows = workspace::open_workspaces();
  ASSERT_EQ(windows.size(), 2u);
  Workspace* other = windows[0] == source ? windows[1].data() : windows[0].data();
  EXPECT_EQ(titles(other), (std::vector<std::string>{"bravo.md"}));
  EXPECT_EQ(titles(source), (std::vector<std::string>{"alpha.md"}));
}

// Combining must reset the editor mode of both members, the one waiting in the target and the one
// moved in.
TEST_F(TabDragTest, APairWithASplitTargetIsSemantic) {
  auto* source = window_with({"alpha.md"});
  auto* target = window_with({"bravo.md"});
  // Stands in for the pane layout and reports success, so the mode can be changed without real
  // panes.
  target->editor_modes().set_pane_layout_fn([](host::DocumentHost&, uint8_t) -> host::EditStatus { return {}; });
  target->editor_modes().set_editor_mode(2);
  settle();
  const uint64_t b = id_of(target, "bravo.md"), a = id_of(source, "alpha.md");
  ASSERT_EQ(target->tabs_record().tabs[0].editor_mode, 2);
  source->tab_drags().move_tab_to_window(source->tabs_record().groups[0], std::nullopt,
                                         &target->tab_drags(), TabDropSlot::combine(b));
  settle();
  ASSERT_EQ(target->tabs_record().groups.size(), 1u);
  // Bravo was dropped on, so it is left; alpha arrives on the right with the focus.
  EXPECT_EQ(target->tabs_record().groups[0], pair_of(b, a, a));
  for (const auto& t : target->tabs_record().tabs) EXPECT_EQ(t.editor_mode, 0) << t.tab_id;
}

// Guards against the click that can follow a drag's release: no time passes between the release
// and the first click.
TEST_F(TabDragTest, AClickJustAfterADragTickIsIgnored) {
  auto* ws = window_with({"alpha.md", "bravo.md"});
  press(ws, 1);
  move_to(*probe_->cursor + QPoint(0, 20), native(ws));
  release();
  ws->tab_strip_steps().on_tab_click(0, 1);
  settle();
  EXPECT_EQ(ws->active_document_host()->display_title(), "bravo.md");
  // 250 ms take the clock past the hold-off, so the same click now activates alpha.md.
  foreground().advance(framework::Millis(250));
  ws->tab_strip_steps().on_tab_click(0, 1);
  settle();
  EXPECT_EQ(ws->active_document_host()->display_title(), "alpha.md");
}

// Uses the application's own probe in place of the script. It has to remember a press until it is
// read, and to report a held key on each read.
TEST_F(TabDragTest, AnEscapeTapBetweenTwoTicksStillCancels) {
  auto* ws = window_with({"alpha.md"});
  comparison::ApplicationPointerProbe probe;
  QWindow* window = native(ws);
  auto key = [&](QEvent::Type type) {
    QKeyEvent e(type, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers the event before it returns, so the probe's state is current at the next
    // read.
    QCoreApplication::sendEvent(window, &e);
  };
  EXPECT_FALSE(probe.escape_down());
  key(QEvent::KeyPress);
  key(QEvent::KeyRelease);
  EXPECT_TRUE(probe.escape_down()) << "pressed and released before the tick read it";
  EXPECT_FALSE(probe.escape_down()) << "read once";
  key(QEvent::KeyPress);
  EXPECT_TRUE(probe.escape_down());
  EXPECT_TRUE(probe.escape_down()) << "still held";
  key(QEvent::KeyRelease);
  // The reads made while the key was down used up the remembered press, so nothing is left to
  // report after the release.
  EXPECT_FALSE(probe.escape_down());
}

TEST_F(TabDragTest, TheTrayListsTheWindowByItsTitle) {
  auto* ws = window_with({"alpha.md"});
  auto info = shell::Tray::window_info(ws->window_handle());
  EXPECT_EQ(info.handle, native(ws));
  EXPECT_EQ(info.visible, ws->window_handle()->isVisible());
  // A title of blanks counts as no title, so the program's name is shown.
  ws->window_handle()->setWindowTitle("  ");
  EXPECT_EQ(shell::Tray::window_info(ws->window_handle()).title, "Kova") << "a window without a title";
  ws->window_handle()->hide();
  EXPECT_FALSE(shell::Tray::window_info(ws->window_handle()).visible);
  // A null handle is accepted and gives the same fallback title.
  EXPECT_EQ(shell::Tray::window_info(nullptr).title, "Kova") << "a window being torn down";
}

}  // namespace tab_drag_cases
