/*
 * Checks the tray's menu, icon and window restoring with real Qt widgets. The fixture installs a
 * theme, startup hooks and the tray as application globals; the hooks hand the tray the fixture's
 * windows and record which ones were shown and how often quit was asked for. A test changes
 * widgets or globals, rebuilds the menu or refreshes the tray, and then reads the entries, the
 * icon number or those records.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "app/startup_hooks.h"
#include "framework/app.h"
#include "shell/tray.h"
#include "themes/theme.h"

namespace kova {
namespace {

using shell::Tray;

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& app = framework::App::get();
    app.set_global<Theme>(Theme::builtin(false));
    StartupHooks hooks;
    hooks.workspace_windows = [this] {
      std::vector<QWidget*> out;
      for (auto& w : windows) out.push_back(w.get());
      return out;
    };
    // Read at the time of the call, so a test can set main after SetUp and the tray still sees it.
    hooks.main_workspace_window = [this] { return main; };
    hooks.show_and_focus = [this](QWidget* w) {
      // Records the widget's own title, which may differ from the text of the menu line that led
      // here.
      shown.push_back(w->windowTitle().toStdString());
      w->show();
    };
    hooks.quit = [this] { ++quits; };
    app.set_global<StartupHooks>(std::move(hooks));
    icon = new QSystemTrayIcon;
    tray = &app.set_global<Tray>(icon);
  }
  // The hooks capture the fixture, so they must not outlive it in the application's globals.
  void TearDown() override {
    auto& app = framework::App::get();
    app.remove_global<Tray>();
    app.remove_global<StartupHooks>();
  }
  // The pointer stays valid as more windows are added, because the vector holds owners and not the
  // widgets themselves; clearing the vector ends it.
  QWidget* window(const char* title, bool visible) {
    windows.push_back(std::make_unique<QWidget>());
    QWidget* w = windows.back().get();
    w->setWindowTitle(QString::fromUtf8(title));
    w->resize(200, 100);
    if (visible) w->show();
    return w;
  }
  std::vector<std::string> menu() {
    tray->rebuild_menu();
    std::vector<std::string> out;
    for (QAction* a : tray->menu()->actions()) out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return out;
  }
  // Matches the raw action text, with the state mark and doubled ampersands, and gives nullptr if
  // there is none. It does not rebuild the menu, so call menu() first after a change.
  QAction* item(const std::string& text) {
    for (QAction* a : tray->menu()->actions())
      if (a->text().toStdString() == text) return a;
    return nullptr;
  }

  std::vector<std::unique_ptr<QWidget>> windows;
  QWidget* main = nullptr;
  std::vector<std::string> shown;
  int quits = 0;
  Tray* tray = nullptr;
  QSystemTrayIcon* icon = nullptr;
};

// A filled dot marks a visible window and a hollow one a hidden window, and a blank title falls
// back to "Kova". Without windows their separator goes too. Qt reads a single "&" in an action's
// text as a shortcut mark, hence the doubling.
TEST_F(TrayTest, TheMenuListsEveryWorkspaceWindowWithItsState) {
  EXPECT_EQ(menu(), (std::vector<std::string>{"Open Kova", "-", "Quit Kova"}));
  window("a.md — Kova", true);
  window("R&D.md — Kova", false);
  window("  ", true);
  EXPECT_EQ(menu(), (std::vector<std::string>{"Open Kova", "-", "● a.md — Kova", "○ R&&D.md — Kova", "● Kova", "-",
                                              "Quit Kova"}));
  // The doubled ampersand shows as one.
  EXPECT_EQ(item("○ R&&D.md — Kova")->iconText().toStdString(), "○ R&D.md — Kova");
  item("○ R&&D.md — Kova")->trigger();
  EXPECT_EQ(shown, (std::vector<std::string>{"R&D.md — Kova"}));
  item("Quit Kova")->trigger();
  EXPECT_EQ(quits, 1);
}

TEST_F(TrayTest, WorkspacesDescribeTheirOwnLines) {
  QWidget* a = window("widget title", false);
  window("not a workspace", true);
  // Starts from a copy of the installed hooks so that the recording ones stay in place. Once
  // workspace_window_lines is set it replaces the plain window list, so "not a workspace" does not
  // appear.
  StartupHooks hooks = startup_hooks();
  hooks.workspace_window_lines = [a] {
    return std::vector<WorkspaceWindowLine>{{"a.md — Kova", true, a}, {"gone", true, nullptr}};
  };
  framework::App::get().set_global<StartupHooks>(std::move(hooks));
  // The workspace's title and visibility, not the widget's; a line without a window is left out.
  EXPECT_EQ(menu(), (std::vector<std::string>{"Open Kova", "-", "● a.md — Kova", "-", "Quit Kova"}));
  item("● a.md — Kova")->trigger();
  EXPECT_EQ(shown, (std::vector<std::string>{"widget title"}));
}

TEST_F(TrayTest, AMenuOfATrayThatIsGoneDoesNothing) {
  window("a.md — Kova", true);
  Tray stray(new QSystemTrayIcon);  // not the application's: as after the tray was removed
  framework::App::get().remove_global<Tray>();
  tray = &stray;
  menu();
  item("Quit Kova")->trigger();
  item("Open Kova")->trigger();
  EXPECT_EQ(quits, 0);
  EXPECT_TRUE(shown.empty());
  // The stray tray dies at the end of this scope, so the fixture gets a global one again for
  // TearDown to remove.
  tray = &framework::App::get().set_global<Tray>(new QSystemTrayIcon);
}

TEST_F(TrayTest, TheImageFollowsTheThemeAndTheVisibleWindows) {
  QWidget* a = window("a", true);
  QWidget* b = window("b", true);
  ASSERT_TRUE(Tray::refresh(true, true) == std::nullopt);
  // The number depends on theme and visibility: light is 2 with a visible window and 3 without,
  // dark is 4 and 5.
  EXPECT_EQ(tray->icon_id(), 2);
  EXPECT_FALSE(icon->icon().pixmap(16, 16).isNull());
  EXPECT_EQ(icon->toolTip().toStdString(), "Kova — Double-click to restore window");
  a->hide();
  b->hide();
  Tray::refresh_logged();
  EXPECT_EQ(tray->icon_id(), 3);
  EXPECT_EQ(menu(), (std::vector<std::string>{"Open Kova", "-", "○ a", "○ b", "-", "Quit Kova"}));
  const int loads = tray->icon_loads();
  QMenu* before = tray->menu();
  // Light to dark: the image changes on the same icon.
  framework::App::get().set_global<Theme>(Theme::builtin(true));
  // Setting the theme is enough here; no refresh is called in between.
  EXPECT_EQ(tray->icon_id(), 5);
  EXPECT_EQ(tray->icon_loads(), loads + 1);
  EXPECT_EQ(tray->menu(), before);
  b->show();
  Tray::refresh_logged();
  EXPECT_EQ(tray->icon_id(), 4);
  Tray::refresh_logged();  // nothing changed: the image is not set again
  // One load for the theme and one for showing b; the repeated refresh adds none.
  EXPECT_EQ(tray->icon_loads(), loads + 2);
}

TEST_F(TrayTest, RestoreChoosesTheWindowToBringBack) {
  struct Case {
    const char* name;
    std::vector<bool> visible;
    int main;  // index of the main window, -1 for none in the list
    std::vector<std::string> restored;
  };
  // In the second row the main window w0 is hidden, so the first visible window, w1, wins over it.
  const Case cases[] = {
      {"the main window when it is visible", {true, true}, 1, {"w1"}},
      {"else the first visible one", {false, true, true}, 0, {"w1"}},
      {"none visible: the main window", {false, false}, 1, {"w1"}},
      {"none visible and no main window: the first", {false, false}, -1, {"w0"}},
      {"no window at all: nothing", {}, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    windows.clear();
    shown.clear();
    // Clearing the list destroyed the widget this pointed to, and the hook would hand it on.
    main = nullptr;
    for (size_t i = 0; i < c.visible.size(); ++i) window(("w" + std::to_string(i)).c_str(), c.visible[i]);
    if (c.main >= 0) main = windows[c.main].get();
    Tray::restore_window(nullptr);
    EXPECT_EQ(shown, c.restored);
  }
}

// A false result means no error was reported.
TEST_F(TrayTest, ShowingAWindowUndoesMinimisedAndHiddenOnly) {
  QWidget* hidden = window("hidden", false);
  ASSERT_FALSE(Tray::show_window(*hidden));
  EXPECT_TRUE(hidden->isVisible());
  QWidget* minimised = window("minimised", true);
  minimised->showMinimized();
  ASSERT_FALSE(Tray::show_window(*minimised));
  EXPECT_FALSE(minimised->isMinimized());
  EXPECT_TRUE(minimised->isVisible());
}

// Length counts UTF-16 units. The emoji takes two, so 126 letters plus its first half would make
// 127; the tip stops at 126 instead.
TEST_F(TrayTest, TheTipIsCutTo127Units) {
  EXPECT_EQ(Tray::tip_text(std::string(200, 'x')).size(), 127);
  EXPECT_EQ(Tray::tip_text("Kova").toStdString(), "Kova");
  // A pair of surrogates is never split: the tip ends before it.
  const std::string emoji = std::string(126, 'x') + "\xF0\x9F\x98\x80" + "yy";
  EXPECT_EQ(Tray::tip_text(emoji).size(), 126);
}

// With a tray already in place, create reports no error, keeps the same object and loads no image.
TEST_F(TrayTest, ASecondCreateMakesNothing) {
  const int loads = tray->icon_loads();
  EXPECT_FALSE(Tray::create());
  EXPECT_EQ(&framework::App::get().global<Tray>(), tray);
  EXPECT_EQ(tray->icon_loads(), loads);
}

}  // namespace
}  // namespace kova
