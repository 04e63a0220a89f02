// The application menus: the model kept as handed over, the native bar only where the desktop
// shows global menus, and a bar's items that show their keys as text and dispatch by name.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "drivers.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/app_menus.h"

using namespace kova::framework;
namespace test = kova::test;

namespace {

std::vector<AppMenu> sample() {
  return {
      {"File",
       {AppMenuItem::make_action("New", Action{"workspace::NewFile", nullptr}), AppMenuItem::separator(),
        AppMenuItem::make_action("Find  Ctrl+F", Action{"workspace::Find", nullptr}),
        AppMenuItem::make_action("Print", Action{"workspace::PrintDocument", nullptr}, false, true)}},
      {"View",
       {AppMenuItem::make_action("Show sidebar", Action{"workspace::ToggleSidebar", nullptr}, true),
        AppMenuItem::submenu("Appearance & Zoom", {AppMenuItem::make_action("Zoom control",
                                                                        Action{"workspace::ToggleZoomControl", nullptr})})}},
  };
}

std::string keys(const std::string& action) {
  if (action == "workspace::NewFile") return "Ctrl+N";
  if (action == "workspace::Find") return "Ctrl+F";
  return "";
}

TEST(AppMenus, TheModelIsKeptAndShownOnlyWithAGlobalMenu) {
  test::TestApp app;
  set_application_menus(sample(), keys);
  ASSERT_EQ(application_menus().size(), 2u);
  EXPECT_EQ(application_menus()[1].items[1].items[0].name, "Zoom control");
  QWidget window;
  set_global_menu_available_for_testing(false);
  EXPECT_FALSE(global_menu_available());
  EXPECT_EQ(attach_application_menus(&window), nullptr);
  EXPECT_TRUE(window.findChildren<QMenuBar*>().isEmpty());
  // Offscreen there is no platform bar to export to, so even a desktop with a global menu gets
  // no bar drawn inside the frameless window.
  set_global_menu_available_for_testing(true);
  EXPECT_EQ(attach_application_menus(&window), nullptr);
  EXPECT_TRUE(window.findChildren<QMenuBar*>().isEmpty());
  set_global_menu_available_for_testing(std::nullopt);
  set_application_menus({});
}

TEST(AppMenus, ABarShowsKeysAsTextAndDispatchesByName) {
  test::TestApp app;
  std::vector<std::string> ran;
  auto& actions = App::get().actions();
  for (const char* name : {"workspace::NewFile", "workspace::Find", "workspace::ToggleZoomControl"}) {
    actions.register_action(name);
    actions.set_global_handler(name, [&ran](const Action& a) {
      ran.push_back(a.name);
      return true;
    });
  }
  QMenuBar bar;
  bar.setNativeMenuBar(false);
  fill_menu_bar(&bar, sample(), keys);
  const auto menus = bar.actions();
  ASSERT_EQ(menus.size(), 2);
  EXPECT_EQ(menus[0]->text(), "File");
  const auto file = menus[0]->menu()->actions();
  ASSERT_EQ(file.size(), 4);
  EXPECT_EQ(file[0]->text(), "New\tCtrl+N");
  EXPECT_TRUE(file[1]->isSeparator());
  EXPECT_EQ(file[2]->text(), "Find  Ctrl+F");  // already ends with its keys
  EXPECT_EQ(file[3]->text(), "Print");
  EXPECT_FALSE(file[3]->isEnabled());
  for (QAction* a : file) EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
  const auto view = menus[1]->menu()->actions();
  EXPECT_TRUE(view[0]->isCheckable());
  EXPECT_TRUE(view[0]->isChecked());
  ASSERT_TRUE(view[1]->menu());
  // An ampersand is shown, not taken for a mnemonic.
  EXPECT_EQ(view[1]->menu()->title(), "Appearance && Zoom");
  file[0]->trigger();
  file[2]->trigger();
  view[1]->menu()->actions()[0]->trigger();
  EXPECT_EQ(ran, (std::vector<std::string>{"workspace::NewFile", "workspace::Find", "workspace::ToggleZoomControl"}));
  // Refilled, the bar holds the new menus only.
  fill_menu_bar(&bar, {sample()[1]}, keys);
  ASSERT_EQ(bar.actions().size(), 1);
  EXPECT_EQ(bar.actions()[0]->text(), "View");
  for (const char* name : {"workspace::NewFile", "workspace::Find", "workspace::ToggleZoomControl"}) {
    actions.remove_global_handler(name);
  }
}

}  // namespace
