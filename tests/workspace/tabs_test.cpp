// Tab activation, editor modes, closing tabs, the home screen and the commands that wait for an
// input-method composition, on windows whose documents open through the counting stand-in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QInputMethodEvent>

#include <fstream>
#include <functional>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "framework/actions.h"
#include "framework/dispatch.h"
#include "framework/element.h"
#include "framework/window.h"
#include "session_stand_in.h"
#include "temp_dir.h"
#include "workspace/tab_strip.h"
#include "workspace/workspace.h"
#include "counting_fixture.h"

using namespace kova;
namespace fs = std::filesystem;
using workspace::ActivateOptions;
using workspace::Workspace;

namespace {

using Strip = std::vector<std::string>;

// Tests open a window over scripted documents, drive it through actions or direct calls, let the
// queued work finish with settle(), and then compare the tab strip, the window's records and its
// notices. For a command that has to wait, a test first puts the active view into a composition,
// gives the command, checks that it is parked in pending_transition, and then ends the composition
// or runs the parked request by hand. In a strip the star marks the active tab, and a strip
// without a star means the home screen is up. Tests that loop over cases on fresh windows close
// them with close_all() before the next case.
class TabsTest : public test::CountingFixture {
 protected:
  void SetUp() override {
    CountingFixture::SetUp();
    framework::App::get().start();  // the key dispatcher tracks compositions
  }

