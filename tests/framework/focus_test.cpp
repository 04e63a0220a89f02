// Tab stops, the keyboard's home and the source of the input, on a small window: an area with
// a panel of two fields and two editor panes, and a button outside it that Tab reaches last.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "drivers.h"
#include "framework/focus.h"

using namespace kova::framework;

namespace {

class FocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->resize(400, 300);
    // Qt's tab chain: first, second, left, right, button.
    area = new QWidget(window.get());
    area->setGeometry(0, 40, 400, 260);
    panel = new QWidget(area);
    panel->setGeometry(200, 0, 200, 100);
    first = pane(panel, 0);
    second = pane(panel, 1);
    left = pane(area, 0);
    right = pane(area, 1);
    button = new QPushButton("b", window.get());
    window->show();
    window->activateWindow();
    kova::test::process_events();
  }
  static QWidget* pane(QWidget* parent, int n) {
    auto* w = new QWidget(parent);
    w->setGeometry(n * 90, 0, 80, 80);
    w->setFocusPolicy(Qt::StrongFocus);
    return w;
  }
  static void click(QWidget* w) {
    const QPointF at(5, 5);
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(w, &e);
    }
  }
  void focus(QWidget* w) {
    w->setFocus();
    kova::test::process_events();
    ASSERT_EQ(QApplication::focusWidget(), w);
  }

  std::unique_ptr<QWidget> window;
  QPushButton* button = nullptr;
  QWidget *area = nullptr, *left = nullptr, *right = nullptr, *panel = nullptr, *first = nullptr, *second = nullptr;
};

TEST_F(FocusTest, ATabStopIsReachedByTabAndAClickLeavesTheKeyboard) {
  make_tab_stop(button);
  focus(left);
  click(button);
  EXPECT_EQ(QApplication::focusWidget(), left);
  // Qt gives the keyboard on a click to click-focus widgets only (not to synthetic events).
  EXPECT_EQ(button->focusPolicy(), Qt::TabFocus);
  focus(right);
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  QApplication::sendEvent(right, &tab);
  EXPECT_EQ(QApplication::focusWidget(), button);
}

// A caption button: Tab and Shift+Tab go round the window without it, and a click on it leaves
// the keyboard where it was.
TEST_F(FocusTest, APointerOnlyControlIsLeftOutOfTheTabChain) {
  make_tab_stop(button);
  auto* caption = new QPushButton("x", window.get());
  caption->show();
  make_pointer_only(caption);
  std::vector<QWidget*> reached;
  focus(first);
  for (const bool back : {false, true}) {
    for (int i = 0; i < 8; ++i) {
      QKeyEvent tab(QEvent::KeyPress, back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
      QApplication::sendEvent(QApplication::focusWidget(), &tab);
      reached.push_back(QApplication::focusWidget());
    }
  }
  EXPECT_TRUE(std::find(reached.begin(), reached.end(), button) != reached.end());
  EXPECT_TRUE(std::find(reached.begin(), reached.end(), caption) == reached.end());
  focus(left);
  click(caption);
  EXPECT_EQ(QApplication::focusWidget(), left);
}

// A list of four entries between two buttons is one Tab stop: Tab enters at the current entry
// from either side, the arrows move between the entries, the next Tab leaves.
TEST(ListStopTest, AListIsOneTabStopWalkedByTheArrows) {
  QWidget window;
  window.resize(300, 300);
  auto* before = new QPushButton("before", &window);
  auto* list = new QWidget(&window);
  list->setGeometry(0, 40, 100, 130);
  const auto fill = [list] {
    std::vector<QPushButton*> out;
    for (int i = 0; i < 4; ++i) {
      out.push_back(new QPushButton(QString::number(i), list));
      out.back()->setGeometry(0, i * 30, 80, 28);
      make_tab_stop(out.back());
    }
    return out;
  };
  std::vector<QPushButton*> entry = fill();
  QPointer<QWidget> current;
  make_list_stop(list, [&current] { return current.data(); });
  // The owner rebuilds its entries, clearing every child of the list.
  for (QObject* child : list->children()) delete child;
  entry = fill();
  auto* after = new QPushButton("after", &window);
  after->move(0, 200);
  for (auto* b : {before, after}) make_tab_stop(b);
  current = entry[2];
  window.show();
  window.activateWindow();
  kova::test::process_events();
  before->setFocus();
  kova::test::process_events();
  struct Step {
    const char* keys;
    QWidget* lands;
  };
  const std::vector<Step> steps = {
      {"tab", entry[2]},       {"down", entry[3]}, {"down", entry[3]},       {"home", entry[0]},
      {"up", entry[0]},        {"right", entry[1]}, {"end", entry[3]},       {"tab", after},
      {"shift-tab", entry[2]}, {"shift-tab", before}, {"tab", entry[2]},     {"shift-tab", before},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    kova::test::press(QApplication::focusWidget(), steps[i].keys);
    kova::test::process_events();
    EXPECT_EQ(QApplication::focusWidget(), steps[i].lands) << i << " " << steps[i].keys;
  }
  // No current entry: the first.
  current = nullptr;
  kova::test::press(QApplication::focusWidget(), "tab");
  kova::test::process_events();
  EXPECT_EQ(QApplication::focusWidget(), entry[0]);
}

// The pane with the keyboard is hidden (a mode switch): the keyboard goes to the area's home,
// not onto the window's next tab stop; a panel hiding one of its fields keeps it.
TEST_F(FocusTest, AHiddenFocusGoesHome) {
  make_tab_stop(button);
  struct Case {
    const char* name;
    bool with_home;
    QWidget* hidden;
    QWidget* expected;
  } cases[] = {
      {"no home: Qt's next tab stop", false, right, button},
      {"home: the shown pane", true, right, left},
      {"the panel's own next field", true, first, second},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.with_home) set_keyboard_home(area, [this] { return left; });
    focus(c.hidden);
    c.hidden->hide();
    kova::test::process_events();
    EXPECT_EQ(QApplication::focusWidget(), c.expected);
    c.hidden->show();
    kova::test::process_events();
  }
}

