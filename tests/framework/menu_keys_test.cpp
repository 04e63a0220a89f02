// A context menu's keyboard: the highlight's steps over the rows that can run, and a menu that
// has the keyboard keeps every plain key from the widget that had it before.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "drivers.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/dispatch.h"
#include "framework/keymap.h"
#include "framework/menu_keys.h"
#include "widget_grab.h"

using namespace kova::framework;

namespace {

TEST(MenuKeyStep, MovesOverTheRowsThatRunAndRunsOnlyThose) {
  using K = MenuKeyStep::Kind;
  using Row = std::optional<size_t>;
  // Five rows, the second and the last off.
  auto on = [](size_t i) { return i != 1 && i != 4; };
  // Rows 0, 2 and 3 can run. From 3, down skips row 4 and wraps to 0; from 0, up wraps past 4 to
  // 3. With no highlight, down starts at the first row that runs and up at the last, and a
  // highlight of 9, beyond the five rows, gives the same as none.
  struct Case {
    const char* key;
    Row highlighted;
    MenuKeyStep want;
  } cases[] = {
      {"down", std::nullopt, {K::Moved, 0}}, {"up", std::nullopt, {K::Moved, 3}},
      {"down", 0, {K::Moved, 2}},            {"down", 3, {K::Moved, 0}},
      {"up", 0, {K::Moved, 3}},              {"up", 2, {K::Moved, 0}},
      {"home", 3, {K::Moved, 0}},            {"end", 0, {K::Moved, 3}},
      {"enter", 2, {K::Run, 2}},             {"space", 0, {K::Run, 0}},
      {"enter", 1, {}},                      {"enter", std::nullopt, {}},
      {"escape", 2, {K::Close, std::nullopt}}, {"x", 2, {}},
      {"down", 9, {K::Moved, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(menu_key_step(c.key, c.highlighted, 5, on), c.want) << c.key << " " << c.highlighted.value_or(99);
  EXPECT_EQ(menu_key_step("down", std::nullopt, 3), (MenuKeyStep{K::Moved, 0}));
  // With no rows there is nothing to move to, but escape must still close the menu.
  EXPECT_EQ(menu_key_step("down", std::nullopt, 0), MenuKeyStep{});
  EXPECT_EQ(menu_key_step("escape", std::nullopt, 0), (MenuKeyStep{K::Close, std::nullopt}));
  // With every row off, the search for a next row has to end without a move instead of circling.
  EXPECT_EQ(menu_key_step("down", 0, 2, [](size_t) { return false; }), MenuKeyStep{});
}

// Counts the key presses that reach it.
class Counting : public QWidget {
 public:
  using QWidget::QWidget;
  int presses = 0;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    ++presses;
    // Accepting keeps Qt from handing the press on to the parent widget.
    e->accept();
  }
};

class MenuKeysTest : public ::testing::TestWithParam<bool> {};

TEST_P(MenuKeysTest, TheMenuTakesEveryPlainKeyAndLeavesShortcuts) {
  auto& app = App::get();
  if (GetParam()) app.install_key_dispatch();
  app.keymap().clear();
  app.actions().register_action("workspace::Save");
  ASSERT_FALSE(app.keymap().add("ctrl-s", "workspace::Save", "Workspace"));
  int saves = 0;
  QWidget window;
  set_key_context(&window, "Workspace");
  on_action(&window, "workspace::Save", [&](const Action&) {
    ++saves;
    return true;
  });
  auto* document = new Counting(&window);
  document->setFocusPolicy(Qt::StrongFocus);
  auto* menu = new Counting(&window);
  window.show();
  window.activateWindow();
  document->setFocus();
  kova::test::process_events();
  std::vector<std::string> keys;
  take_menu_keys(menu, [&](const std::string& key) {
    keys.push_back(key);
    // Refusing "x" does not let it through: both widgets still count zero presses below, so a
    // plain key is kept whether or not the menu uses it.
    return key != "x";
  });
  kova::test::process_events();
  // The menu was given no focus policy, so the keyboard came to it through take_menu_keys.
  EXPECT_EQ(QApplication::focusWidget(), menu);
  kova::test::press(menu, "down down enter x escape");
  EXPECT_EQ(keys, (std::vector<std::string>{"down", "down", "enter", "x", "escape"}));
  EXPECT_EQ(document->presses, 0);
  EXPECT_EQ(menu->presses, 0);
  // Shortcuts are the dispatcher's: the menu leaves them to it.
  kova::test::press(menu, "ctrl-s");
  // Asks the app instead of the parameter, so a dispatcher installed elsewhere counts too.
  if (app.key_dispatcher()) EXPECT_EQ(saves, 1);
  // Still five in both runs: ctrl-s never reached the menu's handler.
  EXPECT_EQ(keys.size(), 5u);
  app.keymap().clear();
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutTheDispatcher, MenuKeysTest, ::testing::Values(false, true));

}  // namespace
