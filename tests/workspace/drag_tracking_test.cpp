// The tab drag task against a scripted pointer, the root's listeners of a path drag, and the
// outline list's auto-scroll in a window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include <map>

#include "framework/app.h"
#include "tree_drag/path_drag.h"
#include "comparison/tab_drag_task.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"

using namespace kova;
using comparison::DragPointer;
using comparison::TabDragAnswer;
using comparison::TabDragTick;
using workspace_panels::OutlineScrollHandle;

namespace {

// Global input as a test scripts it.
class ScriptedProbe final : public comparison::PointerProbe {
 public:
  // An empty result means that no position could be read, which the task reports as a cancel.
  std::optional<QPoint> cursor_position() override { return cursor; }
  bool left_button_down() override { return left; }
  bool escape_down() override { return escape; }
  // Matches the exact point only. A point that was not scripted gives null, which stands for a
  // place with no window of the program.
  QWindow* top_level_at(QPoint screen) override {
    auto it = windows.find({screen.x(), screen.y()});
    return it == windows.end() ? nullptr : it->second;
  }
  QWindow* foreground_window() override { return foreground; }
  // Only notes the request, so a test can count raises without real windows changing their order.
  void raise(QWindow* window) override { raised.push_back(window); }

  // The defaults describe a drag in progress: a known position, the left button held and Escape
  // up. A test changes just what its case needs.
  std::optional<QPoint> cursor = QPoint(10, 10);
  bool left = true;
  bool escape = false;
  // The windows are not owned; the tests keep them alive for as long as the drag may look them up.
  std::map<std::pair<int, int>, QWindow*> windows;
  QWindow* foreground = nullptr;
  std::vector<QWindow*> raised;
};

// Time moves only through tick(), so a test scripts the probe, advances one step and looks at what
// reached ticks_. Whether the drag still runs is read from the workspace's own state.
class DragTrackingTest : public test::WorkspaceFixture {
 protected:
  // A workspace following a drag whose continuation records every tick and answers `answer`.
  workspace::Workspace* start_drag(std::shared_ptr<comparison::TabDragRecord> record = nullptr) {
    // With no documents given, the drag tests depend on nothing but the window.
    auto* ws = open({});
    settle();
    // The continuation reads answer_ anew on each tick, so a test can change the answer in the
    // middle of a drag. A null record leaves it to the workspace to provide one.
    ws->tab_drags().start_tab_drag_tracking(probe_, std::move(record), [this](const TabDragTick& t) {
      ticks_.push_back(t);
      return answer_;
    });
    return ws;
  }
  void tick() {
    // Exactly one tick interval passes, so one call lets the task poll once. settle() then lets
    // the resulting work finish before the test looks.
    foreground().advance(comparison::kTabDragTick);
    settle();
  }
  // An ended drag may leave no task or a task that has stopped; both count as not tracking.
  bool tracking(workspace::Workspace* ws) { return ws->tab_drag_state().tab_drag && ws->tab_drag_state().tab_drag->running(); }

