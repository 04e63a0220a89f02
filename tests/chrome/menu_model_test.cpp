// The rows of the title-bar menus for the states the bar meets: the home screen, a locked
// document, source mode, running exports, recent documents, and the live shortcut labels.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chrome/menu_model.h"
#include "drivers.h"
#include "framework/keymap.h"
#include "shortcuts/shortcut_registry.h"

using namespace kova;
using namespace kova::chrome;

namespace {

// Checks the rows that menu_items builds for a menu, given a ChromeState filled in by hand. The
// state starts from all_available, which lists ids 0 to 22 and has no document, or from
// with_document, which adds one; a test then drops ids, sets the lock or adds recent paths to see
// which rows change. Rows are found by label through row, or by index where their order matters.
// The label tests at the end also cover how repeated file names are told apart and how shortcut
// texts follow the loaded bindings.
ChromeState all_available() {
  ChromeState s;
  for (std::uint8_t id = 0; id <= 22; ++id) s.available.push_back(id);
  return s;
}

// The mode goes into both active_document and view.editor_mode so that the two agree. Mode 0 still
// counts as an open document: Save is enabled with it, and disabled when active_document is left
// unset.
ChromeState with_document(std::uint8_t mode = 0) {
  ChromeState s = all_available();
  s.active_document = mode;
  s.view.editor_mode = mode;
  return s;
}

// Returns a copy, so it can be called straight on the temporary list from menu_items. The first
// row with the label wins. A miss records a failure but does not stop the test, and the default
// item it hands back may then fail the caller's own check too.
ChromeMenuItem row(const std::vector<ChromeMenuItem>& items, std::string_view label) {
  for (const auto& item : items) {
    if (item.label == label) return item;
  }
  ADD_FAILURE() << "no row " << label;
  return {};
}

TEST(MenuModel, TitlesAndRowCounts) {
  test::TestApp app;
  struct Case {
    MenuId menu;
    std::string zh, en;
    std::size_t rows;
  };
  // The counts take in separators and disabled rows: Window's 4 are three actions and one
  // separator. Open recent has 1 row because the state holds no recent paths, which leaves only
  // the placeholder.
  const Case cases[] = {{0, "文件", "File", 18},       {1, "编辑", "Edit", 4},      {2, "段落", "Paragraph", 26},
                        {3, "格式", "Format", 14},     {8, "打开最近", "Open recent", 1}, {9, "导出", "Export", 3},
                        {10, "标题", "Heading", 6},    {11, "图表", "Diagram", 10}, {12, "窗口", "Window", 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(menu_title(c.menu, "zh-CN"), c.zh);
    EXPECT_EQ(menu_title(c.menu, "en-US"), c.en);
    EXPECT_EQ(menu_items(all_available(), c.menu, false, "en-US").size(), c.rows) << int(c.menu);
  }
  // The View menus come from the View menu's own tables.
  const std::pair<MenuId, std::size_t> views[] = {{4, 12}, {5, 2}, {6, 4}, {7, 7}};
  for (const auto& [m, rows] : views) EXPECT_EQ(menu_items(all_available(), m, false, "en-US").size(), rows) << int(m);
}

TEST(MenuModel, TheHomeScreenKeepsOnlyWhatNeedsNoDocument) {
  test::TestApp app;
  // Every id is available here, so a row that comes out disabled is off for want of a document and
  // not for a missing id.
  const ChromeState home = all_available();
  const auto file = menu_items(home, kMenuFile, false, "en-US");
  struct Case {
    std::string_view label;
    bool enabled;
  };
  for (const Case& c : {Case{"New Markdown", true}, Case{"New window", true}, Case{"Open file...", true},
                        Case{"Open folder...", true}, Case{"Recover unsaved documents…", true}, Case{"Save", false},
                        Case{"Save as...", false}, Case{"Print…", false}, Case{"Close current file", false},
                        Case{"Close window", true}, Case{"Quit", true}}) {
    EXPECT_EQ(row(file, c.label).enabled, c.enabled) << c.label;
  }
  // Separators pass this check too, since they are built with enabled set to false.
  for (const auto& item : menu_items(home, kMenuEdit, false, "en-US")) EXPECT_FALSE(item.enabled) << item.label;
  for (MenuId m : {kMenuParagraph, kMenuFormat, kMenuHeading, kMenuDiagram, kMenuExport}) {
    for (const auto& item : menu_items(home, m, false, "en-US")) {
      // A row that opens another menu stays enabled without a document; every other row of these
      // menus, separators included, must be off.
      const bool entry = std::holds_alternative<menu_action::Submenu>(item.action);
      EXPECT_EQ(item.enabled, entry) << int(m) << " " << item.label;
    }
  }
}

TEST(MenuModel, ALockedDocumentTakesOutTheEditingMenus) {
  test::TestApp app;
  ChromeState s = with_document();
  // The lock is held in two fields, one on the state and one on its view, and both are set to
  // describe a locked document.
  s.edit_locked = true;
  s.view.edit_locked = 1;
  // Gives Undo something to undo, so the check below shows that the lock by itself does not
  // disable the row.
  s.can_undo = true;
  for (MenuId m : {kMenuParagraph, kMenuFormat, kMenuHeading, kMenuDiagram}) {
    // Stricter than the home screen: under the lock a row that opens a submenu would have to be
    // off as well.
    for (const auto& item : menu_items(s, m, false, "en-US")) EXPECT_FALSE(item.enabled) << int(m) << " " << item.label;
  }
  const auto edit = menu_items(s, kMenuEdit, false, "en-US");
  EXPECT_EQ(row(edit, "Lock editing").checked, Checked::Checked);
  EXPECT_TRUE(row(edit, "Lock editing").enabled);
  EXPECT_TRUE(row(edit, "Undo").enabled);  // the lock pass leaves Edit alone
  EXPECT_TRUE(row(menu_items(s, kMenuFile, false, "en-US"), "Save").enabled);
  EXPECT_TRUE(row(menu_items(s, kMenuExport, false, "en-US"), "Export HTML").enabled);
  // Unlocked, the row is checkable and unchecked; it is the only checkable row.
  s.edit_locked = false;
  // Only the state's own flag was cleared and view.edit_locked is still 1, so the check mark
  // follows s.edit_locked.
  EXPECT_EQ(row(menu_items(s, kMenuEdit, false, "en-US"), "Lock editing").checked, Checked::Unchecked);
  // Edit (1) is left out because it holds the checkable row, and 4 to 7 because they are the View
  // menus.
  for (MenuId m : {0, 2, 3, 8, 9, 10, 11, 12}) {
    for (const auto& item : menu_items(s, m, false, "en-US")) EXPECT_EQ(item.checked, Checked::NotCheckable);
  }
}

TEST(MenuModel, SourceModeTakesOutOnlyTheInlineFormula) {
  test::TestApp app;
  // Mode 1 is source mode.
  const ChromeState source = with_document(1);
  EXPECT_FALSE(row(menu_items(source, kMenuParagraph, false, "en-US"), "Inline formula").enabled);
  const auto inline_math = row(menu_items(source, kMenuFormat, false, "en-US"), "Inline math");
  // The similar row in Format stays on in source mode, so the two formula rows must not share one
  // enabled rule.
  EXPECT_TRUE(inline_math.enabled);
  EXPECT_EQ(action_text(inline_math.action), "command:12");
  // The same ids with mode 0 enable the row again, which pins the difference on the mode alone.
  EXPECT_TRUE(row(menu_items(with_document(0), kMenuParagraph, false, "en-US"), "Inline formula").enabled);
}

TEST(MenuModel, RunningExportsTakeOutPrintAndExport) {
  test::TestApp app;
  ChromeState s = with_document();
  // Takes ids 2, 3, 4 and 5 out while the document stays open, so the missing ids are the only
  // reason for Print and the Export rows to go off.
  std::erase_if(s.available, [](std::uint8_t id) { return id >= 2 && id <= 5; });
  EXPECT_FALSE(row(menu_items(s, kMenuFile, false, "en-US"), "Print…").enabled);
  for (const auto& item : menu_items(s, kMenuExport, false, "en-US")) EXPECT_FALSE(item.enabled) << item.label;
}

TEST(MenuModel, RecentDocuments) {
  test::TestApp app;
  ChromeState s = all_available();
  auto none = menu_items(s, kMenuOpenRecent, false, "en-US");
  // An assertion that stops the test, because the lines after it index into the list.
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].label, "No recent records");
  EXPECT_FALSE(none[0].enabled);
  EXPECT_FALSE(none[0].separator);
  // The fourth field marks a folder and the fifth a path that is gone. Three entries give five
  // rows: the entries in order, a separator, then Clear recent.
  s.recent = {{"/a/one.md", 3, "one.md", false, false},
              {"/a/dir", 1, "dir", true, false},
              {"/a/gone.md", 0, "gone.md", false, true}};
  const auto rows = menu_items(s, kMenuOpenRecent, false, "en-US");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].icon, "icons/file-text.svg");
  EXPECT_EQ(rows[1].icon, "icons/folder.svg");
  // The path and its number travel with the row unchanged, here "/a/one.md" with 3.
  EXPECT_EQ(rows[0].recent, std::pair(std::string("/a/one.md"), std::uint8_t(3)));
  EXPECT_EQ(action_text(rows[0].action), "command:1");
  EXPECT_FALSE(rows[2].enabled);
  // A path that is gone puts this word in the shortcut's place, besides being disabled.
  EXPECT_EQ(rows[2].shortcut, "Unavailable");
  EXPECT_TRUE(rows[3].separator);
  EXPECT_EQ(rows[4].label, "Clear recent");
  EXPECT_EQ(action_text(rows[4].action), "command:3");
  // Without id 1 nothing of it opens.
  std::erase(s.available, 1);
  for (const auto& item : menu_items(s, kMenuOpenRecent, false, "en-US")) EXPECT_FALSE(item.enabled);
  // No other menu has icons.
  for (MenuId m : {0, 1, 2, 3, 9, 10, 11, 12}) {
    for (const auto& item : menu_items(with_document(), m, false, "en-US")) EXPECT_FALSE(item.icon) << item.label;
  }
}