  // The active document's view holds focus and an input-method composition that commits.
  editor_view::KovaMark* start_composition(Workspace* ws, const QString& preedit = "ni") {
    // The view is looked up through active_tab, so the window needs at least one open tab. The
    // pointer is valid only as long as that tab lives.
    auto* view = ws->tabs_record().tabs[ws->tabs_record().active_tab].view.get();
    // Qt gives a widget the keyboard focus only in an active window, so the window is activated
    // first, and pump() lets the focus change arrive before the pre-edit is sent.
    ws->window_handle()->activateWindow();
    view->setFocus();
    pump();
    test::compose(view, preedit);
    // The event alone is not relied on for the view's own state: its projection is marked by hand,
    // so that the view and the input-method side agree that a composition is open.
    view->projection().marked = true;
    return view;
  }
  // A composition that no commit ends (the input method keeps it).
  editor_view::KovaMark* hold_composition(Workspace* ws) {
    auto* view = ws->tabs_record().tabs[ws->tabs_record().active_tab].view.get();
    ws->window_handle()->activateWindow();
    view->setFocus();
    pump();
    view->projection().marked = true;
    // No pre-edit event is sent here. Both flags are set directly, so there is no text that a
    // commit could deliver, and the composition stays open until end_held_composition() clears the
    // same two flags.
    framework::set_composing(view, true);
    return view;
  }
  // Both flags must be down before the resume, or the parked request would still find a
  // composition open. The view is written to, so call this before the tab that owns it is closed.
  void end_held_composition(Workspace* ws, editor_view::KovaMark* view) {
    framework::set_composing(view, false);
    view->projection().marked = false;
    ws->resume_pending_transition();
    settle();
  }
  // The prompt's button `id`, pressed.
  bool answer_prompt(Workspace* ws, const std::string& id) {
    return answer_prompt_key(ws->window_handle(), id);
  }
};

// ---- activation ----

TEST_F(TabsTest, ActivationNumbersDecideWhetherAnActivationActs) {
  auto* ws = window_with({"a.md", "b.md", "c.md"});
  auto& m = ws->tabs_record();
  ASSERT_EQ(test::strip_of(ws), (Strip{"a.md", "b.md", "c.md*"}));
  struct Case {
    size_t index;
    // Added to the counter after the test has raised it. If the counter goes from 5 to 6, an
    // offset of -1 passes 5, which is out of date, and an offset of 0 passes 6, which is the
    // latest.
    int64_t number_offset;  // relative to the latest number
    Strip expected;
  } cases[] = {
      {0, -1, {"a.md", "b.md", "c.md*"}},  // one below the latest: nothing
      {7, 0, {"a.md", "b.md", "c.md*"}},   // past the end: nothing
      {0, 0, {"a.md*", "b.md", "c.md"}},
      {1, 0, {"a.md", "b.md*", "c.md"}},
  };
  for (const auto& c : cases) {
    // An activation counts only while its number is the latest, so a new number is drawn before
    // each call. The cases share one window, and the two that do nothing come first, while c is
    // still active.
    ++m.activation_generation;
    ws->activate_tab(c.index, m.activation_generation + c.number_offset, ActivateOptions{});
    settle();
    EXPECT_EQ(test::strip_of(ws), c.expected) << c.index << " " << c.number_offset;
  }
  EXPECT_EQ(ws->window_handle()->windowTitle(), "b.md — Kova");
  // A platform may decline to activate the test window, and then no widget in it has the focus.
  // The second half lets the check pass in that case; in an active window the view of b must have
  // it.
  EXPECT_EQ(QApplication::focusWidget() == m.tabs[1].view.get() || !ws->window_handle()->isActiveWindow(),
            true);
}

TEST_F(TabsTest, NextAndPreviousTabWrapAndLeaveTheHomeScreen) {
  auto* ws = window_with({"a.md", "b.md", "c.md"});
  // The steps build on each other. The window starts on c, so the first NextTab wraps to a, and
  // the second PrevTab wraps from a back to c. ShowHome takes the star away but c stays the
  // remembered tab, which is why the last NextTab arrives at a.
  struct Case {
    const char* action;
    Strip expected;
  } cases[] = {
      {"workspace::NextTab", {"a.md*", "b.md", "c.md"}},
      {"workspace::NextTab", {"a.md", "b.md*", "c.md"}},
      {"workspace::PrevTab", {"a.md*", "b.md", "c.md"}},
      {"workspace::PrevTab", {"a.md", "b.md", "c.md*"}},
      {"workspace::ShowHome", {"a.md", "b.md", "c.md"}},
      // The home screen is not consulted: the entry after the active one comes up.
      {"workspace::NextTab", {"a.md*", "b.md", "c.md"}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(framework::dispatch_action(ws, framework::Action{c.action, nullptr}));
    settle();
    EXPECT_EQ(test::strip_of(ws), c.expected) << c.action;
  }
}

TEST_F(TabsTest, NextTabStepsOverAPairAsOneEntry) {
  auto* ws = window_with({"a.md", "b.md", "c.md"});
  auto& m = ws->tabs_record();
  // The three ids are the left member, the right member and the focused one. Here b is the focused
  // member of the pair, and c is an entry of its own.
  m.groups = {comparison::ComparisonGroup{comparison::ComparisonGroup::Kind::Pair, m.tabs[0].tab_id,
                                          m.tabs[1].tab_id, m.tabs[1].tab_id, 0.5f},
              comparison::ComparisonGroup::single(m.tabs[2].tab_id)};
  // The walk starts on c at index 2. One step wraps to the pair and lands on its focused member,
  // index 1; the next goes on to c, and the next comes back to 1. Index 0 is not a stop of its
  // own.
  for (size_t expected : {1u, 2u, 1u}) {
    ws->activate_adjacent_tab(true);
    settle();
    EXPECT_EQ(m.active_tab, expected);
  }
}

TEST_F(TabsTest, ClickingATabLabelShowsItsDocument) {
  auto* ws = window_with({"a.md", "b.md"});
  // The mouse route is used instead of activate(), so this also covers the way from a click on the
  // first label to the activation.
  ASSERT_TRUE(test::click_element(ws->window_handle(), "tab", 0));
  settle();
  EXPECT_EQ(test::strip_of(ws), (Strip{"a.md*", "b.md"}));
  EXPECT_EQ(ws->window_handle()->windowTitle(), "a.md — Kova");
}

TEST_F(TabsTest, ShowHomeBetweenAParkedActivationAndItsResumeWins) {
  auto* ws = window_with({"a.md", "b.md"});
  auto* view = hold_composition(ws);
  // b was opened last and is the active tab, so it is the document being left. Its open
  // composition parks the switch to a, and the strip stays as it was.
  activate(ws, 0);
  EXPECT_TRUE(ws->dialogs_record().pending_transition.pending());
  EXPECT_EQ(test::strip_of(ws), (Strip{"a.md", "b.md*"}));
  end_held_composition(ws, view);
  ws->show_home();
  settle();
  // The home screen was asked for last. This extra resume and the advance of the clock give any
  // leftover request or timer a chance to bring a tab back, and neither may do so.
  ws->resume_pending_transition();
  foreground().advance(framework::Millis(2400));
  settle();
  EXPECT_TRUE(ws->tabs_record().home_shown);
  EXPECT_EQ(ws->window_handle()->windowTitle(), "Kova");
}

TEST_F(TabsTest, AParkedActivationWhoseTabMovedActivatesItsNewPlace) {
  auto* ws = window_with({"a.md", "b.md", "c.md"});
  // b is made active so that the request parked below aims at another tab, c at index 2.
  activate(ws, 1);
  auto* view = hold_composition(ws);
  activate(ws, 2);  // parked
  ASSERT_TRUE(ws->dialogs_record().pending_transition.pending());
  // a closes meanwhile without touching the parked request's number.
  auto* a = ws->tabs_record().tabs[0].host.get();
  const auto number = ws->tabs_record().activation_generation;
  // The session lets go of the document first, then its entry leaves the strip. The call goes
  // straight to remove_tab_entry(), so it passes by the close path, which would wait for the
  // composition.
  ASSERT_TRUE(sessions_->close_document(a->session().context));
  ASSERT_TRUE(ws->remove_tab_entry(a, false));
  // Whatever the removal did to the number is undone, so the parked request still counts as the
  // latest and the result depends on the tab's place alone.
  ws->tabs_record().activation_generation = number;
  end_held_composition(ws, view);
  // c was at index 2 when the request was parked and is at index 1 now. A request that kept the
  // bare index would point past the end and do nothing, so it has to find its tab again.
  EXPECT_EQ(test::strip_of(ws), (Strip{"b.md", "c.md*"}));
}

TEST_F(TabsTest, APromptKeepsFocusWhileTheSwitchHappens) {
  // Scripted before the window opens the file, so that b opens modified and closing it raises the
  // prompt.
  sessions_->script(dir_ / "b.md", {.dirty = true});
  auto* ws = window_with({"a.md", "b.md"});
  framework::dispatch_action(ws, framework::Action{"workspace::CloseTab", nullptr});
  settle();
  ASSERT_TRUE(ws->window_shows_prompt());
  // Taken while the prompt is up. An activation normally moves the focus to the new tab's view,
  // and that would take the keyboard away from the open question.
  QWidget* focus = QApplication::focusWidget();
  activate(ws, 0);
  EXPECT_EQ(test::strip_of(ws), (Strip{"a.md*", "b.md"}));
  EXPECT_EQ(QApplication::focusWidget(), focus);
  // Ends the question so that the test does not finish with a prompt still open.
  answer_prompt(ws, "cancel");
}

TEST_F(TabsTest, ALeavingDocumentThatCannotCommitRefusesTheSwitch) {
  struct Case {
    const char* name;
    bool awaiting;  // a view already waits for its host: nothing new is shown
    bool notice;
  } cases[] = {
      {"detached view", false, true},
      {"view awaiting its host", true, false},
  };
  for (const auto& c : cases) {
    auto* ws = window_with({"a.md", "b.md"});
    // Opening may leave notices behind. They are dropped so that the check below sees just what
    // the refused switch reports.
    forget_notices(ws);
    // This is the projection of b, the document being left. The reference stays valid because its
    // tab remains open until close_all().
    auto& p = ws->tabs_record().tabs[1].view->projection();
    if (c.awaiting) {
      p.awaiting_host = "the edit did not reach the document";
    } else {
      p.status = host::ProjectionStatus::Detached;
    }
    // Set by hand to show that a refused switch still clears it. Left standing, the flag would say
    // that a dialog is up when none is.
    ws->dialogs_record().application_dialog = true;
    activate(ws, 0);
    EXPECT_EQ(test::strip_of(ws), (Strip{"a.md", "b.md*"})) << c.name;
    EXPECT_EQ(secondary_notice(ws).has_value(), c.notice) << c.name;
    EXPECT_FALSE(ws->dialogs_record().application_dialog) << c.name;
    // A refusal is final and not a wait: nothing is parked, so the switch cannot happen later by
    // itself.
    EXPECT_FALSE(ws->dialogs_record().pending_transition.pending()) << c.name;
    // Both fields are reset whichever of them the case changed, so that the window closes from an
    // ordinary editable state.
    p.awaiting_host.reset();
    p.status = host::ProjectionStatus::Editable;
    close_all();
  }
}

TEST_F(TabsTest, EnteringAPairFromAnotherTabClosesTheFindBar) {
  auto* ws = window_with({"a.md", "b.md", "c.md"});

  // a and b form a pair with a focused, and c stands alone. c was opened last and is the active
  // tab, so the test begins outside the pair.
  ws->tabs_record().groups = {comparison::ComparisonGroup{comparison::ComparisonGroup::Kind::Pair, ws->tabs_record().tabs[0].tab_id,
                                          ws->tabs_record().tabs[1].tab_id, ws->tabs_record().tabs[0].tab_id, 0.5f},
              comparison::ComparisonGroup::single(ws->tabs_record().tabs[2].tab_id)};
  ws->find_bar_steps().open(false);
  ASSERT_TRUE(ws->popovers_record().find_bar);
  activate(ws, 2);  // a single: the find bar stays
  EXPECT_TRUE(ws->popovers_record().find_bar);
  activate(ws, 1);  // the pair's right member, from another tab
  EXPECT_FALSE(ws->popovers_record().find_bar);
  // The pair started with a as its focused member. Activating b by its index also moves the pair's
  // focus to b.
  EXPECT_EQ(ws->tabs_record().groups[0].focused, ws->tabs_record().tabs[1].tab_id);
}

// The folder tree of `dir` with the named files one level down, recording where it was scrolled.
struct TreeFake {
  // Row numbers in the order the tree was asked to scroll to them. An empty list means that it did
  // not scroll.
  std::vector<uint32_t> scrolled;
  // The returned function builds a new TreeView on each call and keeps a pointer to this object
  // for the scroll callback. The TreeFake must therefore outlive the windows that use it; the test
  // closes them before it goes out of scope.
  std::function<workspace::TreeView()> view(const fs::path& dir, std::vector<std::string> names) {
    return [this, dir, names] {
      workspace::TreeView tree;
      tree.root = dir;
      // The root is not in this list but still counts as row 0. With the names a.md and b.md, a is
      // at row 1 and b at row 2, which are the numbers the test expects.
      for (const auto& n : names) tree.rows.push_back(workspace::TreeRow{1, dir / n, std::nullopt, false});
      tree.expanded = {dir};
      tree.viewport_height = 300;
      tree.scroll_to = [this](uint32_t row) { scrolled.push_back(row); };
      return tree;
    };
  }
};

TEST_F(TabsTest, TheTreeMarkFollowsAnActivationButOnlySlidesFromAShownDocument) {
  struct Case {
    const char* name;
    bool from_home;
    bool slides;  // a highlight motion starts and the tree scrolls to the row
  } cases[] = {
      {"from another document", false, true},
      {"from the home screen", true, false},
  };
  for (const auto& c : cases) {
    auto* ws = window_with({"a.md", "b.md"});
    auto& m = ws->folder_record();
    TreeFake tree;
    m.tree_view = tree.view(dir_.path(), {"a.md", "b.md"});
    activate(ws, 1);  // the mark starts on b
    ASSERT_TRUE(m.tree_selection) << c.name;
    EXPECT_EQ(m.tree_selection->row, 2u) << c.name;
    // The first activation may have started a motion and scrolled the tree. Both traces are
    // removed so that the checks below see the next activation alone.
    m.tree_highlight.reset();
    tree.scrolled.clear();
    if (c.from_home) {
      ws->show_home();
      settle();
      EXPECT_FALSE(m.tree_selection) << c.name;  // no document, no mark
    }
    activate(ws, 0);
    ASSERT_TRUE(m.tree_selection) << c.name;
    EXPECT_EQ(m.tree_selection->path, dir_.path() / "a.md") << c.name;
    EXPECT_EQ(m.tree_selection->row, 1u) << c.name;
    // A slide needs a mark to start from. Coming from b the mark moves from row 2 to row 1 with a
    // motion and one scroll to row 1; coming from the home screen it is simply placed.
    EXPECT_EQ(m.tree_highlight.has_value(), c.slides) << c.name;
    EXPECT_EQ(tree.scrolled, c.slides ? std::vector<uint32_t>{1} : std::vector<uint32_t>{}) << c.name;
    // The last tab closed: no mark is left.
    ws->close_tab(1);
    settle();
    ws->close_tab(0);
    settle();
    EXPECT_FALSE(m.tree_selection) << c.name;
    close_all();
  }
}

TEST_F(TabsTest, AnActivationClosesThePopupsOfTheDocumentItLeaves) {
  auto* ws = window_with({"a.md", "b.md"});

  ws->popovers_record().toolbar_popup = 1;
  // Index 0 is an open popup here, so zero cannot stand for closed. The closed state is 255, as
  // the checks below show.
  ws->panels_record().status_bar.popup = 0;
  ws->frame_record().hidden_tabs_menu_open = true;
  activate(ws, 0);
  EXPECT_FALSE(ws->popovers_record().toolbar_popup);
  EXPECT_EQ(ws->panels_record().status_bar.popup, 255);
  EXPECT_FALSE(ws->frame_record().hidden_tabs_menu_open);
  // The home screen drops them as well.
  ws->popovers_record().toolbar_popup = 2;
  ws->panels_record().status_bar.popup = 1;
  // Opened again with other values first, so that the home screen has something to close and does
  // not profit from the activation above.
  ws->show_home();
  settle();
  EXPECT_FALSE(ws->popovers_record().toolbar_popup);
  EXPECT_EQ(ws->panels_record().status_bar.popup, 255);
}

TEST_F(TabsTest, AnActivatedTabScrollsIntoSightInTheStrip) {
  auto* ws = window_with({"a.md", "b.md", "c.md", "d.md", "e.md", "f.md", "g.md", "h.md"});
  // Eight labels do not fit in a window this narrow. In a wide one the offset would stay at zero
  // and the test would show nothing.
  ws->window_handle()->resize(500, 400);
  settle();
  auto* strip = ws->tab_strip();
  ASSERT_TRUE(strip);
  activate(ws, 0);
  EXPECT_EQ(strip->scroll_offset(), 0.0);
  activate(ws, 7);
  EXPECT_GT(strip->scroll_offset(), 0.0);
  // Going back to the first tab checks the other direction: the strip must return to the very
  // start, not just far enough to show part of the label.
  activate(ws, 0);
  EXPECT_EQ(strip->scroll_offset(), 0.0);
}

// ---- editor modes ----

TEST_F(TabsTest, ModeActionsWriteTheTabAndTheSetting) {
  use_settings({{"editorMode", "semantic"}});
  auto* ws = window_with({"a.md"});
  std::vector<uint8_t> arranged;
  // Replaces the pane arrangement with a recorder. The empty status it returns means success, so
  // the mode change goes on to write the tab and the setting.
  ws->editor_modes().set_pane_layout_fn([&](host::DocumentHost&, uint8_t mode) -> host::EditStatus {
    arranged.push_back(mode);
    return {};
  });
  // The steps run on one tab, and a toggle depends on the mode before it: split (2) goes to source
  // (1), and source goes to semantic (0).
  struct Case {
    const char* action;
    uint8_t mode;
    const char* setting;
  } cases[] = {
      {"workspace::ModeSplit", 2, "split"},
      {"workspace::ToggleSource", 1, "source"},  // split -> source
      {"workspace::ToggleSource", 0, "semantic"},
      {"workspace::ModeSource", 1, "source"},
      {"workspace::ModeSemantic", 0, "semantic"},
  };
  for (const auto& c : cases) {
    framework::dispatch_action(ws, framework::Action{c.action, nullptr});
    settle();
    EXPECT_EQ(ws->tabs_record().tabs[0].editor_mode, c.mode) << c.action;
    EXPECT_EQ(framework::App::get().global<Settings>().string_value("editorMode"), c.setting) << c.action;
  }
  // One arrangement for each action, in order. A repeated or skipped call would show here even
  // where the final mode is right.
  EXPECT_EQ(arranged, (std::vector<uint8_t>{2, 1, 0, 1, 0}));
}

// The panes of the active tab: for each, whether it shows the rendered surface.
std::vector<bool> pane_surfaces(Workspace* ws) {
  std::vector<bool> out;
  // Reads the session's own panes and not the tab's editor_mode, so a test can tell whether the
  // panes really followed the mode. The window needs a valid active tab.
  for (const auto& pane : ws->tabs_record().tabs[ws->tabs_record().active_tab].host->session().panes) out.push_back(pane.semantic);
  return out;
}

TEST_F(TabsTest, ToggleSourceOnATabOpenedInSourceShowsTheRenderedSurface) {
  use_settings({{"editorMode", "source"}});
  auto* ws = window_with({"a.md"});
  ASSERT_EQ(pane_surfaces(ws), std::vector<bool>{false});
  // The arrangement is not replaced in this test. The toggle has to start from the mode the tab
  // was opened in and turn its single source pane into a rendered one.
  framework::dispatch_action(ws, framework::Action{"workspace::ToggleSource", nullptr});
  settle();
  EXPECT_EQ(ws->tabs_record().tabs[0].editor_mode, 0);
  EXPECT_EQ(pane_surfaces(ws), std::vector<bool>{true});
}

TEST_F(TabsTest, AFailedPaneArrangementChangesNothing) {
  use_settings({{"editorMode", "semantic"}});
  auto* ws = window_with({"a.md"});
  // A status that holds an error makes the arrangement fail. It runs before anything is written,
  // so the tab and the saved setting both keep the old mode, and the error text reaches the
  // notice.
  ws->editor_modes().set_pane_layout_fn(
      [](host::DocumentHost&, uint8_t) -> host::EditStatus { return EditWindowError::host("no panes"); });
  ws->editor_modes().set_editor_mode(1);
  settle();
  EXPECT_EQ(ws->tabs_record().tabs[0].editor_mode, 0);
  EXPECT_EQ(framework::App::get().global<Settings>().string_value("editorMode"), "semantic");
  ASSERT_TRUE(primary_notice(ws));
  EXPECT_NE(primary_notice(ws)->find("no panes"), std::string::npos);
}

TEST_F(TabsTest, APairSwitchesBothMembersAndHasNoSplit) {
  use_settings({{"editorMode", "semantic"}});
  auto* ws = window_with({"a.md", "b.md"});
  auto& m = ws->tabs_record();
  // b joins a side by side.
  m.groups = {comparison::ComparisonGroup{comparison::ComparisonGroup::Kind::Pair, m.tabs[0].tab_id,
                                          m.tabs[1].tab_id, m.tabs[1].tab_id, 0.5f}};
  int arranged = 0;
  ws->editor_modes().set_pane_layout_fn([&](host::DocumentHost&, uint8_t) -> host::EditStatus {
    ++arranged;
    return {};
  });
  // Split is turned down before the arrangement is reached, so the counter stays at zero and the
  // setting is not touched.
  ws->editor_modes().set_editor_mode(2);
  settle();
  EXPECT_EQ(arranged, 0);
  EXPECT_EQ(framework::App::get().global<Settings>().string_value("editorMode"), "semantic");
  ws->editor_modes().set_editor_mode(1);
  settle();
  // One call for each member of the pair. Both tabs must end in the same mode, though only b was
  // active.
  EXPECT_EQ(arranged, 2);
  EXPECT_EQ(m.tabs[0].editor_mode, 1);
  EXPECT_EQ(m.tabs[1].editor_mode, 1);
  EXPECT_EQ(framework::App::get().global<Settings>().string_value("editorMode"), "source");
  // Activating the pair's other member makes it the focused one.
  activate(ws, 0);
  EXPECT_EQ(m.groups[0].focused, m.tabs[0].tab_id);
}

TEST_F(TabsTest, OnTheHomeScreenModeActionsDoNothing) {
  auto* ws = window_with({"a.md"});
  int arranged = 0;
  ws->editor_modes().set_pane_layout_fn([&](host::DocumentHost&, uint8_t) -> host::EditStatus {
    ++arranged;
    return {};
  });
  ws->show_home();
  // The tab of a still exists behind the home screen and could be switched. The calls must stop
  // because no document is shown, not because there is no tab.
  for (uint8_t mode : {0, 1, 2}) ws->editor_modes().set_editor_mode(mode);
  ws->editor_modes().toggle_source();
  EXPECT_EQ(arranged, 0);
}

TEST_F(TabsTest, AModeSwitchParkedForAnotherDocumentDoesNothing) {
  auto* ws = window_with({"a.md", "b.md"});
  int arranged = 0;
  ws->editor_modes().set_pane_layout_fn([&](host::DocumentHost&, uint8_t) -> host::EditStatus {
    ++arranged;
    return {};
  });
  auto* view = hold_composition(ws);
  ws->editor_modes().set_editor_mode(1);
  ASSERT_TRUE(ws->dialogs_record().pending_transition.pending());
  end_held_composition(ws, view);
  EXPECT_EQ(arranged, 1);  // the same document: it ran
  view = hold_composition(ws);
  ws->editor_modes().set_editor_mode(0);
  ASSERT_TRUE(ws->dialogs_record().pending_transition.pending());
  // The parked switch is captured; another tab becomes active under it.
  auto parked = ws->dialogs_record().pending_transition.take();
  end_held_composition(ws, view);
  activate(ws, 0);
  // The request was made for b, but a is active now. It must notice this and leave both documents
  // alone: the counter stays at 1, and b keeps mode 1 from the first switch instead of getting 0.
  parked->request();
  settle();
  EXPECT_EQ(arranged, 1);
  EXPECT_EQ(ws->tabs_record().tabs[1].editor_mode, 1);
}

// ---- closing tabs ----

TEST_F(TabsTest, TheTabAfterACloseFollowsThePlaceOfTheClosedOne) {
  // Both indexes refer to the strip before the close. If the active tab 1 of three goes, c moves
  // up to index 1 and is shown. If the active tab 2 goes, index 2 is past the end, and b at index
  // 1 is shown instead.
  struct Case {
    const char* name;
    size_t active;
    size_t closed;
    Strip expected;
  } cases[] = {
      {"active middle: its right neighbour", 1, 1, {"a.md", "c.md*"}},
      {"active last: its left neighbour", 2, 2, {"a.md", "b.md*"}},
      {"inactive: the active one stays", 0, 2, {"a.md*", "b.md"}},
      {"active first: the new first", 0, 0, {"b.md*", "c.md"}},
  };
  for (const auto& c : cases) {
    auto* ws = window_with({"a.md", "b.md", "c.md"});
    activate(ws, c.active);
    ws->close_tab(c.closed);
    settle();
    EXPECT_FALSE(ws->window_shows_prompt()) << c.name;  // unmodified: no question
    EXPECT_EQ(test::strip_of(ws), c.expected) << c.name;
    close_all();
  }
}

TEST_F(TabsTest, ClosingTheOnlyTabLeavesTheEmptyWindow) {
  auto* ws = window_with({"a.md"});
  // Opened first so that its closing can be seen: with no document left there is nothing to
  // search.
  ws->find_bar_steps().open(false);
  ASSERT_TRUE(ws->popovers_record().find_bar);
  framework::dispatch_action(ws, framework::Action{"workspace::CloseTab", nullptr});
  settle();
  EXPECT_TRUE(ws->tabs_record().tabs.empty());
  EXPECT_TRUE(ws->tabs_record().groups.empty());
  EXPECT_EQ(ws->window_handle()->windowTitle(), "Kova");
  EXPECT_FALSE(ws->popovers_record().find_bar);
  // With the last view gone the workspace itself takes the focus, so that key actions still reach
  // it. This can be checked only while the window is active.
  EXPECT_TRUE(ws->hasFocus() || !ws->window_handle()->isActiveWindow());
  EXPECT_EQ(sessions_->closes(), 1);
}

TEST_F(TabsTest, AModifiedTabAsksAndTheAnswerDecides) {
  struct Case {
    const char* button;
    size_t tabs_left;
    // Null where the last session call is not checked.
    const char* session_call;  // the last call on the stand-in
  } cases[] = {
      {"dialog_discard", 1, "discard_document"},
      {"cancel", 2, nullptr},
  };
  for (const auto& c : cases) {
    sessions_->script(dir_ / "b.md", {.dirty = true});
    auto* ws = window_with({"a.md", "b.md"});
    ws->close_tab(1);
    settle();
    ASSERT_TRUE(ws->window_shows_prompt()) << c.button;
    EXPECT_TRUE(ws->dialogs_record().close_prompt_open);
    auto* prompt = dynamic_cast<framework::Surface*>(test::prompt_view(ws->window_handle()));
    ASSERT_TRUE(prompt);
    // The boxes are rebuilt by hand so that the lookup of the three buttons does not depend on the
    // prompt having been painted.
    prompt->rebuild_hit_boxes();
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(prompt->hit_boxes().find("confirmation-action", i)) << i;
    // A second close while the prompt waits does nothing.
    ws->close_tab(0);
    settle();
    EXPECT_EQ(ws->tabs_record().tabs.size(), 2u);
    ASSERT_TRUE(answer_prompt(ws, c.button));
    EXPECT_FALSE(ws->dialogs_record().close_prompt_open);
    EXPECT_EQ(ws->tabs_record().tabs.size(), c.tabs_left) << c.button;
    if (c.session_call) EXPECT_EQ(sessions_->calls().back(), c.session_call);
    close_all();
  }
}

TEST_F(TabsTest, AnUntitledDocumentIsNamedUntitledInThePrompt) {
  // Fixes the interface language before the window is made. The expected name below is rendered
  // through the same message lookup.
  use_settings({{"interfaceLanguage", "en-US"}});
  auto* ws = window_with({});
  sessions_->script("", {.dirty = true});
  ws->opens().new_file();
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  ws->close_tab(0);
  settle();
  auto* prompt = dynamic_cast<framework::Surface*>(test::prompt_view(ws->window_handle()));
  ASSERT_TRUE(prompt);
  prompt->rebuild_hit_boxes();
  // The panel's title is the document's name.
  bool named = false;
  // The whole text of a box has to equal the rendered name, so a longer sentence that merely
  // contains it does not count.
  for (const auto& box : prompt->hit_boxes().boxes())
    named = named || box.text.toStdString() == Workspace::render_message(LocalizedMessage::make("document.untitled"));
  EXPECT_TRUE(named);
  answer_prompt(ws, "dialog_discard");
}

TEST_F(TabsTest, CancelDuringAWindowCloseKeepsTheRemainingTabs) {
  sessions_->script(dir_ / "a.md", {.dirty = true});
  sessions_->script(dir_ / "b.md", {.dirty = true});
  auto* ws = window_with({"a.md", "b.md"});
  // Set by hand to put the window in the middle of closing. With this flag up, a finished tab
  // close goes on to the next tab instead of stopping.
  ws->dialogs_record().window_closing = true;
  ws->close_tab(1);
  settle();
  answer_prompt(ws, "dialog_discard");
  // The close goes on with the next tab, which asks in turn.
  EXPECT_EQ(test::strip_of(ws), (Strip{"a.md*"}));
  ASSERT_TRUE(ws->window_shows_prompt());
  answer_prompt(ws, "cancel");
  // Cancel ends the whole window close and not just the question about a. If the flag stayed up, a
  // later close of a single tab would run on through the others. b was already discarded and does
  // not come back.
  EXPECT_FALSE(ws->dialogs_record().window_closing);
  EXPECT_EQ(test::strip_of(ws), (Strip{"a.md*"}));
}

TEST_F(TabsTest, ShowHomeWhileADocumentLoadsCancelsIt) {
  auto* ws = window_with({"a.md"});
  ws->opens().request_open_path(file("b.md"), false, std::nullopt);
  // The background work is run, but settle() is not called, so the open is still under way when
  // the home screen is asked for.
  blocking().run_until_idle();
  pump();
  ws->show_home();
  // Checked before settle(): the queue is emptied by show_home() itself. The strip is checked
  // afterwards, when a late result would have had time to add a tab.
  EXPECT_TRUE(ws->routing_record().open_queue.empty());
  settle();
  EXPECT_TRUE(ws->tabs_record().home_shown);
  EXPECT_EQ(test::strip_of(ws), (Strip{"a.md"}));
  // Already on the home screen, a queued open is still dropped.
  ws->enqueue_open_request(document_transitions::OpenRequest{.path = file("c.md")});
  ws->show_home();
  EXPECT_TRUE(ws->routing_record().open_queue.empty());
  settle();
  EXPECT_EQ(ws->tabs_record().tabs.size(), 1u);
}

// ---- closing a side-by-side pair ----

namespace {
// a and b side by side (a focused), c alone.
void pair_a_and_b(Workspace* ws) {
  // Needs three open tabs. It rewrites the groups but not active_tab, which is still c after
  // opening, so the tests follow it with activate(ws, 0) to bring the pair to the front.
  auto& m = ws->tabs_record();
  m.groups = {comparison::ComparisonGroup{comparison::ComparisonGroup::Kind::Pair, m.tabs[0].tab_id,
                                          m.tabs[1].tab_id, m.tabs[0].tab_id, 0.5f},
              comparison::ComparisonGroup::single(m.tabs[2].tab_id)};
}
}  // namespace

TEST_F(TabsTest, ClosingAPairMemberClosesBothDocumentsTogetherOrNeither) {
  // The left member is asked about first, then the right, and one without changes is not asked
  // about. The answers are gathered into a single group call, left then right: if a is discarded
  // and b is unmodified, it reads close_group:discard:keep. A cancel at either question means no
  // call at all.
  struct Case {
    const char* name;
    bool a_dirty;
    bool b_dirty;
    std::vector<const char*> answers;
    std::optional<std::string> refused;  // the session refuses the group close
    Strip expected;
    const char* group_call;  // the session's group close, if any
  } cases[] = {
      {"nothing unsaved: no question", false, false, {}, std::nullopt, {"c.md*"}, "close_group:keep:keep"},
      {"left discarded", true, false, {"dialog_discard"}, std::nullopt, {"c.md*"}, "close_group:discard:keep"},
      {"right discarded after the left", true, true, {"dialog_discard", "dialog_discard"}, std::nullopt,
       {"c.md*"}, "close_group:discard:discard"},
      {"right cancelled: both stay", true, true, {"dialog_discard", "cancel"}, std::nullopt, {"a.md*", "c.md"},
       nullptr},
      {"the session refuses: both stay", false, false, {}, "a snapshot is in use", {"a.md*", "c.md"},
       "close_group:keep:keep"},
  };
  for (const auto& c : cases) {
    sessions_->script(dir_ / "a.md", {.dirty = c.a_dirty});
    sessions_->script(dir_ / "b.md", {.dirty = c.b_dirty});
    auto* ws = window_with({"a.md", "b.md", "c.md"});
    pair_a_and_b(ws);
    activate(ws, 0);
    // Set just before the close, after the files are open, so that this group close is the one
    // refused.
    if (c.refused) sessions_->refuse_group_close(*c.refused);
    // The log also holds the opening of this window and the earlier cases. Only what comes after
    // this point belongs to the close.
    const size_t calls_before = sessions_->calls().size();
    framework::dispatch_action(ws, framework::Action{"workspace::CloseTab", nullptr});
    settle();
    for (const char* answer : c.answers) {
      ASSERT_TRUE(ws->window_shows_prompt()) << c.name << " " << answer;
      // Neither member goes while a question is open.
      EXPECT_GE(ws->tabs_record().tabs.size(), 3u) << c.name;
      ASSERT_TRUE(answer_prompt(ws, answer)) << c.name << " " << answer;
    }
    EXPECT_FALSE(ws->window_shows_prompt()) << c.name;
    // The strip shows a pair as one entry, named after its focused member. a.md*, c.md therefore
    // means that all three tabs are still there.
    EXPECT_EQ(test::strip_of(ws), c.expected) << c.name;
    EXPECT_FALSE(ws->dialogs_record().close_prompts) << c.name;
    const auto calls = sessions_->calls();
    std::vector<std::string> closes;
    for (size_t i = calls_before; i < calls.size(); ++i) {
      // rfind with position 0 tests for a prefix. A group call begins with close too, so a single
      // close or discard of one member would appear as an extra entry and fail the comparison.
      if (calls[i].rfind("close", 0) == 0 || calls[i].rfind("discard", 0) == 0) closes.push_back(calls[i]);
    }
    EXPECT_EQ(closes, c.group_call ? std::vector<std::string>{c.group_call} : std::vector<std::string>{})
        << c.name;
    if (c.refused) {
      // The refusal is an error: the window's error notice shows it.
      ASSERT_TRUE(secondary_notice(ws)) << c.name;
      EXPECT_NE(secondary_notice(ws)->find(*c.refused), std::string::npos) << c.name;
    }
    close_all();
  }
}

TEST_F(TabsTest, APairCloseThatWaitedRunsOnlyForThePairAsItWas) {
  struct Case {
    const char* name;
    // Changes the pair between the moment the close is parked and the moment it resumes.
    std::function<void(workspace::TabsRecord&)> meanwhile;
    size_t tabs_left;
  } cases[] = {
      {"unchanged", [](workspace::TabsRecord&) {}, 1},
      {"the divider moved", [](workspace::TabsRecord& m) { m.groups[0].ratio = 0.3f; }, 3},
      {"the other member got the focus", [](workspace::TabsRecord& m) { m.groups[0].focused = m.groups[0].right; },
       3},
  };
  for (const auto& c : cases) {
    auto* ws = window_with({"a.md", "b.md", "c.md"});
    pair_a_and_b(ws);
    activate(ws, 0);
    auto* view = hold_composition(ws);
    ws->close_tab(0);
    settle();
    // A parked close has a kind of its own, different from an ordinary command. Nothing has been
    // closed yet, so all three tabs remain.
    ASSERT_EQ(ws->dialogs_record().pending_transition.kind(), workspace::TransitionKind::Closing) << c.name;
    EXPECT_EQ(ws->tabs_record().tabs.size(), 3u) << c.name;
    c.meanwhile(ws->tabs_record());
    // The resumed close compares the pair with the one it was asked for. Moving the ratio from 0.5
    // to 0.3 is already a difference, so it gives up and three tabs stay; with no change both
    // members go and c is left.
    end_held_composition(ws, view);
    EXPECT_EQ(ws->tabs_record().tabs.size(), c.tabs_left) << c.name;
    close_all();
  }
}

// ---- deferred commands ----

TEST_F(TabsTest, ABlockCommentPressedTwiceDuringACompositionInsertsOnceAfterIt) {
  auto* ws = window_with({"a.md"});
  int inserted = 0;
  // Puts a counter in place of the real edit, so the test sees how often the command runs and not
  // what it writes.
  ws->set_command_step(Workspace::DeferredCommand::BlockComment,
                       [&](host::DocumentHost&) -> host::EditStatus {
                         ++inserted;
                         return {};
                       });
  auto* view = hold_composition(ws);
  ws->toggle_block_comment();
  // There is one slot for a waiting request. The second press does not queue another insertion
  // behind the first, and the two do not run one after the other later.
  ws->toggle_block_comment();
  settle();
  EXPECT_EQ(inserted, 0);
  end_held_composition(ws, view);
  // Moves the test's clock on after the first run, so that a second insertion waiting on a timer
  // would show up in the count.
  foreground().advance(framework::Millis(2400));
  settle();
  EXPECT_EQ(inserted, 1);
}

TEST_F(TabsTest, SwitchingTabsDropsAWaitingFrontMatterEdit) {
  auto* ws = window_with({"a.md", "b.md"});
  int edited = 0;
  ws->set_command_step(Workspace::DeferredCommand::FrontMatter, [&](host::DocumentHost&) -> host::EditStatus {
    ++edited;
    return {};
  });
  auto* view = hold_composition(ws);
  ws->edit_front_matter();
  ASSERT_TRUE(ws->dialogs_record().pending_transition.pending());
  end_held_composition(ws, view);  // runs once the composition is over...
  EXPECT_EQ(edited, 1);
  view = hold_composition(ws);
  ws->edit_front_matter();
  // The flags are cleared by hand and not through end_held_composition(), which would resume the
  // edit at once. This way it is still parked when the switch arrives.
  framework::set_composing(view, false);
  view->projection().marked = false;
  activate(ws, 0);  // ...but a switch replaces it
  // The slot no longer holds the edit, so neither this resume nor a timer may run it. The count
  // stays at the 1 from the first round.
  ws->resume_pending_transition();
  foreground().advance(framework::Millis(2400));
  settle();
  EXPECT_EQ(edited, 1);
}

TEST_F(TabsTest, ADeferredSaveOfAClosedTabSavesNothing) {
  auto* ws = window_with({"a.md", "b.md"});
  auto* view = hold_composition(ws);
  auto* b = ws->tabs_record().tabs[1].host.get();
  ws->save_active_document(b, false);
  ASSERT_TRUE(ws->dialogs_record().pending_transition.pending());
  // Taken out of the slot so that the end of the composition does not save b while its tab is
  // still open.
  auto parked = ws->dialogs_record().pending_transition.take();
  end_held_composition(ws, view);
  ws->close_tab(1);
  settle();
  // Runs the save after its tab has gone. It has to look for the document among the open tabs,
  // find none and stop quietly, without a write and without a notice.
  parked->request();
  settle();
  for (const auto& call : sessions_->calls())
    EXPECT_EQ(call.rfind("save_to_path", 0), std::string::npos) << call;
  EXPECT_FALSE(ws->notices_record().notice_primary);
}

TEST_F(TabsTest, ADeferredExportRunsForItsDocumentWhileATabHoldsIt) {
  struct Case {
    const char* name;
    bool switch_tabs;  // another tab is active when the request runs
    bool close_it;     // the document's tab closed meanwhile
    int exports;
  } cases[] = {
      {"still shown", false, false, 1},
      {"in a background tab", true, false, 1},
      {"its tab closed", false, true, 0},
  };
  for (const auto& c : cases) {
    auto* ws = window_with({"a.md", "b.md"});
    std::vector<std::pair<host::DocumentHost*, uint8_t>> exported;
    // Records the host and the kind in place of a real export, so the test can check which
    // document the deferred request picked.
    ws->set_export_job([&](host::DocumentHost& host, uint8_t kind) { exported.emplace_back(&host, kind); });
    auto* b = ws->tabs_record().tabs[1].host.get();
    auto* view = hold_composition(ws);
    ws->start_export(b, 1);
    ASSERT_TRUE(ws->dialogs_record().pending_transition.pending()) << c.name;
    EXPECT_TRUE(exported.empty()) << c.name;  // not during the composition
    auto parked = ws->dialogs_record().pending_transition.take();
    end_held_composition(ws, view);
    if (c.switch_tabs) activate(ws, 0);
    if (c.close_it) {
      ws->close_tab(1);
      settle();
    }
    // The request runs outside the slot and after the tabs have changed. It depends on whether a
    // tab still holds b, not on which tab is active.
    parked->request();
    settle();
    // Asserted and not just expected, because the lines below read the first entry.
    ASSERT_EQ(exported.size(), static_cast<size_t>(c.exports)) << c.name;
    if (c.exports) {
      // Even with a active the export goes to b: the request remembers its document and does not
      // take the one on screen.
      EXPECT_EQ(exported[0].first, b) << c.name;
      EXPECT_EQ(exported[0].second, 1) << c.name;
    }
    close_all();
  }
}

TEST_F(TabsTest, UnlockingNeverWaits) {
  auto* ws = window_with({"a.md"});
  auto* host = ws->tabs_record().tabs[0].host.get();
  // With the lock already set, the toggle means unlock, the direction that goes ahead during a
  // composition. The next tests start unlocked, and there the same call is parked.
  host->session().locked = true;  // locked by a workspace operation: the toggle unlocks
  hold_composition(ws);
  ws->toggle_edit_lock();
  EXPECT_FALSE(ws->dialogs_record().pending_transition.pending());
  // Takes the hand-set lock away again so that it is not still in force when the window is torn
  // down.
  host->session().locked = false;
}

TEST_F(TabsTest, ALockTogglePressedTwiceDuringACompositionLeavesTheStateAsItWas) {
  auto* ws = window_with({"a.md"});
  auto* host = ws->tabs_record().tabs[0].host.get();
  auto* view = hold_composition(ws);
  ws->toggle_edit_lock();
  EXPECT_TRUE(ws->dialogs_record().pending_transition.pending());
  // The second press takes back the waiting one instead of parking another. The slot is empty at
  // once, so ending the composition has nothing to resume.
  ws->toggle_edit_lock();
  EXPECT_FALSE(ws->dialogs_record().pending_transition.pending());
  end_held_composition(ws, view);
  foreground().advance(framework::Millis(2400));
  settle();
  EXPECT_FALSE(host->status().read_only);
  EXPECT_FALSE(ws->notices_record().notice_primary);  // no lock was attempted
}

TEST_F(TabsTest, AResumedLockSkipsADocumentNoLongerWritable) {
  auto* ws = window_with({"a.md"});
  auto* host = ws->tabs_record().tabs[0].host.get();
  auto* view = hold_composition(ws);
  ws->toggle_edit_lock();
  ASSERT_TRUE(ws->dialogs_record().pending_transition.pending());
  auto parked = ws->dialogs_record().pending_transition.take();
  end_held_composition(ws, view);
  // The document becomes locked between the request and its run. The request has to look at the
  // state again when it runs, since what was true when it was parked may no longer hold.
  host->session().locked = true;
  parked->request();
  host->session().locked = false;
  EXPECT_FALSE(ws->notices_record().notice_primary);  // the lock did not run
}

// A host whose tab is already gone closes nothing and leaves the other tabs alone.
TEST_F(TabsTest, ClosingAHostWhoseTabIsGoneDoesNothing) {
  auto* ws = window_with({"a.md", "b.md"});
  // QPointer turns null when the host is destroyed, so the second call below passes either null or
  // a live host, not a dangling pointer.
  QPointer<host::DocumentHost> a = ws->tabs_record().tabs[0].host.get();
  ASSERT_TRUE(ws->close_tab_of_host(a.data(), true));
  settle();
  ASSERT_EQ(test::strip_of(ws), (Strip{"b.md*"}));
  // The same host again (gone with its tab, or still alive elsewhere): nothing happens.
  EXPECT_FALSE(ws->close_tab_of_host(a.data(), true));
  EXPECT_EQ(test::strip_of(ws), (Strip{"b.md*"}));
  EXPECT_FALSE(ws->notices_record().notice_primary);
}

TEST_F(TabsTest, AWindowCloseWaitsForTheCompositionAndThenGoesOn) {
  auto* ws = window_with({"a.md"});
  int asked = 0;
  // The guard is asked when a window close really goes ahead. Counting its calls shows when that
  // happens, and returning false keeps the window alive for the checks.
  ws->set_close_guard([&](Workspace&) {
    ++asked;
    return false;  // keeps the window for the test
  });
  auto* view = hold_composition(ws);
  // False here means not yet: the close is parked and the guard has not been asked. Ending the
  // composition resumes it, and the guard is then asked exactly once.
  EXPECT_FALSE(ws->handle_close_request());
  EXPECT_EQ(ws->dialogs_record().pending_transition.kind(), workspace::TransitionKind::Closing);
  EXPECT_EQ(asked, 0);
  end_held_composition(ws, view);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(ws->dialogs_record().close_window_requested);
}

TEST_F(TabsTest, ASaveThatReplacesAWaitingTabCloseGivesUpTheWindowClose) {
  auto* ws = window_with({"a.md", "b.md"});
  // A window close is under way and its tab close waits for a composition.
  ws->dialogs_record().close_window_requested = true;
  ws->dialogs_record().window_closing = true;
  auto* view = hold_composition(ws);
  ws->close_tab(ws->tabs_record().active_tab);
  ASSERT_EQ(ws->dialogs_record().pending_transition.kind(), workspace::TransitionKind::Closing);
  // The save takes the slot from the waiting tab close. The window close depended on that step and
  // can no longer finish, so both of its flags are dropped with it; left up, they would let a
  // later tab close shut the window unasked.
  ws->save_active_document(ws->active_document_host(), false);
  EXPECT_FALSE(ws->dialogs_record().window_closing);
  EXPECT_FALSE(ws->dialogs_record().close_window_requested);
  EXPECT_EQ(ws->dialogs_record().pending_transition.kind(), workspace::TransitionKind::Ordinary);
  end_held_composition(ws, view);
  // What resumed was the save and not the close, so both tabs are still open.
  EXPECT_EQ(ws->tabs_record().tabs.size(), 2u);
}

TEST_F(TabsTest, AWindowCloseWhileAPromptIsUpIsRefused) {
  sessions_->script(dir_ / "a.md", {.dirty = true});
  auto* ws = window_with({"a.md"});
  int asked = 0;
  ws->set_close_guard([&](Workspace&) {
    ++asked;
    return false;
  });
  ws->close_tab(0);
  settle();
  ASSERT_TRUE(ws->window_shows_prompt());
  // Refused outright and not parked, since the open question has to be answered first. The guard
  // is not even asked.
  EXPECT_FALSE(ws->handle_close_request());
  EXPECT_EQ(asked, 0);
  answer_prompt(ws, "dialog_discard");
}

// ---- compositions in a window ----

TEST_F(TabsTest, AnInputMethodThatKeepsItsPreeditShowsTheFailureAndNothingActs) {
  auto* ws = window_with({"a.md", "b.md"});
  auto* view = start_composition(ws, "ni");
  // The input method answers every commit by opening its pre-edit again.
  struct Refuse : QObject {
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::InputMethod && !static_cast<QInputMethodEvent*>(e)->commitString().isEmpty()) {
        // The cursor attribute puts the caret at position 2, after both letters; its length of 1
        // makes it visible.
        QInputMethodEvent again("ni", {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 2, 1)});
        QApplication::sendEvent(o, &again);
        return true;
      }
      return false;
    }
  } refuse;
  view->installEventFilter(&refuse);
  framework::dispatch_action(view, framework::Action{"workspace::NextTab", nullptr});
  settle();
  view->removeEventFilter(&refuse);
  // A commit that fails drops the command instead of parking it. Kept, it could switch tabs at
  // some later moment when the user no longer expects it.
  EXPECT_FALSE(ws->dialogs_record().pending_transition.pending());
  EXPECT_EQ(test::strip_of(ws), (Strip{"a.md", "b.md*"}));
  ASSERT_TRUE(secondary_notice(ws));
  // The @ marks the place of the error text. Comparing only what stands before it keeps the check
  // free of the exact wording of the error.
  const std::string failed =
      Workspace::render_message(LocalizedMessage::make("workspace.imeFailed").with_arg("error", "@"));
  EXPECT_EQ(secondary_notice(ws)->substr(0, failed.find('@')), failed.substr(0, failed.find('@')));
}

