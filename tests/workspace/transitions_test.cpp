// Document transitions: steps that wait for an input-method composition or for a document
// whose views still hold input, the steps over several tabs, and the steps that wait for a
// tab's saved group to come back.
#include <gtest/gtest.h>

#include <QApplication>

#include "counting_fixture.h"
#include "document_host/document_host.h"
#include "document_transitions/deferral.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "framework/dispatch.h"
#include "framework/window.h"
#include "workspace/workspace.h"

using namespace kova;
namespace fs = std::filesystem;
using workspace::ActivateOptions;
using workspace::Workspace;

namespace {

using Strip = std::vector<std::string>;

// A composition here has two halves that the helpers set by hand: `marked` on the view's
// projection and the composing view in the framework. Some tests end only one of them to reach a
// particular state.
class TransitionsTest : public test::CountingFixture {
 protected:
  void SetUp() override {
    CountingFixture::SetUp();
    framework::App::get().start();  // the key dispatcher tracks compositions
  }
  // The window is activated before the focus is set, because Qt gives keyboard focus only to a
  // widget of the active window. The pump lets the focus events arrive before a test starts a
  // composition on the view.
  editor_view::KovaMark* focus_active(Workspace* ws) {
    auto* view = ws->tabs_record().tabs[ws->tabs_record().active_tab].view.get();
    ws->window_handle()->activateWindow();
    view->setFocus();
    pump();
    return view;
  }
  // A composition that no commit ends (the input method keeps it).
  editor_view::KovaMark* hold_composition(Workspace* ws) {
    auto* view = focus_active(ws);
    view->projection().marked = true;
    framework::set_composing(view, true);
    return view;
  }
  // Clears both halves but does not resume anything itself. A test that expects the parked step to
  // go on calls resume_pending_transition() or settle() afterwards.
  void end_composition(editor_view::KovaMark* view) {
    framework::set_composing(view, false);
    view->projection().marked = false;
  }
  // The host that the parked step observes. Null can mean that nothing is parked or that the step
  // observes no host, so tests ask pending() when they need to tell the two apart.
  const QObject* waits_on(Workspace* ws) {
    auto* p = ws->dialogs_record().pending_transition.get();
    return p ? p->observed_host.data() : nullptr;
  }
};

TEST_F(TransitionsTest, ATabClickDuringACompositionSwitchesOnceTheViewsSettle) {
  auto* ws = window_with({"a.md", "b.md"});
  auto* view = focus_active(ws);
  test::compose(view, "ni");
  view->projection().marked = true;
  // The generation is raised before it is passed, so the request carries the window's newest
  // activation generation.
  ws->activate_tab(0, ++ws->tabs_record().activation_generation, ActivateOptions{});
  // Not at once: the composition is completed first.
  EXPECT_EQ(test::strip_of(ws), (Strip{"a.md", "b.md*"}));
  // The step waits on b.md's host, the document being left, and not on that of a.md, which is to
  // be shown.
  EXPECT_EQ(waits_on(ws), ws->tabs_record().tabs[1].host.get());
  pump();
  // The committed text is on its way to the document: the switch waits for its host, which
  // confirms it and tells.
  EXPECT_TRUE(ws->dialogs_record().pending_transition.pending());
  EXPECT_EQ(test::strip_of(ws), (Strip{"a.md", "b.md*"}));
  view->projection().edit_history.clear();
  view->projection().group_sealed = false;
  auto* host = ws->tabs_record().tabs[1].host.get();
  // The host's own event resumes the switch here. The tests below call resume_pending_transition()
  // directly instead.
  Q_EMIT host->host_event(host::HostEvent{host::hev::StatusSynced{}});
  settle();
  EXPECT_EQ(test::strip_of(ws), (Strip{"a.md*", "b.md"}));
  EXPECT_FALSE(ws->dialogs_record().pending_transition.pending());
}

// There is one slot for a parked step. With c.md active, the switches to a.md and then b.md both
// have to wait; only the later one may run, so the strip goes from c.md straight to b.md.
TEST_F(TransitionsTest, ASecondTransitionDropsTheFirst) {
  auto* ws = window_with({"a.md", "b.md", "c.md"});
  auto* view = hold_composition(ws);
  activate(ws, 0);
  activate(ws, 1);  // replaces the parked switch to a
  end_composition(view);
  ws->resume_pending_transition();
  settle();
  EXPECT_EQ(test::strip_of(ws), (Strip{"a.md", "b.md*", "c.md"}));
}

TEST_F(TransitionsTest, ShowingHomeWhileACloseWaitsDismissesItsDialog) {
  auto* ws = window_with({"a.md"});
  auto* view = hold_composition(ws);
  ws->dialogs_record().application_dialog = true;
  // False means that the window must not close yet: the composition is still held, so the close is
  // parked as a step of kind Closing.
  EXPECT_FALSE(ws->handle_close_request());
  ASSERT_TRUE(ws->dialogs_record().pending_transition.pending());
  EXPECT_EQ(ws->dialogs_record().pending_transition.kind(), workspace::TransitionKind::Closing);
  ws->show_home();
  settle();
  EXPECT_FALSE(ws->dialogs_record().application_dialog);
  // Checked while the composition is still held, so the close has been displaced by the step to
  // the home view and has not simply finished.
  EXPECT_EQ(ws->dialogs_record().pending_transition.kind(), workspace::TransitionKind::Ordinary);
  end_composition(view);
  ws->resume_pending_transition();
  settle();
  EXPECT_TRUE(ws->tabs_record().home_shown);
  EXPECT_TRUE(ws->window_handle()->isVisible());  // the close never ran
}

// A composition alone does not park a switch, and neither does pending input when the host is
// idle. In the third case the view holds input and its host is still committing, so the switch
// waits and b.md stays active.
TEST_F(TransitionsTest, WhatDefersASwitch) {
  struct Case {
    const char* name;
    bool pending_input;        // the leaving document's primary view holds input
    bool composing_elsewhere;  // the composition is in another window
    bool busy;                 // its host still commits a session action
    bool defers;
  } cases[] = {
      {"a composition in an unfocused window", true, true, false, false},
      {"no pending input, a composition in this window", false, false, false, false},
      {"pending input while the host is busy", true, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* ws = window_with({"a.md", "b.md"});
    auto* other = window_with({"c.md"});
    auto* leaving = ws->tabs_record().tabs[1].view.get();
    if (c.composing_elsewhere) {
      framework::set_composing(focus_active(other), true);
    } else {
      framework::set_composing(focus_active(ws), true);
      if (!c.pending_input) leaving->projection().marked = false;
    }
    leaving->projection().marked = c.pending_input;
    // Set by hand, with no session action behind it, so nothing else would clear it. The test does
    // so itself before the windows close.
    ws->tabs_record().tabs[1].host->session().busy = c.busy;
    activate(ws, 0);
    EXPECT_EQ(ws->dialogs_record().pending_transition.pending(), c.defers);
    EXPECT_EQ(test::strip_of(ws), c.defers ? (Strip{"a.md", "b.md*"}) : (Strip{"a.md*", "b.md"}));
    ws->tabs_record().tabs[1].host->session().busy = false;
    framework::set_composing(leaving, false);
    close_all();
  }
}

TEST_F(TransitionsTest, AFailedCompletionDropsTheStepWithTheInputMethodsText) {
  auto* ws = window_with({"a.md", "b.md"});
  auto* view = hold_composition(ws);
  activate(ws, 0);
  ASSERT_TRUE(ws->dialogs_record().pending_transition.pending());
  ws->dialogs_record().application_dialog = true;
  // Reports the completion as failed in place of the real task. The error text goes into the
  // notice as its "error" argument, and the parked step and its dialog are both dropped.
  document_transitions::on_composition_wait_done(ws->transition_host(), std::string("Access is denied. (0x80070005)"));
  EXPECT_FALSE(ws->dialogs_record().pending_transition.pending());
  EXPECT_FALSE(ws->dialogs_record().application_dialog);
  EXPECT_EQ(secondary_notice(ws),
            Workspace::render_message(
                LocalizedMessage::make("workspace.imeFailed").with_arg("error", "Access is denied. (0x80070005)")));
  end_composition(view);
  // The resume has to find nothing to run: the switch to a.md was dropped by the failure, and must
  // not come back once the composition is over.
  ws->resume_pending_transition();
  settle();
  EXPECT_EQ(test::strip_of(ws), (Strip{"a.md", "b.md*"}));
}

TEST_F(TransitionsTest, HostNotificationsWaitWhileTheCompositionIsBeingCompleted) {
  auto* ws = window_with({"a.md", "b.md"});
  auto* view = hold_composition(ws);
  ws->activate_tab(0, ++ws->tabs_record().activation_generation, ActivateOptions{});
  // The completion task has not run yet: a change of the host is not a resume.
  end_composition(view);
  // The view holds no input any more, yet the switch must not run from here. While the completion
  // is under way, only its task may resume the step; otherwise the switch could run ahead of it.
  ws->resume_pending_transition();
  EXPECT_TRUE(ws->dialogs_record().pending_transition.pending());
  EXPECT_EQ(test::strip_of(ws), (Strip{"a.md", "b.md*"}));
  settle();  // the task completes and resumes
  EXPECT_EQ(test::strip_of(ws), (Strip{"a.md*", "b.md"}));
}

TEST_F(TransitionsTest, ATabClosedWhileItsTransitionWaitsFreesTheQueue) {
  auto* ws = window_with({"a.md", "b.md"});
  hold_composition(ws);
  activate(ws, 0);
  ASSERT_TRUE(ws->dialogs_record().pending_transition.pending());
  auto* b = ws->tabs_record().tabs[1].host.get();
  framework::set_composing(ws->tabs_record().tabs[1].view.get(), false);
  // The parked switch was waiting on this very tab. With its host gone no event could ever resume
  // it, so closing the tab has to drop the step.
  ASSERT_TRUE(ws->close_tab_of_host(b, false));
  EXPECT_FALSE(ws->dialogs_record().pending_transition.pending());
  // Shows that the queue moves again: c.md opens and becomes active, which a step left pending
  // would hold up.
  ws->opens().request_open_path(file("c.md"), false, std::nullopt);
  settle();
  EXPECT_EQ(test::strip_of(ws), (Strip{"a.md", "c.md*"}));
}

// The tabs are examined in the order of the ids. In the second case both tabs are marked and busy,
// but the walk stops at the first, so the parked step observes that tab's host alone. A missing id
// gives false with nothing parked on the first host.
TEST_F(TransitionsTest, StepsOverSeveralTabs) {
  struct Case {
    const char* name;
    bool first_unsettled;
    bool first_awaiting;  // a view of the first tab awaits its host
    bool closes;
    bool missing_tab;
    bool ready;
    bool parks_first;
  } cases[] = {
      {"every tab settled", false, false, false, false, true, false},
      {"the first unsettled parks only the first", true, false, false, false, false, true},
      {"a close with a view awaiting its host proceeds", true, true, true, false, true, false},
      {"a tab that is gone", false, false, false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* ws = window_with({"a.md", "b.md"});
    auto& tabs = ws->tabs_record().tabs;
    for (auto& tab : tabs) {
      tab.view->projection().marked = c.first_unsettled;
      tab.host->session().busy = c.first_unsettled && !c.first_awaiting;
    }
    if (c.first_awaiting) tabs[0].view->projection().awaiting_host = "unsent";
    // 999 is an id that no tab of this window has, which makes the second entry a tab that is
    // gone.
    std::vector<uint64_t> ids{tabs[0].tab_id, c.missing_tab ? 999u : tabs[1].tab_id};
    int ran = 0;
    EXPECT_EQ(ws->prepare_tabs_for_drop(ids, c.closes, [&ran] { ++ran; }), c.ready);
    EXPECT_EQ(waits_on(ws) == tabs[0].host.get(), c.parks_first);
    if (c.parks_first) {
      EXPECT_TRUE(tabs[1].view->projection().marked);  // not examined
      // Only `busy` is cleared and both views stay marked. An idle host is enough for the step to
      // go on, as in the first case of WhatDefersASwitch.
      for (auto& tab : tabs) tab.host->session().busy = false;
      ws->resume_pending_transition();
      settle();  // the drop runs again at the next frame
      EXPECT_EQ(ran, 1);
    }
    for (auto& tab : tabs) {
      tab.host->session().busy = false;
      tab.view->projection().awaiting_host.reset();
      tab.view->projection().marked = false;
    }
    close_all();
  }
}

// The continuation runs out of the pending record and parks a new one while doing so. Tidying up
// after the old record must not erase the new one, or the switch would be lost.
TEST_F(TransitionsTest, AContinuationThatDefersAgainKeepsItsNewRecord) {
  auto* ws = window_with({"a.md", "b.md"});
  auto* view = hold_composition(ws);
  activate(ws, 0);
  // The composition ends, but the host still commits: the switch parks itself again.
  framework::set_composing(view, false);
  // The view is still marked, since only the composing half was ended. Pending input together with
  // a busy host is what parks the switch a second time.
  ws->tabs_record().tabs[1].host->session().busy = true;
  ws->resume_pending_transition();
  settle();
  EXPECT_TRUE(ws->dialogs_record().pending_transition.pending());
  EXPECT_EQ(waits_on(ws), ws->tabs_record().tabs[1].host.get());
  ws->tabs_record().tabs[1].host->session().busy = false;
  view->projection().marked = false;
  ws->resume_pending_transition();
  settle();
  EXPECT_EQ(test::strip_of(ws), (Strip{"a.md*", "b.md"}));
}

TEST_F(TransitionsTest, AStepOnATabStillToBeRestoredWaitsForItsGroup) {
  auto* ws = window_with({"a.md"});

  int ran = 0;
  // False means that there is nothing to wait for, as the only tab is loaded. The caller goes on
  // by itself, and the continuation is not run.
  EXPECT_FALSE(ws->defer_until_group_restored({ws->tabs_record().tabs[0].tab_id}, [&ran] { ++ran; }));
  EXPECT_EQ(ran, 0);
  const uint64_t waiting = 4242;
  // The id has no tab, only a restore entry and a group of its own, which is the state of a saved
  // tab that has not been loaded yet.
  ws->layout_restore_state().restore_pending[waiting].path = file("r.md");
  ws->tabs_record().groups.push_back(comparison::ComparisonGroup::single(waiting));
  const uint64_t before = ws->tabs_record().activation_generation;
  EXPECT_TRUE(ws->defer_until_group_restored({ws->tabs_record().tabs[0].tab_id, waiting}, [&ran] { ++ran; }));
  // The wait takes a new activation generation, so an activation requested earlier no longer
  // counts as the latest.
  EXPECT_GT(ws->tabs_record().activation_generation, before);
  settle();
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(ws->layout_restore_state().restore_target);
}

}  // namespace
