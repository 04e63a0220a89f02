// The View menu and its submenus for the View states, their conversion into application menu
// items, and the application menus built from the settings and rebuilt by the settings hook.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/settings.h"
#include "chrome/view_menu.h"
#include "drivers.h"
#include "framework/app.h"
#include "framework/app_menus.h"
#include "framework/keymap.h"
#include "i18n/interface_texts.h"
#include "shortcuts/shortcut_registry.h"

using kova::Settings;
using namespace kova::chrome;
namespace test = kova::test;
namespace framework = kova::framework;
namespace view_menu = kova::view_menu;
namespace settings = kova::settings;
namespace i18n = kova::i18n;
namespace shortcuts = kova::shortcuts;
using framework::AppMenu;
using framework::AppMenuItem;

namespace {

// Checks the View menu at three stages: the rows made from a ViewMenuState, their conversion into
// application menu items with the submenus filled in, and the full set of application menus built
// from Settings. The find helpers look entries up by displayed text and return pointers into the
// list they were given. The last test follows a change through the global Settings: set_value
// calls the rebuild hook, which calls application_menus(), and the framework then holds the new
// menus. The hook and the interface language are shared state, so the fixture resets them.
const ChromeMenuItem* find_row(const std::vector<ChromeMenuItem>& items, std::string_view label) {
  for (const auto& item : items) {
    if (item.label == label) return &item;
  }
  ADD_FAILURE() << "no row " << label;
  return nullptr;
}

// Searches in menu order and one submenu deep, with a submenu's items tried before the entries
// after it. A miss is silent here, unlike in the other two helpers, because one caller tries a
// second name. The pointer is good for as long as the list passed in.
const AppMenuItem* find_item(const std::vector<AppMenuItem>& items, std::string_view name) {
  for (const auto& item : items) {
    if (item.name == name) return &item;
    if (item.kind == AppMenuItem::Kind::Submenu) {
      for (const auto& inner : item.items) {
        if (inner.name == name) return &inner;
      }
    }
  }
  return nullptr;
}

// The result points into menus, so the caller has to keep that vector in a variable while using
// it.
const AppMenu* find_menu(const std::vector<AppMenu>& menus, std::string_view name) {
  for (const auto& m : menus) {
    if (m.name == name) return &m;
  }
  ADD_FAILURE() << "no menu " << name;
  return nullptr;
}

// A row's enabled and checked state, as the edge cases name them.
struct RowState {
  bool enabled;
  // Three values, not two: Unchecked is a toggle that is off, NotCheckable a plain action such as
  // Zoom in.
  Checked checked;
};

TEST(ViewMenu, RowsFollowTheState) {
  test::TestApp app;
  ViewMenuState none;  // no document: editor_mode 255, split guide and lint indicator 2
  // Each state is a copy of an earlier one with a few fields changed, so a row that differs
  // between them can be traced to those fields.
  ViewMenuState source = none;
  source.editor_mode = 1;
  source.split_available = 1;
  ViewMenuState split_off = none;
  split_off.editor_mode = 2;
  split_off.split_available = 0;
  ViewMenuState shown = none;
  shown.editor_mode = 0;
  shown.split_guide = 1;
  shown.lint_indicator = 1;
  shown.outline_visible = 1;
  ViewMenuState hidden = shown;
  hidden.split_guide = 0;
  hidden.lint_indicator = 0;
  // Starts from the state with both toggles on, then sets them to 2. For split_guide, 1 gives
  // enabled and checked, 0 enabled and unchecked, 2 disabled and unchecked.
  ViewMenuState unavailable_but_set = shown;
  unavailable_but_set.split_guide = 2;
  unavailable_but_set.lint_indicator = 2;
  struct Case {
    const char* what;
    ViewMenuState state;
    MenuId menu;
    std::string label;
    RowState want;
  };
  // Show sidebar and Reset outline position stay enabled without a document, while the mode rows
  // and Show outline do not. Split is checked by editor_mode 2 alone and enabled by
  // split_available, so it can be checked and disabled together.
  const Case cases[] = {
      {"no document", none, 4, "Semantic", {false, Checked::Unchecked}},
      {"no document", none, 4, "Source", {false, Checked::Unchecked}},
      {"no document", none, 4, "Split", {false, Checked::Unchecked}},
      {"no document", none, 4, "Show outline", {false, Checked::Unchecked}},
      {"no document", none, 4, "Show sidebar", {true, Checked::Unchecked}},
      {"no document", none, 4, "Reset outline position", {true, Checked::NotCheckable}},
      {"source", source, 4, "Semantic", {true, Checked::Unchecked}},
      {"source", source, 4, "Source", {true, Checked::Checked}},
      {"source", source, 4, "Split", {true, Checked::Unchecked}},
      {"split without split", split_off, 4, "Split", {false, Checked::Checked}},
      {"shown", shown, 4, "Show outline", {true, Checked::Checked}},
      {"shown", shown, 5, "Scroll sync guide", {true, Checked::Checked}},
      {"shown", shown, 6, "Format check indicator", {true, Checked::Checked}},
      {"hidden", hidden, 5, "Scroll sync guide", {true, Checked::Unchecked}},
      {"hidden", hidden, 6, "Format check indicator", {true, Checked::Unchecked}},
      {"not available", unavailable_but_set, 5, "Scroll sync guide", {false, Checked::Unchecked}},
      {"not available", unavailable_but_set, 6, "Format check indicator", {false, Checked::Unchecked}},
      {"appearance", none, 7, "Zoom in", {true, Checked::NotCheckable}},
      {"appearance", none, 7, "Follow system appearance", {true, Checked::Unchecked}},
      {"appearance", none, 7, "Fine typography", {true, Checked::Unchecked}},
  };
  for (const auto& c : cases) {
    const auto rows = view_menu::display_menu_items(c.state, c.menu, "en-US");
    const ChromeMenuItem* r = find_row(rows, c.label);
    // find_row has already recorded the missing label; this stops before the null pointer is read.
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->enabled, c.want.enabled) << c.what << ": " << c.label;
    EXPECT_EQ(r->checked, c.want.checked) << c.what << ": " << c.label;
    EXPECT_FALSE(r->icon);
    EXPECT_FALSE(r->recent);
  }
}

