// The compact window's bar over the recording window ops: its pin looks, the state it compares,
// its layout with a long title, the fade that reveals it on hover and focus, the drag area and
// the buttons' events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>

#include <vector>

#include "chrome/mini_bar.h"
#include "drivers.h"
#include "framework/app.h"
#include "framework/element.h"
#include "i18n/interface_texts.h"
#include "widget_grab.h"
#include "platform/window_ops.h"

using namespace kova;
using mini::MiniBar;
using mini::MiniBarEvent;
using mini::MiniBarState;
using mini::PinState;

namespace {

// Checks the compact bar first through its plain functions (pin look, state equality, layout,
// slide-in), which need no window, and then as a live widget. The fixture puts a MiniBar above a
// focusable field in one window and keeps two logs: the window operations asked for and the events
// the bar emits. Pointer moves are sent to the window and time is moved by app_.advance, so hover,
// focus and fade can be checked step by step.
MiniBarState state(std::string title = "notes.md") {
  MiniBarState s;
  s.title = std::move(title);
  return s;
}

TEST(MiniBarParts, PinLooks) {
  struct Case {
    PinState pin_state;
    bool pinned;
    const char* tooltip;
    components::Icon icon;
    bool shown_pinned, enabled;
  };
  // Pending keeps the icon and pinned look of the current state and just disables the button.
  // Failed overrides both: pinned is true in its row, yet the look is PinOff and not pinned.
  const std::vector<Case> cases = {
      {PinState::Idle, true, "mini.unpin", components::Icon::Pin, true, true},
      {PinState::Idle, false, "mini.pin", components::Icon::PinOff, false, true},
      {PinState::Pending, true, "mini.pinPending", components::Icon::Pin, true, false},
      {PinState::Pending, false, "mini.pinPending", components::Icon::PinOff, false, false},
      {PinState::Failed, true, "mini.operationFailed", components::Icon::PinOff, false, false},
  };
  for (const auto& c : cases) {
    MiniBarState s = state();
    s.pin_state = c.pin_state;
    s.pinned = c.pinned;
    // Set for all the cases, so the Idle and Pending rows also prove that a leftover failure key
    // does not reach their tooltip.
    s.failure_key = "mini.operationFailed";
    const auto look = mini::pin_look(s);
    EXPECT_EQ(look.tooltip_key, c.tooltip) << int(c.pin_state) << c.pinned;
    EXPECT_EQ(look.icon, c.icon) << int(c.pin_state) << c.pinned;
    EXPECT_EQ(look.shown_pinned, c.shown_pinned) << int(c.pin_state) << c.pinned;
    EXPECT_EQ(look.enabled, c.enabled) << int(c.pin_state) << c.pinned;
  }
}

// Equality follows what is drawn: pinned stops counting once the pin has failed, and failure_key
// counts just then. The bar relies on this to skip repaints.
TEST(MiniBarParts, StatesCompareByWhatTheyShow) {
  MiniBarState a = state(), b = state(std::string("notes") + ".md");
  EXPECT_EQ(a, b);  // the same title held in another string
  a.pin_state = b.pin_state = PinState::Failed;
  a.pinned = true;  // not shown once failed
  EXPECT_EQ(a, b);
  a.failure_key = "x";
  EXPECT_NE(a, b);
  // Back to Idle for both, or the Failed state from above would still make failure_key count.
  a = b = state();
  a.failure_key = "x";  // not shown while idle
  EXPECT_EQ(a, b);
  a.pinned = true;
  EXPECT_NE(a, b);
  b = state();
  b.external_change = true;
  // Compared with a fresh state because a is still pinned, which alone would make it differ.
  EXPECT_NE(state(), b);
}

TEST(MiniBarParts, ALongTitleEndsInAnEllipsisAndKeepsTheButtonsAndDots) {
  QFont font;
  font.setPixelSize(12);
  const QFontMetricsF metrics(font);
  // 300 wide letters at 12 px run far past the 444 px bar, so the title has to be cut whatever the
  // font.
  MiniBarState s = state(std::string(300, 'W'));
  // With both dots on the row is at its fullest, and the title has to give way to them as well as
  // to the buttons.
  s.unsaved = s.external_change = true;
  const double width = 444;
  const auto l = mini::mini_bar_layout(width, s, metrics);
  EXPECT_TRUE(l.shown_title.endsWith(QChar(0x2026))) << l.shown_title.toStdString();
  // The last button ends at least 5 px before the bar's edge, at 439 here; 0.01 allows for
  // rounding.
  EXPECT_LE(l.back.right(), width - 5 + 0.01);
  EXPECT_GE(l.pin.left(), l.external_dot.right());
  EXPECT_LE(l.title.right(), l.unsaved_dot.left());
  EXPECT_EQ(l.unsaved_dot.size(), QSizeF(7, 7));
  EXPECT_EQ(l.external_dot.size(), QSizeF(7, 7));
  EXPECT_EQ(l.pin.size(), QSizeF(26, 26));
  EXPECT_EQ(l.back.size(), QSizeF(34, 26));
  // A short one is not cut.
  EXPECT_EQ(mini::mini_bar_layout(width, state("a.md"), metrics).shown_title, "a.md");
}

// The argument is the fade's progress. The top moves from -30 to 0 along with it, so 0.5 gives
// -15, and a progress of 2 is held at 0 instead of running on to 30.
TEST(MiniBarParts, SlideIn) {
  EXPECT_EQ(mini::slide_in(1).top, 0);
  EXPECT_EQ(mini::slide_in(1).opacity, 1);
  EXPECT_EQ(mini::slide_in(0).top, -30);
  EXPECT_EQ(mini::slide_in(0).opacity, 0);
  EXPECT_EQ(mini::slide_in(0.5).top, -15);
  EXPECT_EQ(mini::slide_in(2).top, 0);
}

class MiniBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ops_.window_kind = platform::WindowKind::Xcb;
    // The bar's window calls go to the recorder from here on. TearDown takes the pointer back
    // before ops_ is destroyed with the fixture.
    platform::set_window_ops(&ops_);
    window_.resize(460, 560);
    field_ = new QWidget(&window_);
    field_->setFocusPolicy(Qt::StrongFocus);
    field_->setGeometry(0, 60, 460, 400);
    bar_ = new MiniBar(state(), &window_);
    bar_->place(window_.width());
    bar_->on_event = [this](MiniBarEvent e) { events_.push_back(e); };
    window_.show();
    QApplication::setActiveWindow(&window_);
    // Focus starts outside the bar, because a focused button would show the controls by itself.
    field_->setFocus();
    test::process_events();
  }
  void TearDown() override { platform::set_window_ops(nullptr); }
  // Gives null for an unknown id or an object that is not a widget. The tests use the result
  // unchecked, so the id must exist.
  QWidget* element(const std::string& id) {
    return qobject_cast<QWidget*>(framework::find_element(&window_, id).object);
  }
  // at is in window coordinates, and the event goes to the window itself, not to the child under
  // the point.
  void move_to(QPoint at) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(at), window_.mapToGlobal(QPointF(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&window_, &move);
  }

  // Members are built in this order and destroyed in reverse, so app_ outlives the widgets.
  // window_ is the parent of field_ and bar_ and deletes them.
  test::TestApp app_;
  platform::RecordingWindowOps ops_;
  QWidget window_;
  QWidget* field_ = nullptr;
  MiniBar* bar_ = nullptr;
  std::vector<MiniBarEvent> events_;
};

