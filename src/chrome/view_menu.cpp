/*
 * Describes the View menu and its submenus as rows derived from a view state, and builds the
 * application's whole menu bar from the settings. display_menu_items decides which rows exist, and
 * which are enabled or checked; display_menu and dispatch_menu_action turn them into framework
 * items, calling each other for submenus. For the menu bar, application_view_state first makes a
 * state that stands for no open document, so rows that need one come out disabled. Items carry
 * only action names, which are also used to look up their shortcuts.
 */
#include "chrome/view_menu.h"

#include "app/settings.h"
#include "i18n/interface_texts.h"
#include "shortcuts/shortcut_registry.h"

namespace kova::view_menu {

namespace {

using chrome::Checked;
using chrome::ChromeMenuItem;
using chrome::ViewMenuState;

// Copies the text into a string of its own, so a row does not depend on how long the looked-up
// text lives.
std::string text(std::string_view language, std::string_view key) {
  return std::string(i18n::app_text(language, key));
}

// An action row: enabled and, when `check` is given, checkable with that state.
ChromeMenuItem row(std::string_view language, std::string_view key, std::string_view action, bool enabled,
                   std::optional<bool> check = std::nullopt, std::string_view shortcut = {}) {
  ChromeMenuItem item;
  item.label = text(language, key);
  item.shortcut = std::string(shortcut);
  item.action = chrome::menu_action::Action{std::string(action)};
  item.enabled = enabled;
  if (check) item.checked = *check ? Checked::Checked : Checked::Unchecked;
  return item;
}

// Has neither label nor action, so code that reads a row must test the separator flag before it
// looks at the action.
ChromeMenuItem separator() {
  ChromeMenuItem item;
  item.enabled = false;
  item.separator = true;
  return item;
}

// The action is identified by its name alone; the second member stays null.
framework::Action named(const std::string& name) { return framework::Action{name, nullptr}; }

}  // namespace

// Builds the rows afresh from the state on each call, so nothing has to be kept in step when a
// setting changes. A menu outside the four handled here gives an empty list, which display_menu
// turns into a titled menu without rows.
std::vector<ChromeMenuItem> display_menu_items(const ViewMenuState& s, chrome::MenuId menu, std::string_view lang) {
  // 255 means that no document is open. It equals none of the modes 0 to 2, so the three mode rows
  // are then both disabled and unchecked.
  const bool doc = s.editor_mode != 255;
  switch (menu) {
    case chrome::kMenuView:
      return {
          row(lang, "menu.modeSemantic", "workspace::ModeSemantic", doc, s.editor_mode == 0),
          row(lang, "menu.modeSource", "workspace::ModeSource", doc, s.editor_mode == 1),
          row(lang, "menu.modeSplit", "workspace::ModeSplit", doc && s.split_available, s.editor_mode == 2),
          separator(),
          row(lang, "menu.toggleSidebar", "workspace::ToggleSidebar", true, s.sidebar_visible != 0),
          row(lang, "menu.toggleToolbar", "workspace::ToggleToolbar", true, s.toolbar_visible != 0),
          row(lang, "menu.toggleOutline", "workspace::ToggleOutline", doc, s.outline_visible != 0, "Ctrl + Alt + O"),
          row(lang, "outline.resetPosition", "workspace::ResetOutlinePosition", true),
          chrome::submenu_entry(chrome::kMenuViewText, lang),
          chrome::submenu_entry(chrome::kMenuViewCorner, lang),
          separator(),
          chrome::submenu_entry(chrome::kMenuViewAppearance, lang),
      };
    // split_guide has three states: 0 is off, 1 is on and 2 is not available. Comparing with 1 for
    // the mark and with 2 for enabling means that 2 gives a disabled row without a mark.
    // lint_indicator in the corner menu works the same way.
    case chrome::kMenuViewText:
      return {
          row(lang, "menu.splitGuide", "workspace::ToggleSplitGuide", s.split_guide != 2, s.split_guide == 1),
          row(lang, "settings.codeBlockLineNumbersVisible.label", "workspace::ToggleCodeLineNumbers", true,
              s.code_line_numbers_visible != 0),
      };
    case chrome::kMenuViewCorner:
      return {
          row(lang, "menu.zoomControl", "workspace::ToggleZoomControl", true, s.zoom_control_visible != 0),
          row(lang, "menu.writingStats", "workspace::ToggleWritingStats", true, s.writing_stats_visible != 0),
          row(lang, "menu.lintIndicator", "workspace::ToggleLintIndicator", s.lint_indicator != 2, s.lint_indicator == 1),
          row(lang, "menu.editLockButton", "workspace::ToggleEditLockButton", true, s.edit_lock_button_visible != 0),
      };
    case chrome::kMenuViewAppearance:
      return {
          row(lang, "menu.zoomIn", "workspace::ZoomIn", true, std::nullopt, "Ctrl + +"),
          row(lang, "menu.zoomOut", "workspace::ZoomOut", true),
          row(lang, "menu.zoomReset", "workspace::ZoomReset", true),
          separator(),
          row(lang, "chrome.switchTheme", "workspace::ToggleTheme", true),
          row(lang, "menu.followSystemTheme", "workspace::FollowSystemTheme", true, s.follows_system_theme != 0),
          row(lang, "menu.toggleTypography", "workspace::ToggleTypography", true, s.typography_enabled != 0),
      };
    default: return {};
  }
}

// Calls dispatch_menu_action for each row, which calls back here for a submenu. This ends because
// the text, corner and appearance menus hold no submenu entries; a row leading back to a menu
// above it would recurse without end.
framework::AppMenu display_menu(const ViewMenuState& state, chrome::MenuId menu, std::string_view language) {
  framework::AppMenu out{chrome::menu_title(menu, language), {}};
  for (const auto& r : display_menu_items(state, menu, language)) {
    out.items.push_back(dispatch_menu_action(state, r, language));
  }
  return out;
}

framework::AppMenuItem dispatch_menu_action(const ViewMenuState& state, const ChromeMenuItem& r,
                                            std::string_view language) {
  // Comes first because a separator also has an action member, left at its default, and would
  // otherwise become an ordinary item with an empty name.
  if (r.separator) return framework::AppMenuItem::separator();
  if (const auto* sub = std::get_if<chrome::menu_action::Submenu>(&r.action)) {
    // The submenu is built in full here, with the same state and language, and takes its title
    // from display_menu and not from the row's label.
    framework::AppMenu menu = display_menu(state, sub->menu, language);
    return framework::AppMenuItem::submenu(std::move(menu.name), std::move(menu.items));
  }
  std::string name;
  if (const auto* a = std::get_if<chrome::menu_action::Action>(&r.action)) name = a->name;
  // Two details change on the way: a row that is not checkable and one that is unchecked both
  // arrive as false, and the last argument asks for disabled, hence the negation. The row's own
  // shortcut text is not passed on; the menu bar looks shortcuts up by action name.
  return framework::AppMenuItem::make_action(r.label, named(name), r.checked == Checked::Checked, !r.enabled);
}

// A view state for the menu bar, which belongs to no document. Values that depend on a document
// are fixed at off or unavailable, and the rest come from the settings, so View rows such as the
// sidebar and toolbar still show their real state.
ViewMenuState application_view_state(const Settings& s) {
  ViewMenuState v;
  v.edit_locked = 0;
  v.split_available = 0;
  v.outline_visible = 0;
  v.sidebar_visible = s.sidebar_visible;
  v.toolbar_visible = s.toolbar_visible;
  v.code_line_numbers_visible = s.code_line_numbers_visible;
  v.zoom_control_visible = s.zoom_control_visible;
  v.writing_stats_visible = s.writing_stats_visible;
  v.edit_lock_button_visible = s.edit_lock_button_visible;
  v.typography_enabled = s.typography_enabled;
  v.follows_system_theme = s.theme_mode == ThemeMode::System;
  // Unavailable and not merely off: the split guide row is shown disabled, where 0 would leave it
  // enabled.
  v.split_guide = 2;
  // With linting off the row is disabled, whatever the visibility setting says. With linting on, a
  // hidden indicator gives 0, an enabled row without a mark, so it can be switched back on.
  v.lint_indicator = s.lint_enabled ? (s.lint_indicator_visible ? 1 : 0) : 2;
  v.editor_mode = 255;
  return v;
}

// Menus are appended in the order in which they appear. The settings affect only the lock row and
// the View menu; the other rows are the same for every state and differ only by language.
std::vector<framework::AppMenu> build_application_menus(const Settings& settings, std::string_view lang) {
  using Item = framework::AppMenuItem;
  const ViewMenuState view = application_view_state(settings);
  // The action names are plain strings that nothing checks here. The shortcut lookup in
  // application_menus receives the same names, so a misspelt one would still build a menu item.
  auto act = [&](std::string_view key, const char* action) { return Item::make_action(text(lang, key), named(action)); };
  // The find rows carry their keys in the name: the label, two spaces, every binding.
  auto find = [&](std::string_view key, const char* action, std::string_view command) {
    return Item::make_action(text(lang, key) + "  " + shortcuts::shortcut_label(command), named(action));
  };
  chrome::ChromeState no_document;
  // The lock row is made from a whole chrome state, so the view is placed in an otherwise default
  // one. The same view later goes to dispatch_menu_action, which keeps the row and its conversion
  // in agreement.
  no_document.view = view;
  // The lock row as the Edit menu has it, for a window without a document.
  chrome::ChromeMenuItem lock = edit_lock_item(no_document, lang);
  std::vector<framework::AppMenu> menus;
  // This title is a literal and stays the same in every language, while the other menus take
  // theirs from the interface texts.
  menus.push_back({"Kova", {act("menu.openSettings", "workspace::OpenSettings"), Item::separator(),
                            act("menu.quit", "workspace::Quit")}});
  menus.push_back({text(lang, "menu.file"),
                   {act("menu.newFile", "workspace::NewFile"), act("menu.openFile", "workspace::OpenFile"),
                    act("menu.openFolder", "workspace::OpenFolder"),
                    act("menu.recoverDocuments", "workspace::RecoverDocuments"), Item::separator(),
                    act("menu.save", "workspace::Save"), act("menu.saveAs", "workspace::SaveAs"),
                    act("menu.exportHtml", "workspace::ExportHtml"), act("menu.exportPdf", "workspace::ExportPdf"),
                    act("menu.exportWord", "workspace::ExportWord"), act("menu.print", "workspace::PrintDocument"),
                    Item::separator(), act("menu.closeTab", "workspace::CloseTab")}});
  menus.push_back({text(lang, "menu.edit"),
                   {act("menu.undo", "editor::Undo"), act("menu.redo", "editor::Redo"), Item::separator(),
                    act("menu.cut", "editor::Cut"), act("menu.copy", "editor::Copy"),
                    act("menu.paste", "editor::Paste"), act("shortcuts.pastePlain", "kova_mark::PastePlain"),
                    act("menu.selectAll", "editor::SelectAll"), Item::separator(),
                    find("menu.find", "workspace::Find", "find"),
                    find("menu.findReplace", "workspace::FindReplace", "replace"),
                    act("menu.findNext", "workspace::FindNext"), act("menu.findPrev", "workspace::FindPrev"),
                    Item::separator(), dispatch_menu_action(view, lock, lang)}});
  menus.push_back({text(lang, "menu.format"),
                   {act("menu.bold", "workspace::Bold"),
                    act("menu.italic", "workspace::Italic"),
                    act("menu.strike", "workspace::Strike"),
                    act("menu.inlineCode", "workspace::InlineCode"),
                    act("menu.link", "workspace::Link"),
                    Item::separator(),
                    act("menu.heading1", "workspace::Heading1"),
                    act("menu.heading2", "workspace::Heading2"),
                    act("menu.heading3", "workspace::Heading3"),
                    act("menu.paragraph", "workspace::Paragraph"),
                    Item::separator(),
                    act("menu.quote", "workspace::Quote"),
                    act("menu.bulletList", "workspace::BulletList"),
                    act("menu.orderedList", "workspace::OrderedList"),
                    act("menu.taskList", "workspace::TaskList"),
                    Item::separator(),
                    act("menu.codeBlock", "workspace::CodeBlock"),
                    act("menu.table", "workspace::Table"),
                    act("chrome.imageMenu", "workspace::InsertImage"),
                    act("chrome.footnote", "workspace::InsertFootnote"),
                    act("chrome.toc", "workspace::InsertToc"),
                    act("menu.mathBlock", "workspace::MathBlock"),
                    act("menu.blockComment", "workspace::BlockComment"),
                    act("menu.editFrontMatter", "workspace::EditFrontMatter"),
                    act("menu.rule", "workspace::Rule")}});
  // Goes through the same rows as display_menu_items gives for any other view state, so a row
  // added there appears in the menu bar as well.
  menus.push_back(display_menu(view, chrome::kMenuView, lang));
  return menus;
}

// Installs menus built from the settings and language as they are at this moment. The items hold
// copied labels and marks, so a later change of either shows only after another call.
void application_menus() {
  // Owned for the length of the call, since the builder takes the language as a view and reads it
  // for every label.
  const std::string language(i18n::interface_language());
  framework::set_application_menus(build_application_menus(settings_or_defaults(), language),
                                   [](const std::string& action) {
                                     // An action without a binding gives an empty string, so the
                                     // callback has a string to return in either case.
                                     return shortcuts::shortcut_for_action(action).value_or(std::string());
                                   });
}

}  // namespace kova::view_menu