TEST_F(TabsTest, CommandsDuringAPreeditCompleteItOnceAndThenAct) {
  struct Case {
    const char* action;
    // Tells whether the command has had its effect. It is asked twice while the command must still
    // wait and once after the host has confirmed.
    std::function<bool(Workspace*)> acted;
  } cases[] = {
      {"workspace::NextTab", [](Workspace* ws) { return ws->tabs_record().active_tab == 0; }},
      {"workspace::CloseTab", [](Workspace* ws) { return ws->tabs_record().tabs.size() == 1; }},
      {"workspace::ToggleSource", [](Workspace* ws) { return ws->tabs_record().tabs[1].editor_mode == 1; }},
      // The stand-in's documents are unknown to the session service, which refuses the lock: the
      // attempt shows as the lock's notice.
      {"workspace::ToggleEditLock",
       [](Workspace* ws) {
         return ws->tabs_record().tabs[1].host->status().read_only || secondary_notice(ws).has_value();
       }},
      // Likewise the save: the session refuses the stand-in's snapshot.
      {"workspace::Save", [](Workspace* ws) { return primary_notice(ws).has_value(); }},
  };
  for (const auto& c : cases) {
    auto* ws = window_with({"a.md", "b.md"});
    // Lets ToggleSource succeed without arranging real panes.
    ws->editor_modes().set_pane_layout_fn([](host::DocumentHost&, uint8_t) -> host::EditStatus { return {}; });
    framework::on_action(ws, "workspace::Save", [ws](const framework::Action&) {
      ws->save_active_document(ws->active_document_host(), false);
    });
    auto* view = start_composition(ws, "ni");
    QPointer<editor_view::KovaMark> guard(view);  // the close takes the view with its tab
    int commits = 0;
    QString committed;
    // The view sees the committed text exactly once.
    struct Watch : QObject {
      int* commits;
      QString* text;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::InputMethod) {
          auto* im = static_cast<QInputMethodEvent*>(e);
          if (!im->commitString().isEmpty()) {
            ++*commits;
            *text += im->commitString();
          }
        }
        return false;
      }
    } watch;
    watch.commits = &commits;
    watch.text = &committed;
    view->installEventFilter(&watch);
    ASSERT_TRUE(framework::is_composing()) << c.action;
    // Sent from the view, as a key press would be. The composition has to be completed first, so
    // the action has no effect by the time this call returns.
    framework::dispatch_action(view, framework::Action{c.action, nullptr});
    EXPECT_FALSE(c.acted(ws)) << c.action << ": acted during the composition";
    pump();
    // The committed text is on its way to the session: the command waits for the host...
    EXPECT_TRUE(ws->dialogs_record().pending_transition.pending()) << c.action;
    EXPECT_FALSE(c.acted(ws)) << c.action;
    // ...which confirms it and tells.
    view->projection().edit_history.clear();
    view->projection().group_sealed = false;
    auto* host = ws->tabs_record().tabs[ws->tabs_record().active_tab].host.get();
    Q_EMIT host->host_event(host::HostEvent{host::hev::StatusSynced{}});
    settle();
    EXPECT_EQ(commits, 1) << c.action;
    EXPECT_EQ(committed, "ni") << c.action;
    EXPECT_TRUE(c.acted(ws)) << c.action;
    if (guard) guard->removeEventFilter(&watch);
    close_all();
  }
}

}  // namespace

