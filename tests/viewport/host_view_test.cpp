// The host's document area over a real host: one pane or two with the divider, the divider's
// drag, keys and refusal during an unfinished edit, the edit bar with its details and retry,
// and a pending update of the primary view.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "document_host/headless_view.h"
#include "framework/element.h"
#include "pane_view_fixture.h"
#include "pane_view/host_view.h"

namespace kova::window_panes {
namespace {

using testing::numbered_lines;
using testing::PaneViewHost;

// The area in a window of its own, rendered once.
struct HostArea {
  QWidget window;
  HostView* view = nullptr;
  explicit HostArea(PaneViewHost& f, QSize size = {1000, 600}) {
    view = new HostView(f.services, &window);
    view->set_view_widgets(f.widget_of());
    // The window and the view are both sized by hand because the window has no layout to stretch
    // the view to its size.
    window.resize(size);
    view->resize(size);
    // A widget's isVisible() is true only while its ancestors are shown too, so the window must be
    // shown for the visibility checks in the tests to mean anything.
    window.show();
    view->render();
  }
  // The destructor body runs before the members are destroyed, so the view goes while its window
  // still exists.
  ~HostArea() { delete view; }
};

// sendEvent delivers straight to the divider and returns once it is handled, so no keyboard focus
// is needed and the ratio can be read right after the call.
void send_divider_key(QWidget* divider, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent e(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(divider, &e);
}

TEST(HostView, OnePaneFillsTheAreaAndTwoShareItAtTheRatio) {
  PaneViewHost f(numbered_lines(30));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  HostArea a(f);
  EXPECT_EQ(a.view->pane_widget(0)->geometry(), QRect(0, 0, 1000, 600));
  EXPECT_FALSE(a.view->divider()->isVisible());
  EXPECT_FALSE(a.view->edit_bar()->isVisible());
  // isHidden() rather than isVisible(): it tells whether the slot itself is hidden, whatever its
  // ancestors do.
  EXPECT_TRUE(a.view->quick_insert_slot()->isHidden());

  ASSERT_TRUE(f.host().set_pane_layout(2));
  a.view->render();
  EXPECT_EQ(framework::find_element(a.view, "split-divider").object, a.view->divider());
  EXPECT_TRUE(a.view->divider()->isVisible());
  // The ratio applies to the whole width and the divider's 8 px come out of the right pane: 1000 *
  // 0.5 = 500 for the left, the divider up to 508, and 1000 - 508 = 492 for the right.
  EXPECT_EQ(a.view->pane_widget(0)->geometry(), QRect(0, 0, 500, 600));
  EXPECT_EQ(a.view->divider()->geometry(), QRect(500, 0, 8, 600));
  EXPECT_EQ(a.view->pane_widget(1)->geometry(), QRect(508, 0, 492, 600));
  // Pane 0 is the rendered one: on the left unless the source goes first.
  EXPECT_EQ(a.view->pane_widget(0)->container(),
            framework::find_element(a.view, "document-pane-" + std::to_string(f.pane(0).id)).object);
  // pane_widget() counts places from the left while f.pane() counts the host's panes, so after
  // this flag and a render the same widget index holds the other pane's container.
  f.driver.source_semantic = true;
  a.view->render();
  EXPECT_EQ(a.view->pane_widget(0)->container(),
            framework::find_element(a.view, "document-pane-" + std::to_string(f.pane(1).id)).object);
  // Two panes: 32 px at each side.
  EXPECT_EQ(a.view->pane_widget(0)->container()->padding(), QMarginsF(32, 32, 32, 32));
}

TEST(HostView, TheDividerMovesByKeysAndDragsWithinAQuarterToThreeQuarters) {
  PaneViewHost f(numbered_lines(30));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  HostArea a(f);
  ASSERT_TRUE(f.host().set_pane_layout(2));
  a.view->render();
  // A reference into the session, so each case can set its own start and then read what the
  // divider wrote, without a render in between.
  float& ratio = f.host().session().split_ratio;
  // A plain arrow moves the ratio by 0.02 and one with Shift by 0.1. Shift+Left from 0.3 would
  // give 0.2 and stops at 0.25; Home and End go straight to the two limits, and Up leaves the
  // ratio alone.
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    float from, to;
  } keys[] = {{Qt::Key_Right, Qt::ShiftModifier, 0.5f, 0.6f},
              {Qt::Key_Right, Qt::NoModifier, 0.5f, 0.52f},
              {Qt::Key_Left, Qt::ShiftModifier, 0.3f, 0.25f},
              {Qt::Key_Home, Qt::NoModifier, 0.5f, 0.25f},
              {Qt::Key_End, Qt::NoModifier, 0.5f, 0.75f},
              {Qt::Key_Up, Qt::NoModifier, 0.5f, 0.5f}};
  for (const Case& c : keys) {
    ratio = c.from;
    send_divider_key(a.view->divider(), c.key, c.mods);
    EXPECT_NEAR(ratio, c.to, 1e-6) << c.key;
  }
  ratio = 0.5f;
  a.view->render();
  a.view->divider_press();
  EXPECT_TRUE(f.host().session().divider_drag);
  // x is measured across the 1000 px area: 700 gives 0.7, while 0 and 990 would give 0 and 0.99
  // and are held at 0.25 and 0.75.
  struct Drag {
    float x, ratio;
  } drags[] = {{0, 0.25f}, {700, 0.7f}, {990, 0.75f}};
  for (const Drag& d : drags) {
    a.view->divider_move(d.x);
    EXPECT_NEAR(ratio, d.ratio, 1e-6) << d.x;
  }
  a.view->divider_release();
  EXPECT_FALSE(f.host().session().divider_drag);
  // During a drag 500 would set the ratio to 0.5, so a ratio still at 0.75 shows that the release
  // ended the drag.
  a.view->divider_move(500);
  EXPECT_NEAR(ratio, 0.75f, 1e-6);  // not dragging: nothing moves
}

TEST(HostView, APressOnTheDividerDuringAnUnfinishedEditDoesNothing) {
  PaneViewHost f(numbered_lines(30));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  HostArea a(f);
  ASSERT_TRUE(f.host().set_pane_layout(2));
  a.view->render();
  // The cast is unchecked: it holds only as long as the fixture's primary view is a HeadlessView.
  auto& primary = static_cast<host::HeadlessView&>(*f.host().session().primary_view);
  primary.set_composing(true);
  // A copy, not a reference, so the comparison after the press can notice a change to the second
  // pane's scroll position.
  const ScrollState before = f.pane(1).scroll_state;
  // A real mouse event instead of divider_press(), so the refusal is tested on the path a user's
  // click takes.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 100), a.view->divider()->mapToGlobal(QPointF(4, 100)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(a.view->divider(), &press);
  EXPECT_FALSE(f.host().session().divider_drag);
  EXPECT_EQ(f.pane(1).scroll_state, before);
  // The same event is sent again once composing is over. That it now starts a drag shows the edit
  // was what held it back, not the event itself.
  primary.set_composing(false);
  QApplication::sendEvent(a.view->divider(), &press);
  EXPECT_TRUE(f.host().session().divider_drag);
}

TEST(HostView, TheEditBarShowsWhileAnEditWaitsAndItsDetailsStayWithinBounds) {
  // The bounds fit a quarter of the area's height with a ceiling of 120: 900 / 4 = 225 is cut to
  // 120, 400 / 4 gives 100 and 200 / 4 gives 50.
  struct Case {
    int window_height;
    int most;
  } cases[] = {{900, 120}, {400, 100}, {200, 50}};
  for (const Case& c : cases) {
    PaneViewHost f(numbered_lines(30));
    ASSERT_TRUE(f.h->ok()) << f.h->error();
    HostArea a(f, QSize(600, c.window_height));
    auto& primary = *f.host().session().primary_view;
    std::string details;
    // Eighty lines are far taller than any of the bounds, so the height measured below is the
    // limit and not the text's own height.
    for (int i = 0; i < 80; ++i) details += "宿主确认正文与局部投影不一致 line " + std::to_string(i) + "\n";
    primary.projection().awaiting_host = details;
    a.view->render();
    EXPECT_TRUE(a.view->edit_bar()->isVisible());
    EXPECT_FALSE(a.view->edit_details()->isVisible());
    auto* toggle = qobject_cast<QAbstractButton*>(framework::find_element(a.view, "document-edit-details").object);
    ASSERT_TRUE(toggle);
    toggle->click();
    EXPECT_TRUE(f.host().session().request_details);
    a.view->render();
    EXPECT_TRUE(a.view->edit_details()->isVisible());
    EXPECT_LE(a.view->edit_details()->height(), c.most) << c.window_height;
    // Together with the check above this pins the height to within one pixel of the bound, so
    // details that collapsed to almost nothing would fail too.
    EXPECT_GE(a.view->edit_details()->height(), c.most - 1) << c.window_height;

    // Retry: the details close and the view is asked to send its edit again.
    int retries = 0;
    a.view->set_edit_retry([&](host::HostedView&) {
      ++retries;
      return host::EditStatus{};
    });
    qobject_cast<QAbstractButton*>(framework::find_element(a.view, "retry-document-edit").object)->click();
    EXPECT_EQ(retries, 1);
    EXPECT_FALSE(f.host().session().request_details);
    // Nothing waits any more: the bar goes and the details flag with it.
    primary.projection().awaiting_host.reset();
    // Retry has already cleared the flag, so it is set again by hand; otherwise the last check
    // would pass even if the render left the flag alone.
    f.host().session().request_details = true;
    a.view->render();
    EXPECT_FALSE(a.view->edit_bar()->isVisible());
    EXPECT_FALSE(f.host().session().request_details);
  }
}

TEST(HostView, APendingUpdateIsAppliedOnlyToTheWindowItWasCapturedFor) {
  host::WindowIdentity shown{"doc", "v1", 5, 2, 0, 0, 100};
  // Starts from an update that matches the shown window, text and syntax version, then applies one
  // change, so each row below differs from the matching case in a single respect.
  auto update_for = [&](auto change) {
    PendingViewUpdate u{shown, "text", "v1", false, {}};
    change(u);
    return u;
  };
  // A mismatch, source mode or a reset drops the update, while a busy host or a view that is not
  // ready only makes a matching one wait for a later try.
  struct Case {
    const char* name;
    PendingViewUpdate update;
    bool source_mode, resetting, busy, ready;
    PendingUpdateStep step;
  } cases[] = {
      {"same window", update_for([](auto&) {}), false, false, false, true, PendingUpdateStep::Apply},
      {"older revision", update_for([](auto& u) { u.window.revision = 4; }), false, false, false, true,
       PendingUpdateStep::Drop},
      {"other range", update_for([](auto& u) { u.window.window_end = 90; }), false, false, false, true,
       PendingUpdateStep::Drop},
      {"other text", update_for([](auto& u) { u.text = "txt"; }), false, false, false, true, PendingUpdateStep::Drop},
      {"other index generation", update_for([](auto& u) { u.window.index_generation = 1; }), false, false, false, true,
       PendingUpdateStep::Drop},
      {"source mode", update_for([](auto&) {}), true, false, false, true, PendingUpdateStep::Drop},
      {"resetting", update_for([](auto&) {}), false, true, false, true, PendingUpdateStep::Drop},
      {"host busy", update_for([](auto&) {}), false, false, true, true, PendingUpdateStep::Wait},
      {"view not ready", update_for([](auto&) {}), false, false, false, false, PendingUpdateStep::Wait},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pending_update_step(c.update, shown, "text", "v1", c.source_mode, c.resetting, c.busy, c.ready), c.step)
        << c.name;

  // Through a frame: an update for an older revision is dropped, not applied.
  PaneViewHost f(numbered_lines(10));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  HostArea a(f);
  auto& primary = *f.host().session().primary_view;
  // Identity, text and syntax version are taken from the view itself, which leaves the lowered
  // revision as the only reason to drop the update.
  PendingViewUpdate old{*host::shown_window(primary), *primary.projection().window_model->text,
                        primary.projection().window_model->identity.syntax_version, false, {}};
  old.window.revision -= 1;
  int applied = 0;
  old.apply = [&](host::HostedView&) {
    ++applied;
    return host::EditStatus{};
  };
  a.view->set_pending_update(old);
  a.view->render();
  // An applied update might be gone as well, so the count of calls is what tells dropping from
  // applying.
  EXPECT_FALSE(a.view->has_pending_update());
  EXPECT_EQ(applied, 0);
}

TEST(HostView, SourceModeLeavesTheColumnEmpty) {
  PaneViewHost f(numbered_lines(10));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  HostArea a(f);
  // Checked before the switch, so the empty column afterwards is known to come from source mode
  // and not from a pane that never held a view.
  EXPECT_EQ(a.view->pane_widget(0)->items().size(), 1u);
  f.host().session().source_mode = true;
  a.view->render();
  EXPECT_TRUE(a.view->pane_widget(0)->items().empty());
  f.host().session().source_mode = false;
}

}  // namespace
}  // namespace kova::window_panes