TEST(ViewMenu, OrderActionsAndFixedShortcuts) {
  test::TestApp app;
  const auto view = view_menu::display_menu_items(ViewMenuState{}, kMenuView, "en-US");
  std::vector<std::string> actions;
  for (const auto& r : view) actions.push_back(action_text(r.action));
  // The full order is fixed here, and the indices used below and in the conversion test rely on
  // it. The none entries at 3 and 10 are separators, and those at 8, 9 and 11 open submenus 5, 6
  // and 7.
  EXPECT_EQ(actions, (std::vector<std::string>{"workspace::ModeSemantic", "workspace::ModeSource", "workspace::ModeSplit",
                                               "none", "workspace::ToggleSidebar", "workspace::ToggleToolbar",
                                               "workspace::ToggleOutline", "workspace::ResetOutlinePosition",
                                               "submenu:5", "submenu:6", "none", "submenu:7"}));
  EXPECT_TRUE(view[3].separator);
  EXPECT_EQ(view[6].shortcut, "Ctrl + Alt + O");
  EXPECT_EQ(view[8].label, "Document");
  EXPECT_EQ(view[9].label, "Bottom Right");
  EXPECT_EQ(view[11].label, "Appearance & Zoom");
  // In another language the label changes and the shortcut text does not. The last plus is the
  // key, the first one joins it to Ctrl.
  const auto appearance = view_menu::display_menu_items(ViewMenuState{}, kMenuViewAppearance, "zh-CN");
  EXPECT_EQ(appearance[0].shortcut, "Ctrl + +");
  EXPECT_EQ(appearance[0].label, "放大");
  EXPECT_TRUE(appearance[1].shortcut.empty());
  EXPECT_TRUE(appearance[3].separator);
}

TEST(ViewMenu, ConvertedIntoApplicationMenuItems) {
  test::TestApp app;
  ViewMenuState s;
  s.editor_mode = 2;  // checked Split, disabled without split_available
  s.sidebar_visible = 1;
  // The converted items keep the places of the rows, separators included, so index 2 is Split and
  // index 9 is the row with action submenu:6.
  const AppMenu menu = view_menu::display_menu(s, kMenuView, "en-US");
  EXPECT_EQ(menu.name, "View");
  ASSERT_EQ(menu.items.size(), 12u);
  EXPECT_EQ(menu.items[3].kind, AppMenuItem::Kind::Separator);
  const AppMenuItem& split = menu.items[2];
  EXPECT_EQ(split.kind, AppMenuItem::Kind::Action);
  EXPECT_EQ(split.name, "Split");
  EXPECT_EQ(split.action.name, "workspace::ModeSplit");
  EXPECT_TRUE(split.checked);
  EXPECT_TRUE(split.disabled);
  // Unchecked and not checkable both give an unchecked item.
  EXPECT_FALSE(menu.items[0].checked);
  EXPECT_FALSE(menu.items[7].checked);
  EXPECT_TRUE(menu.items[4].checked);
  const AppMenuItem& corner = menu.items[9];
  EXPECT_EQ(corner.kind, AppMenuItem::Kind::Submenu);
  EXPECT_EQ(corner.name, "Bottom Right");
  // The submenu row now carries its own items. Item 2 is disabled because s leaves lint_indicator
  // at its default of 2, not available.
  ASSERT_EQ(corner.items.size(), 4u);
  EXPECT_EQ(corner.items[2].action.name, "workspace::ToggleLintIndicator");
  EXPECT_TRUE(corner.items[2].disabled);
  EXPECT_EQ(menu.items[11].items.size(), 7u);
}