  // Shared with the running task. Tests that loop over cases put a new probe here before
  // start_drag(), so no script carries over.
  std::shared_ptr<ScriptedProbe> probe_ = std::make_shared<ScriptedProbe>();
  std::vector<TabDragTick> ticks_;
  TabDragAnswer answer_;  // never over unless a test says so
};

TEST_F(DragTrackingTest, EscapeCancelsOnTheNextTick) {
  auto* ws = start_drag();
  tick();
  ASSERT_EQ(ticks_.size(), 1u);
  EXPECT_TRUE(ticks_[0].button_down);
  EXPECT_FALSE(ticks_[0].cancel);
  probe_->escape = true;
  tick();
  ASSERT_EQ(ticks_.size(), 2u);
  EXPECT_TRUE(ticks_[1].cancel);
  // The cancel ends the task and the drag state although the answer did not say so.
  EXPECT_FALSE(tracking(ws));
  EXPECT_FALSE(ws->tab_drag_state().tab_drag_record);
  // Further ticks must not reach the continuation once the task has ended.
  tick();
  tick();
  EXPECT_EQ(ticks_.size(), 2u);
}

TEST_F(DragTrackingTest, AReleaseWhereNoWindowAnswersEndsWithinTwoTicks) {
  auto* ws = start_drag();
  probe_->left = false;
  probe_->cursor = QPoint(900, 40);  // no window of the program there
  tick();
  EXPECT_TRUE(ticks_.empty());  // the release is remembered first
  // The first tick that sees the button up only stores the place; the second one reports it. That
  // is why ticks_ is empty after one tick and has one entry after two.
  tick();
  ASSERT_EQ(ticks_.size(), 1u);
  EXPECT_FALSE(ticks_[0].button_down);
  EXPECT_FALSE(ticks_[0].cancel);
  ASSERT_TRUE(ticks_[0].pointer);
  EXPECT_EQ(ticks_[0].pointer->screen, QPoint(900, 40));
  EXPECT_EQ(ticks_[0].pointer->window, nullptr);
  EXPECT_FALSE(tracking(ws));
  EXPECT_FALSE(ws->tab_drag_state().tab_drag_record);
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_EQ(ticks_.size(), 1u);
}

TEST_F(DragTrackingTest, TheReleaseIsReportedWhereItHappened) {
  QWindow other;
  probe_->windows[{300, 300}] = &other;
  auto* ws = start_drag();
  probe_->cursor = QPoint(300, 300);
  probe_->left = false;
  // Stores (300, 300) together with the window found there.
  tick();
  probe_->cursor = QPoint(5, 5);  // the pointer moved on after the release
  tick();
  ASSERT_EQ(ticks_.size(), 1u);
  // The report carries the remembered point and window, not (5, 5), where the pointer was by the
  // time of the report.
  EXPECT_EQ(ticks_[0].pointer, (DragPointer{QPoint(300, 300), &other}));
  EXPECT_FALSE(tracking(ws));
}

TEST_F(DragTrackingTest, ReportsThatEndTheDrag) {
  struct Case {
    const char* name;
    // Runs before the drag starts, so its change is already in place at the first tick.
    std::function<void(ScriptedProbe&, comparison::TabDragRecord&)> script;
    bool cancel;
    bool button_down;
  } cases[] = {
      {"no cursor position is a cancel", [](ScriptedProbe& p, auto&) { p.cursor.reset(); }, true, true},
      {"a shared pointer goes first, button up",
       [](ScriptedProbe&, comparison::TabDragRecord& r) { r.pointer = DragPointer{QPoint(1, 2), nullptr}; }, false,
       false},
  };
  for (const auto& c : cases) {
    auto record = std::make_shared<comparison::TabDragRecord>();
    probe_ = std::make_shared<ScriptedProbe>();
    ticks_.clear();
    c.script(*probe_, *record);
    // Passing the record in lets the case fill its pointer before the task looks at it.
    auto* ws = start_drag(record);
    tick();
    // Both cases end on the first tick. A shared pointer already says where the release was, so
    // the extra tick for remembering it is not needed, and button_down is false although the probe
    // still reports the button held.
    ASSERT_EQ(ticks_.size(), 1u) << c.name;
    EXPECT_EQ(ticks_[0].cancel, c.cancel) << c.name;
    EXPECT_EQ(ticks_[0].button_down, c.button_down) << c.name;
    EXPECT_FALSE(tracking(ws)) << c.name;
    close_all();
  }
}

TEST_F(DragTrackingTest, AnAnswerThatTheDragIsOverEndsIt) {
  auto* ws = start_drag();
  tick();
  EXPECT_TRUE(tracking(ws));
  // The tick that gets this answer is still delivered, hence two entries in total, and the drag
  // ends right after it.
  answer_.over = true;
  tick();
  EXPECT_FALSE(tracking(ws));
  EXPECT_EQ(ticks_.size(), 2u);
}

TEST_F(DragTrackingTest, RaisesOnlyAHoveredWindowOverAnotherOfTheProgram) {
  // The two windows serve only as distinct addresses to compare; the test does not show them.
  QWindow first, second;
  struct Case {
    const char* name;
    QWindow* foreground;
    bool escape_after;  // Escape is down when the raise would happen
    bool raised;
  } cases[] = {
      {"another window of the program is in front", &first, false, true},
      {"another program is in front", nullptr, false, false},
      {"the hovered window is in front already", &second, false, false},
  };
  for (const auto& c : cases) {
    probe_ = std::make_shared<ScriptedProbe>();
    ticks_.clear();
    probe_->cursor = QPoint(50, 50);
    probe_->windows[{50, 50}] = &second;
    probe_->foreground = c.foreground;
    // The continuation asks for the raise in each case, so the difference comes from the
    // foreground window alone: it must be one of the program's and not the hovered one.
    answer_.raise = &second;
    auto* ws = start_drag();
    tick();
    EXPECT_EQ(probe_->raised.size(), c.raised ? 1u : 0u) << c.name;
    // A raise, done or skipped, does not end the drag.
    EXPECT_TRUE(tracking(ws)) << c.name;
    close_all();
  }
}

TEST_F(DragTrackingTest, TheApplicationProbeReadsTheProgramsOwnInput) {
  auto* ws = open({});
  settle();
  comparison::ApplicationPointerProbe probe;
  // Events go to the native window rather than the widget, and the handle exists only once the
  // widget has one.
  QWindow* window = ws->window_handle()->windowHandle();
  ASSERT_NE(window, nullptr);
  auto mouse = [&](QEvent::Type type) {
    // Qt's buttons value is the state after the event: left is held after a press and nothing is
    // held after a release.
    QMouseEvent e(type, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &e);
  };
  auto key = [&](QEvent::Type type) {
    QKeyEvent e(type, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &e);
  };
  mouse(QEvent::MouseButtonPress);
  EXPECT_TRUE(probe.left_button_down());
  mouse(QEvent::MouseButtonRelease);
  EXPECT_FALSE(probe.left_button_down());
  key(QEvent::KeyPress);
  EXPECT_TRUE(probe.escape_down());
  key(QEvent::KeyRelease);
  EXPECT_FALSE(probe.escape_down());
  EXPECT_TRUE(probe.cursor_position().has_value());
}

// The root's listeners tell a path drag of their own window whether the pointer is over another
// of the program's windows: moves and left releases count, other buttons and other drags not.
TEST_F(DragTrackingTest, TheRootListenersTrackThePathDragsDropWindow) {
  auto* ws = open({});
  settle();
  QWidget* root = ws->window_handle();
  QWindow* window = root->windowHandle();
  ASSERT_NE(window, nullptr);
  // Side by side on the 800 px offscreen screen.
  root->setGeometry(0, 0, 400, 500);
  QWidget other;
  other.setGeometry(450, 50, 300, 300);
  other.show();
  QWidget stranger;  // another window's drag
  pump();
  ws->redraw();
  pump();
  // own is (199, 249) and away is (599, 199). The root ends at x 399 and the other window spans
  // 450 to 749, so each point lies in just one of them.
  const QPointF own = root->geometry().center(), away = other.geometry().center();
  // Checks the layout itself first, since the steps below mean nothing if the points hit other
  // windows.
  ASSERT_EQ(QApplication::topLevelAt(away.toPoint()), &other);
  ASSERT_EQ(QApplication::topLevelAt(own.toPoint()), root);
  auto send = [&](QEvent::Type type, QPointF global, Qt::MouseButton button) {
    // The local point may lie outside the root, as it does for a window that keeps getting the
    // mouse while a button is held beyond its edge.
    const QPointF local = global - QPointF(root->geometry().topLeft());
    // A move names no button of its own; the held one appears only in the buttons state.
    QMouseEvent e(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
    QCoreApplication::sendEvent(window, &e);
  };
  struct Step {
    const char* name;
    const QWidget* drag_window;  // none: no path drag runs
    QEvent::Type type;
    QPointF at;
    Qt::MouseButton button;
    bool elsewhere;
  } const steps[] = {
      {"no drag: nothing is tracked", nullptr, QEvent::MouseMove, away, Qt::LeftButton, false},
      {"a move over the other window", root, QEvent::MouseMove, away, Qt::LeftButton, true},
      {"a move back over its own window", root, QEvent::MouseMove, own, Qt::LeftButton, false},
      {"a left release outside, over the other window", root, QEvent::MouseButtonRelease, away, Qt::LeftButton, true},
      {"a right release over its own window counts for nothing", root, QEvent::MouseButtonRelease, own,
       Qt::RightButton, true},
      {"another window's drag is not this root's", &stranger, QEvent::MouseMove, away, Qt::LeftButton, false},
  };
  // The steps build on each other. The right release expects true only because the left release
  // before it set that value and the right button must not change it.
  for (const auto& step : steps) {
    // Tracking restarts only when the drag's window changes, so the result of one step is still
    // there for the next step of the same drag.
    if (step.drag_window != path_drag::drop_tracking_window()) {
      if (step.drag_window) path_drag::begin_drop_window_tracking(step.drag_window);
      else path_drag::end_drop_window_tracking();
    }
    send(step.type, step.at, step.button);
    EXPECT_EQ(path_drag::drop_window_elsewhere(), step.elsewhere) << step.name;
  }
  // This tracking is shared by the whole program, so it is ended here and does not leak into later
  // tests.
  path_drag::end_drop_window_tracking();
  EXPECT_FALSE(path_drag::drop_window_elsewhere());
}

TEST_F(DragTrackingTest, OutlineDragScrollsEachTickUntilTheTop) {
  auto* ws = open({});
  auto& m = ws->panels_record();
  EXPECT_FALSE(ws->outline_controller().on_outline_row_drag());  // no drag
  std::vector<QPointF> moves;
  // The content starts 30 above its top position, and the pointer set below is at y 109, just
  // under the upper edge of the bounds at 100.
  m.outline_scroll = OutlineScrollHandle{QPointF(4, -30), QRectF(0, 100, 200, 300), 500};
  m.outline_drag = workspace_panels::OutlineDrag{false, QPointF(50, 109), [&](QPointF p) { moves.push_back(p); }};
  // A drag that is recorded but not started must not scroll, even with the pointer near the edge.
  EXPECT_FALSE(ws->outline_controller().on_outline_row_drag());  // not started yet
  m.outline_drag->started = true;
  std::vector<double> offsets;
  while (ws->outline_controller().on_outline_row_drag()) offsets.push_back(m.outline_scroll.offset.y());
  // Each step adds 9: -30 gives -21, -12 and -3. The next would be 6 and is held at 0, and the
  // call after that returns false because nothing is left to scroll, which ends the loop.
  EXPECT_EQ(offsets, (std::vector<double>{-21, -12, -3, 0}));
  EXPECT_EQ(m.outline_scroll.offset.x(), 4);  // the horizontal offset is kept
  // The move callback runs once per scrolling step with the pointer unchanged, because the rows
  // move beneath a pointer that stands still. The final call that returned false did not run it.
  EXPECT_EQ(moves.size(), 4u);
  EXPECT_EQ(moves.front(), QPointF(50, 109));
}

}  // namespace

namespace {

// A release the workspace's pointer-up records ends the drag at that point; once the drag has
// ended, later releases are not recorded anywhere.
TEST_F(DragTrackingTest, TheReleaseRecordEndsTheDragWhereTheButtonWentUp) {
  auto* ws = start_drag();
  QWindow* window = ws->window_handle()->windowHandle();
  ASSERT_NE(window, nullptr);
  auto release = [&](QPointF global) {
    // The local and global points differ on purpose: the record must take the global one.
    QMouseEvent e(QEvent::MouseButtonRelease, QPointF(5, 5), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &e);
  };
  // A reference of our own, because the workspace drops its record when the drag ends.
  auto record = ws->tab_drag_state().tab_drag_record;
  ASSERT_TRUE(record);
  // The point is in the record at once, before any tick. The probe still reports the button held,
  // so the end of the drag comes from this record and not from polling.
  release(QPointF(420, 310));
  ASSERT_TRUE(record->pointer);
  EXPECT_EQ(record->pointer->screen, QPoint(420, 310));
  tick();
  ASSERT_FALSE(ticks_.empty());
  ASSERT_TRUE(ticks_.back().shared_pointer);
  EXPECT_EQ(ticks_.back().shared_pointer->screen, QPoint(420, 310));
  EXPECT_FALSE(tracking(ws));
  auto* slot = framework::App::get().try_global<comparison::ActiveTabDrag>();
  ASSERT_TRUE(slot);
  // The test still holds the record, so the slot can be empty only because it was cleared, not
  // because the record was destroyed.
  EXPECT_TRUE(slot->record.expired()) << "an ended drag takes no more releases";
}

}  // namespace