namespace {

// Documents open in the session service itself, so that typed text reaches the file.
class RealSessionTest : public test::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    framework::App::get().start();
  }
  test::TempDir dir_{"kova-tabs-real"};
};

TEST_F(RealSessionTest, TheCloseAnswerDecidesWhatHappensToTheFile) {
  struct Case {
    const char* button;
    bool tab_stays;
    bool written;
  } cases[] = {
      {"dialog_save", false, true},
      {"dialog_discard", false, false},
      {"cancel", true, false},
  };
  for (const auto& c : cases) {
    // Each case has its own file, so text saved in one cannot affect the comparison in the next.
    const fs::path path = dir_.write(std::string(c.button) + ".md", "# Title\n");
    auto* ws = open({path});
    settle();
    ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
    auto* view = ws->tabs_record().tabs[0].view.get();
    test::type_text(view, "x");
    // Typing is followed by delayed work that can start further delayed work. Several rounds of
    // moving the clock and settling carry it through until the document is dirty and its recovery
    // data is on disk.
    for (int i = 0; i < 5; ++i) {
      foreground().advance(framework::Millis(1200));
      settle();
    }
    auto* host = ws->tabs_record().tabs[0].host.get();
    ASSERT_TRUE(host->status().dirty) << c.button << " " << host->session().status_text;
    // Worked out before the close, because the host may be destroyed together with its tab. The
    // folder is named after the document's id inside the session folder.
    const fs::path recovery = ws->identity().session->folder / host->session().context.document_id;
    ASSERT_TRUE(fs::exists(recovery)) << recovery;
    ws->close_tab(0);
    settle();
    ASSERT_TRUE(ws->window_shows_prompt()) << c.button;
    ASSERT_TRUE(answer_prompt_key(ws->window_handle(), c.button));
    for (int i = 0; i < 5; ++i) {
      foreground().advance(framework::Millis(1200));
      settle();
    }
    EXPECT_EQ(ws->tabs_record().tabs.size(), c.tab_stays ? 1u : 0u) << c.button;
    // Read from disk after the second set of rounds, since a save goes on after the prompt has
    // been answered.
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only a save may change the file. After discard and cancel it must still hold exactly the
    // text it was created with.
    EXPECT_EQ(text != "# Title\n", c.written) << c.button << ": " << text;
    // Discarding drops the recovery folder; a kept document keeps it.
    if (std::string(c.button) == "dialog_discard") EXPECT_FALSE(fs::exists(recovery));
    if (c.tab_stays) EXPECT_TRUE(fs::exists(recovery));
    close_all();
  }
}