// Names that repeat carry their folder's name, or their whole folder where that repeats too;
// a name alone in the list stays bare.
TEST(MenuModel, RecentLabelsTellRepeatedNamesApartByTheirFolder) {
  // The choice is made for each path, not for the whole group of equal names. In the third case
  // two folders are both called docs, so those labels show the whole folder, while the third
  // notes.md sits in z, which is unique, and keeps the short form.
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::vector<std::string> labels;
  } cases[] = {
      {"distinct names", {"/w/a/one.md", "/w/b/two.md"}, {"one.md", "two.md"}},
      {"one name in two folders",
       {"/w/a/notes.md", "/w/b/notes.md", "/w/c/plan.md"},
       {"notes.md \u2014 a", "notes.md \u2014 b", "plan.md"}},
      {"folders of one name",
       {"/w/x/docs/notes.md", "/w/y/docs/notes.md", "/w/z/notes.md"},
       {"notes.md \u2014 /w/x/docs", "notes.md \u2014 /w/y/docs", "notes.md \u2014 z"}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(recent_labels(c.paths), c.labels) << c.name;
}

TEST(MenuModel, TheWindowMenuFollowsTheMaximizedState) {
  test::TestApp app;
  const auto restored = menu_items(all_available(), kMenuWindow, false, "en-US");
  const auto maximized = menu_items(all_available(), kMenuWindow, true, "en-US");
  // The third argument of menu_items is the maximized state; it changes the label at index 1.
  EXPECT_EQ(restored[1].label, "Maximize");
  EXPECT_EQ(maximized[1].label, "Restore");
  EXPECT_EQ(action_text(maximized[0].action), "minimize");
  EXPECT_EQ(action_text(maximized[1].action), "toggle-maximize");
  EXPECT_TRUE(maximized[2].separator);
  EXPECT_EQ(maximized[3].shortcut, "Alt + F4");
  // No document is open in this state, yet each row but the separator is enabled.
  for (const auto& item : maximized) EXPECT_EQ(item.enabled, !item.separator);
}

TEST(MenuModel, LiveShortcutLabelsFollowTheBindings) {
  test::TestApp app;
  const ChromeState s = with_document();
  struct Case {
    MenuId menu;
    std::string_view label, shortcut;
  };
  // Several bindings of one action are joined with " / ". The shortcut text need not be a key:
  // Flowchart shows the word "flowchart", and an empty string means nothing is shown.
  const Case defaults[] = {
      {kMenuEdit, "Redo", "Ctrl+Y / Ctrl+Shift+Z"}, {kMenuFile, "Quit", "Ctrl+Q"},
      {kMenuFile, "Close window", "Alt + F4"},     {kMenuFile, "Save", "Ctrl+S"},
      {kMenuFile, "Recover unsaved documents…", ""}, {kMenuExport, "Export PDF", "Ctrl+Shift+P"},
      {kMenuParagraph, "Callout", ""},             {kMenuParagraph, "Promote heading", "Ctrl+="},
      {kMenuHeading, "Heading 4", "Ctrl+4"},       {kMenuHeading, "Heading 1", "Ctrl+1 / Ctrl+Alt+1"},
      {kMenuFormat, "Inline code", "Ctrl+` / Ctrl+Shift+C"}, {kMenuFormat, "Clear formatting", "Ctrl+\\"},
      {kMenuDiagram, "Flowchart", "flowchart"},    {kMenuDiagram, "Default diagram", ""},
      {kMenuFile, "New window", "Ctrl+Shift+N"},
  };
  for (const auto& c : defaults) EXPECT_EQ(row(menu_items(s, c.menu, false, "en-US"), c.label).shortcut, c.shortcut) << c.label;
  // Every binding of Save removed: Save shows nothing; Close window keeps its fixed text.
  framework::Keymap keymap;
  // An empty array removes the default bindings of save-file. menu_items is never given this
  // keymap, so loading must also update the shared labels it reads; the defaults are therefore
  // checked first.
  shortcuts::load_preferences(keymap, nlohmann::ordered_json{{"__windows", {{"save-file", nlohmann::ordered_json::array()}}}});
  EXPECT_EQ(row(menu_items(s, kMenuFile, false, "en-US"), "Save").shortcut, "");
  EXPECT_EQ(row(menu_items(s, kMenuFile, false, "en-US"), "Close window").shortcut, "Alt + F4");
  // Two kinds of nothing: nullopt for an action without a shortcut entry, and an empty string for
  // Save, whose bindings were all removed.
  EXPECT_EQ(shortcuts::shortcut_for_action("workspace::RecoverDocuments"), std::nullopt);
  EXPECT_EQ(shortcuts::shortcut_for_action("workspace::Save"), "");
}

}  // namespace