TEST_F(MiniBarTest, PlacedAtTheTopAndRepaintedOnlyForAChangedState) {
  // The 460 px window less 8 px on each side leaves 444.
  EXPECT_EQ(bar_->geometry(), QRect(8, 8, 444, 34));
  const auto before = bar_->renders();
  bar_->set_document_state(state(std::string("notes") + ".md"));
  EXPECT_EQ(bar_->renders(), before);
  MiniBarState dirty = state();
  dirty.unsaved = true;
  bar_->set_document_state(dirty);
  EXPECT_EQ(bar_->renders(), before + 1);
  // The same dirty state a second time must not paint again.
  bar_->set_document_state(dirty);
  EXPECT_EQ(bar_->renders(), before + 1);
}

TEST_F(MiniBarTest, TransparentButLaidOutUntilHoveredAndAPressStillMovesTheWindow) {
  EXPECT_FALSE(bar_->controls_visible());
  EXPECT_EQ(bar_->controls_opacity(), 0);
  auto drag = framework::find_element(&window_, "mini-drag");
  ASSERT_TRUE(drag);
  // The pointer over the bar (the capture-phase listener sees it whichever child is under it).
  move_to(QPoint(100, 20));
  EXPECT_TRUE(bar_->hovered());
  // Hover changes at once, but the opacity follows the clock: 140 ms is enough to finish the fade
  // either way.
  app_.advance(framework::Millis(140));
  EXPECT_FLOAT_EQ(bar_->controls_opacity(), 1);
  move_to(QPoint(100, 200));
  EXPECT_FALSE(bar_->hovered());
  app_.advance(framework::Millis(140));
  EXPECT_FLOAT_EQ(bar_->controls_opacity(), 0);
  // Hidden, a press on its area still hands the move to the window manager.
  ops_.calls.clear();
  ASSERT_TRUE(test::press_element(&window_, "mini-drag"));
  EXPECT_EQ(ops_.calls, std::vector<std::string>{"move"});
  EXPECT_TRUE(events_.empty());
}