// Builds the application menus from a handful of settings and undoes the changes to shared state
// after each test.
class ApplicationMenus : public ::testing::Test {
 protected:
  void TearDown() override {
    // The hook outlives the test; left in place, it would run on settings changes made by later
    // tests.
    settings::hooks().rebuild_menus = nullptr;
    i18n::set_interface_language("");
  }
  // Wraps plain values in the shape of a stored document, where each setting holds its value as
  // JSON text. For themeMode set to dark the record is value_json with the text "dark", quotes
  // included, since dump() writes a string as JSON. Keys that are not given keep their defaults.
  std::vector<AppMenu> build(const kova::Json& values) {
    // Starts as an object because a default Json is null, and with no values given the settings
    // would be null instead of empty.
    kova::Json records = kova::Json::object();
    for (auto it = values.begin(); it != values.end(); ++it) records[it.key()] = {{"value_json", it->dump()}};
    const Settings s = Settings::from_document(kova::Json{{"app", {{"settings", records}}}});
    return view_menu::build_application_menus(s, "en-US");
  }
  test::TestApp app;
};

TEST_F(ApplicationMenus, FiveMenusInOrder) {
  const auto menus = build(kova::Json::object());
  std::vector<std::string> names;
  for (const auto& m : menus) names.push_back(m.name);
  // The tests reach the menus by these places: 1 is File, 2 Edit, 3 Format, and View comes last.
  EXPECT_EQ(names, (std::vector<std::string>{"Kova", "File", "Edit", "Format", "View"}));
  EXPECT_EQ(menus[0].items[0].action.name, "workspace::OpenSettings");
  EXPECT_EQ(menus[0].items[2].action.name, "workspace::Quit");
  EXPECT_EQ(menus[1].items.size(), 13u);
  EXPECT_EQ(menus[2].items.size(), 15u);
  EXPECT_EQ(menus[3].items.size(), 25u);
  EXPECT_EQ(menus[3].items[0].action.name, "workspace::Bold");
  // The lock row shows a window without a document: disabled and unchecked.
  const AppMenuItem& lock = menus[2].items.back();
  EXPECT_EQ(lock.name, "Lock editing");
  EXPECT_EQ(lock.action.name, "workspace::ToggleEditLock");
  EXPECT_TRUE(lock.disabled);
  EXPECT_FALSE(lock.checked);
  // As the View rows of a window without a document.
  const AppMenu* view = find_menu(menus, "View");
  ASSERT_TRUE(view);
  EXPECT_TRUE(find_item(view->items, "Semantic")->disabled);
  EXPECT_TRUE(find_item(view->items, "Show outline")->disabled);
  EXPECT_FALSE(find_item(view->items, "Show outline")->checked);
  // This row sits in the Document submenu, which find_item also searches.
  EXPECT_TRUE(find_item(view->items, "Scroll sync guide")->disabled);
}