TEST_F(RealSessionTest, ASaveAnsweredForAPairMemberWritesItAndThenClosesBoth) {
  const fs::path left = dir_.write("left.md", "# Left\n");
  const fs::path right = dir_.write("right.md", "# Right\n");
  auto* ws = open({left, right});
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 2u);
  auto& m = ws->tabs_record();
  m.groups = {comparison::ComparisonGroup{comparison::ComparisonGroup::Kind::Pair, m.tabs[0].tab_id,
                                          m.tabs[1].tab_id, m.tabs[0].tab_id, 0.5f}};
  // The new number is drawn in the call itself, which makes it the latest and the activation
  // valid. The left member is activated because the typing goes to it.
  ws->activate_tab(0, ++m.activation_generation, ActivateOptions{});
  settle();
  test::type_text(m.tabs[0].view.get(), "x");
  for (int i = 0; i < 5; ++i) {
    foreground().advance(framework::Millis(1200));
    settle();
  }
  ASSERT_TRUE(m.tabs[0].host->status().dirty);
  // The right member is unmodified, yet the question appears because of the left one: the close
  // covers the pair, whichever member it was asked for.
  ws->close_tab(1);  // either member closes the pair
  settle();
  ASSERT_TRUE(ws->window_shows_prompt());
  ASSERT_TRUE(answer_prompt_key(ws->window_handle(), "dialog_save"));
  for (int i = 0; i < 5; ++i) {
    foreground().advance(framework::Millis(1200));
    settle();
  }
  // Both tabs go once the save is done. Had the save not gone through, the pair would have had to
  // stay.
  EXPECT_TRUE(m.tabs.empty());
  EXPECT_TRUE(m.groups.empty());
  std::ifstream in(left);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text, "# Left\n");
  // The original text holds no x, so finding one shows that the typed letter itself reached the
  // file.
  EXPECT_NE(text.find('x'), std::string::npos) << text;
  close_all();
}