// The home is the hidden widget itself, moved to another parent and shown again later in the
// same turn (a view carried from one pane to the other): it gets the keyboard back once the turn
// is done, unless something else took it meanwhile.
TEST_F(FocusTest, AHomeShownAgainInTheSameTurnGetsTheKeyboardBack) {
  make_tab_stop(button);
  set_keyboard_home(area, [this] { return right; });
  struct Case {
    const char* name;
    bool shown_again;
    QWidget* taker;  // takes the keyboard after the move, before the turn ends
    QWidget* expected;
  } cases[] = {
      {"moved and shown", true, nullptr, right},
      {"moved, then another field took it", true, first, first},
      {"still hidden: Qt's next tab stop", false, nullptr, button},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    focus(right);
    right->hide();
    right->setParent(panel);
    if (c.shown_again) right->show();
    if (c.taker) c.taker->setFocus();
    kova::test::process_events();
    EXPECT_EQ(QApplication::focusWidget(), c.expected);
    right->setParent(area);
    right->setGeometry(90, 0, 80, 80);
    right->show();
    kova::test::process_events();
  }
}

TEST_F(FocusTest, TheHomeIsOnlyGivenWhenItCanTakeTheKeyboard) {
  QWidget* home = right;
  set_keyboard_home(area, [&home] { return home; });
  EXPECT_EQ(keyboard_home(first), right);
  EXPECT_EQ(keyboard_home(button), nullptr);  // outside the area
  focus(left);
  EXPECT_TRUE(return_keyboard_home(second));
  EXPECT_EQ(QApplication::focusWidget(), right);
  right->hide();
  EXPECT_EQ(keyboard_home(first), nullptr);
  home = nullptr;
  EXPECT_FALSE(return_keyboard_home(first));
}

TEST_F(FocusTest, InputFromPointerTellsAClickFromAKey) {
  make_tab_stop(button);
  focus(left);
  bool seen_pointer = false, seen_key = true;
  QObject::connect(button, &QPushButton::clicked, [&] { seen_pointer = input_from_pointer(); });
  click(button);
  EXPECT_TRUE(seen_pointer);
  focus(button);
  QObject::disconnect(button, &QPushButton::clicked, nullptr, nullptr);
  QObject::connect(button, &QPushButton::clicked, [&] { seen_key = input_from_pointer(); });
  kova::test::press(button, "space");
  EXPECT_FALSE(seen_key);
}

}  // namespace