TEST_F(ApplicationMenus, ChecksComeFromTheSettings) {
  struct Case {
    kova::Json settings;
    std::string item;
    bool checked, disabled;
  };
  // The lint row is disabled while markdownLintEnabled is false, and then unchecked even if the
  // indicator is set visible. An unknown themeMode such as sepia counts as system. The Hidden
  // settings are turned round: sidebarHidden true gives an unchecked Show sidebar, and no setting
  // at all gives a checked one.
  const Case cases[] = {
      {kova::Json{{"markdownLintEnabled", false}, {"markdownLintIndicatorVisible", true}}, "Format check indicator", false, true},
      {kova::Json{{"markdownLintEnabled", true}, {"markdownLintIndicatorVisible", true}}, "Format check indicator", true, false},
      {kova::Json{{"markdownLintEnabled", true}, {"markdownLintIndicatorVisible", false}}, "Format check indicator", false, false},
      {kova::Json{{"themeMode", "dark"}}, "Follow system appearance", false, false},
      {kova::Json{{"themeMode", "light"}}, "Follow system appearance", false, false},
      {kova::Json{{"themeMode", "system"}}, "Follow system appearance", true, false},
      {kova::Json{{"themeMode", "sepia"}}, "Follow system appearance", true, false},
      {kova::Json{{"sidebarHidden", true}}, "Show sidebar", false, false},
      {kova::Json::object(), "Show sidebar", true, false},
      {kova::Json{{"toolbarHidden", true}}, "Show toolbar", false, false},
      {kova::Json{{"codeBlockLineNumbersVisible", false}}, "Code block line numbers", false, false},
      {kova::Json{{"typographyEnabled", true}}, "Fine typography", true, false},
  };
  for (const auto& c : cases) {
    // Kept in a variable because item points into it.
    const auto menus = build(c.settings);
    const AppMenuItem* item = find_item(find_menu(menus, "View")->items, c.item);
    ASSERT_TRUE(item) << c.item;
    EXPECT_EQ(item->checked, c.checked) << c.settings.dump() << " " << c.item;
    EXPECT_EQ(item->disabled, c.disabled) << c.settings.dump() << " " << c.item;
  }
}

TEST_F(ApplicationMenus, FindNamesCarryEveryBinding) {
  framework::Keymap keymap;
  // build() is not handed this keymap, so the bindings it shows have to come from what
  // load_preferences keeps in shared state. The empty list leaves replace with no binding.
  shortcuts::load_preferences(keymap, kova::Json{{"__windows", {{"find", {"Ctrl+F", "Ctrl+Alt+F"}}, {"replace", kova::Json::array()}}}});
  const auto menus = build(kova::Json::object());
  const auto& edit = menus[2].items;
  // The name is the label, two spaces, then the bindings joined by a slash, in the order they were
  // given.
  EXPECT_EQ(edit[9].name, "Find  Ctrl+F / Ctrl+Alt+F");
  EXPECT_EQ(edit[9].action.name, "workspace::Find");
  // Unbound: the label and the two spaces.
  EXPECT_EQ(edit[10].name, "Find and replace  ");
  // Find next carries no shortcut text, not even the two spaces.
  EXPECT_EQ(edit[11].name, "Find next");
}

TEST_F(ApplicationMenus, RebuiltOnlyAfterTheLanguageOrTheShortcutsChange) {
  auto& a = framework::App::get();
  // s refers to the global Settings, so the changes below are the ones the next rebuild reads.
  Settings& s = a.set_global<Settings>(Settings::from_document(std::nullopt));
  // The hook has to be in place before the first set_value that should rebuild the menus.
  settings::hooks().rebuild_menus = [] { view_menu::application_menus(); };
  i18n::set_interface_language("en-US");
  view_menu::application_menus();
  // Serves as a sign of a rebuild: the check mark stays as it was last built until the menus are
  // made again. Both labels are tried because the language changes midway, and a missing row reads
  // as unchecked.
  auto sidebar_checked = [] {
    const auto& menus = framework::application_menus();
    const AppMenuItem* item = find_item(menus.back().items, "Show sidebar");
    if (!item) item = find_item(menus.back().items, "显示侧栏");
    return item && item->checked;
  };
  EXPECT_TRUE(sidebar_checked());
  s.set_value("sidebarHidden", kova::Json(true), false);
  EXPECT_TRUE(sidebar_checked()) << "the menus keep the state of their last build";
  // The language change rebuilds the menus, and the new build also picks up the sidebarHidden
  // value set before it.
  s.set_value("interfaceLanguage", kova::Json("zh-CN"), false);
  EXPECT_EQ(framework::application_menus()[1].name, "文件");
  EXPECT_FALSE(sidebar_checked());
  // The same value again rebuilds nothing.
  s.set_value("sidebarHidden", kova::Json(false), false);
  s.set_value("interfaceLanguage", kova::Json("zh-CN"), false);
  EXPECT_FALSE(sidebar_checked());
  // New shortcut preferences do rebuild, even with no bindings in them, and the waiting
  // sidebarHidden value finally shows.
  s.set_value("shortcutPreferences", kova::Json{{"__windows", kova::Json::object()}}, false);
  EXPECT_TRUE(sidebar_checked());
}

}  // namespace