// The split pane reads its window from the session itself, which the stand-in does not hold.
TEST_F(RealSessionTest, ATabOpensInTheSavedEditorMode) {
  const fs::path path = dir_.write("a.md", "# Title\n\nbody\n");
  struct Case {
    const char* setting;
    uint8_t mode;
    std::vector<bool> panes;  // rendered or not, left to right
  } cases[] = {
      {"semantic", 0, {true}},
      {"source", 1, {false}},
      {"split", 2, {true, false}},
  };
  for (const auto& c : cases) {
    // Written before the file is opened, because a tab takes its mode from the setting as it
    // opens. close_all() at the end makes the next case open the same file anew.
    use_settings({{"editorMode", c.setting}});
    auto* ws = open({path});
    settle();
    ASSERT_EQ(ws->tabs_record().tabs.size(), 1u) << c.setting;
    EXPECT_EQ(ws->tabs_record().tabs[0].editor_mode, c.mode) << c.setting;
    EXPECT_EQ(pane_surfaces(ws), c.panes) << c.setting;
    EXPECT_FALSE(primary_notice(ws)) << c.setting;
    close_all();
  }
}

TEST_F(RealSessionTest, ARevealPastTheEndLandsAtTheEnd) {
  const fs::path path = dir_.write("r.md", "# Title\n\nbody\n");
  auto* ws = open({path});
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  auto* host = ws->tabs_record().tabs[0].host.get();
  const uint64_t length = host->status().length;
  // The end is the last line's end: no caret stands on the line after the final line break.
  const uint64_t end = length - 1;
  struct Case {
    uint64_t byte;
    uint64_t expected;
  } cases[] = {{1000, end}, {length + 1, end}, {length, end}, {2, 2}};
  for (const auto& c : cases) {
    ActivateOptions reveal;
    reveal.reveal_kind = 1;
    reveal.reveal_byte = c.byte;
    // The tab is already active. Activating it again must still carry out the reveal, so an
    // activation of the current tab cannot be skipped as a whole.
    ws->activate_tab(0, ++ws->tabs_record().activation_generation, reveal);
    settle();
    EXPECT_EQ(host->primary_selection().head, c.expected) << c.byte;
  }
}

}  // namespace