TEST_F(MiniBarTest, JustOpenedTheBarShowsTheWayBackForAMomentThenFollowsThePointer) {
  ASSERT_FALSE(bar_->controls_visible());
  bar_->show_for(mini::kMiniBarIntroduction);
  EXPECT_TRUE(bar_->controls_visible());
  app_.advance(framework::Millis(140));
  EXPECT_FLOAT_EQ(bar_->controls_opacity(), 1);
  EXPECT_TRUE(bar_->return_button()->isVisible());
  // The pointer passing over and away within the moment does not cut it short.
  move_to(QPoint(100, 20));
  move_to(QPoint(100, 200));
  EXPECT_TRUE(bar_->controls_visible());
  // With the 140 ms already spent, this goes past the end of the introduction; the fade out then
  // needs its own 140 ms.
  app_.advance(mini::kMiniBarIntroduction);
  EXPECT_FALSE(bar_->controls_visible());
  app_.advance(framework::Millis(140));
  EXPECT_FLOAT_EQ(bar_->controls_opacity(), 0);
  // Afterwards it shows under the pointer, as before.
  move_to(QPoint(100, 20));
  EXPECT_TRUE(bar_->controls_visible());
}

TEST_F(MiniBarTest, TabIntoAButtonShowsTheBarAndFocusesTheButton) {
  bar_->pin_button()->setFocus(Qt::TabFocusReason);
  test::process_events();
  EXPECT_TRUE(bar_->pin_button()->hasFocus());
  EXPECT_TRUE(bar_->controls_visible());
  field_->setFocus();
  test::process_events();
  EXPECT_FALSE(bar_->controls_visible());
}

TEST_F(MiniBarTest, ButtonsEmitAndAPendingPinIgnoresClicks) {
  ASSERT_TRUE(test::click_element(&window_, "mini-pin"));
  ASSERT_TRUE(test::click_element(&window_, "mini-return"));
  EXPECT_EQ(events_, (std::vector<MiniBarEvent>{MiniBarEvent::TogglePin, MiniBarEvent::Return}));
  // A click leaves the keyboard with the document, so what is typed next lands in it; Tab
  // still reaches the buttons.
  for (const char* id : {"mini-pin", "mini-return"}) {
    EXPECT_FALSE(element(id)->focusPolicy() & Qt::ClickFocus) << id;
    EXPECT_TRUE(element(id)->focusPolicy() & Qt::TabFocus) << id;
  }
  MiniBarState pending = state();
  pending.pin_state = PinState::Pending;
  bar_->set_document_state(pending);
  // The two clicks above left their events in the log, so it is emptied before the click that must
  // add none.
  events_.clear();
  ops_.calls.clear();
  ASSERT_TRUE(test::click_element(&window_, "mini-pin"));
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(ops_.calls.empty());  // the press never reached the drag area
  // Looked up in the current interface language, so the check does not depend on which one that
  // is.
  EXPECT_EQ(bar_->pin_button()->toolTip().toStdString(),
            i18n::app_text(i18n::interface_language(), "mini.pinPending"));
}

TEST_F(MiniBarTest, TheExternalChangeDotShowsWithItsTooltip) {
  // The dot's element exists while hidden, so it can be found before there is a change to show.
  EXPECT_FALSE(element("mini-external-change")->isVisible());
  MiniBarState changed = state();
  changed.external_change = true;
  bar_->set_document_state(changed);
  QWidget* dot = element("mini-external-change");
  EXPECT_TRUE(dot->isVisible());
  EXPECT_EQ(dot->size(), QSize(7, 7));
  EXPECT_FALSE(dot->toolTip().isEmpty());
}

}  // namespace