// ---- a document open in another window ----

TEST_F(TabsTest, ADocumentOpenInAnotherWindowIsShownThereAndNotOpenedTwice) {
  auto* first = window_with({"a.md", "b.md"});
  // b is the active tab of the first window, so a later switch to a can only come from the request
  // made in the second one.
  ASSERT_EQ(first->tabs_record().active_tab, 1u);
  auto* second = open({file("c.md")});
  settle();
  forget_notices(second);
  ASSERT_EQ(second->tabs_record().tabs.size(), 1u);
  // Counted after both windows have opened their files, so any further open would raise it.
  const size_t opens = sessions_->opens();

  // The path is looked for across the windows before anything is opened. The first window switches
  // to a, and the second keeps c as its active tab.
  second->open_paths({file("a.md")});
  settle();
  // The window that has it shows it; nothing was opened again and nothing went wrong.
  EXPECT_EQ(sessions_->opens(), opens);
  EXPECT_EQ(test::strip_of(second), (Strip{"c.md*"}));
  EXPECT_EQ(test::strip_of(first), (Strip{"a.md*", "b.md"}));
  EXPECT_FALSE(secondary_notice(second));
  EXPECT_FALSE(primary_notice(second));

  // A document of neither window opens where it was asked for.
  second->open_paths({file("d.md")});
  settle();
  EXPECT_EQ(test::strip_of(second), (Strip{"c.md", "d.md*"}));
  EXPECT_EQ(test::strip_of(first), (Strip{"a.md*", "b.md"}));
}
