/*
 * Turns the title bar's state into menu rows. Most menus start as a fixed table of Row entries
 * that build() translates and enables for the state; the recent files and window menus are
 * assembled in code, and the view menus come from view_menu. menu_items() picks the source, then
 * applies the changes that cut across rows: the source mode exception, the document lock and last
 * the live shortcut labels. Commands are tied to availability by numeric ids, and menus to their
 * titles by position, so the order of several lists here matters. The rest makes titles, text
 * forms of actions and labels for recent paths.
 */
#include "chrome/menu_model.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "chrome/view_menu.h"
#include "i18n/interface_texts.h"
#include "shortcuts/shortcut_registry.h"

namespace kova::chrome {

namespace {

namespace c = command;
using K = EditorCommandKind;
using menu_action::Action;
using menu_action::Command;

// Which rows a condition enables.
enum class When : std::uint8_t { Always, Doc, DocUndo, DocRedo };

// One row of a menu's table: the label key, the fixed shortcut label, the action, the
// condition and the available command id it needs (255: none).
struct Row {
  std::string_view key;  // empty: a separator
  std::string_view fixed;
  ChromeMenuAction action;
  When when = When::Always;
  std::uint8_t needs = 255;
};

// The empty key is what marks it. The default action is an Action with an empty name, but build()
// puts separator_item() in its place, so that name never reaches a menu.
Row separator() { return Row{}; }
// The key and the fixed label are kept as views, so they must outlive the table; string literals
// do. The action name is copied.
Row act(std::string_view key, std::string_view fixed, std::string_view action, When when, std::uint8_t needs = 255) {
  return Row{key, fixed, Action{std::string(action)}, when, needs};
}
Row cmd(std::string_view key, std::string_view fixed, WorkspaceCommand command, When when, std::uint8_t needs = 255) {
  return Row{key, fixed, Command{std::move(command)}, when, needs};
}
// Has an empty key just like a separator, so build() must test for a submenu first. Its condition
// is not consulted: submenu_entry() enables the row with or without a document.
Row sub(MenuId menu) { return Row{"", "", menu_action::Submenu{menu}, When::Always}; }
// What the argument means depends on the kind: the level for HeadingLevel, the direction for
// ShiftHeading, the diagram type for Diagram.
WorkspaceCommand insert(K kind, std::uint8_t argument = 0) { return c::Editor{kind, argument}; }

const std::vector<Row>& file_rows() {
  // Built on the first call and deliberately never destroyed, so no table can disappear during
  // shutdown while something still reads it. The other tables follow the same pattern. A needs
  // value of 0, as in the second row, is a real id; only 255 means none.
  static const auto& rows = *new std::vector<Row>{
      act("shortcuts.newFile", "Ctrl + N", "workspace::NewFile", When::Always),
      cmd("settings.openDefaultBehavior.choice.new-window", "Ctrl + Shift + N", c::OpenNewWindow{}, When::Always, 0),
      separator(),
      act("chrome.openFile", "Ctrl + O", "workspace::OpenFile", When::Always),
      act("chrome.openFolder", "Ctrl + Shift + O", "workspace::OpenFolder", When::Always),
      sub(kMenuOpenRecent),
      act("chrome.recover", "", "workspace::RecoverDocuments", When::Always),
      separator(),
      act("shortcuts.save", "Ctrl + S", "workspace::Save", When::Doc),
      act("menu.saveAs", "Ctrl + Shift + S", "workspace::SaveAs", When::Doc),
      separator(),
      sub(kMenuExport),
      act("menu.print", "", "workspace::PrintDocument", When::Doc, 5),
      separator(),
      act("chrome.closeFile", "Ctrl + W", "workspace::CloseTab", When::Doc),
      cmd("settings.closeWindowBehavior.choice.close-window", "Alt + F4", c::CloseWindow{}, When::Always),
      separator(),
      cmd("chrome.quit", "", c::Quit{}, When::Always),
  };
  return rows;
}

// The trailing separator must stay last, because menu_items() appends the lock row straight after
// it.
const std::vector<Row>& edit_rows() {
  static const auto& rows = *new std::vector<Row>{
      act("menu.undo", "Ctrl + Z", "editor::Undo", When::DocUndo),
      act("menu.redo", "Ctrl + Y", "editor::Redo", When::DocRedo),
      separator(),
      // The lock row comes from view_menu::edit_lock_item.
  };
  return rows;
}

// Positions count here: menu_items() switches off the inline formula by its index, 8, counting
// separators and the heading submenu from 0. A row added or removed above it means changing that
// index too.
const std::vector<Row>& paragraph_rows() {
  static const auto& rows = *new std::vector<Row>{
      sub(kMenuHeading),
      act("chrome.paragraph", "Ctrl + 0", "workspace::Paragraph", When::Doc),
      cmd("chrome.liftHeading", "Ctrl + =", insert(K::ShiftHeading, 1), When::Doc, 9),
      cmd("chrome.sinkHeading", "Ctrl + -", insert(K::ShiftHeading, 0), When::Doc, 9),
      separator(),
      cmd("menu.table", "Ctrl + Shift + T", c::ShowTablePopover{}, When::Doc, 6),
      act("menu.codeBlock", "Ctrl + Shift + K", "workspace::CodeBlock", When::Doc),
      act("chrome.mathBlock", "Ctrl + Shift + M", "workspace::MathBlock", When::Doc),
      cmd("chrome.mathInline", "", insert(K::InlineMath), When::Doc, 10),  // not in source mode
      separator(),
      act("menu.quote", "Ctrl + Shift + Q", "workspace::Quote", When::Doc),
      cmd("chrome.quickInsertCallout", "Ctrl + Shift + A", insert(K::Callout), When::Doc, 11),
      cmd("chrome.details", "", insert(K::Details), When::Doc, 12),
      cmd("menu.blockComment", "", insert(K::BlockComment), When::Doc, 13),
      act("menu.orderedList", "Ctrl + Shift + [", "workspace::OrderedList", When::Doc),
      act("menu.bulletList", "Ctrl + Shift + ]", "workspace::BulletList", When::Doc),
      act("menu.taskList", "Ctrl + Shift + X", "workspace::TaskList", When::Doc),
      separator(),
      act("chrome.paragraphBefore", "Ctrl + Shift + Enter", "kova_mark::ParagraphBefore", When::Doc),
      act("chrome.paragraphAfter", "Ctrl + Enter", "kova_mark::ParagraphAfter", When::Doc),
      separator(),
      sub(kMenuDiagram),
      cmd("chrome.footnote", "", insert(K::Footnote), When::Doc, 16),
      act("chrome.horizontalRule", "Ctrl + Shift + H", "workspace::Rule", When::Doc),
      cmd("chrome.toc", "", insert(K::TableOfContents), When::Doc, 17),
      cmd("menu.editFrontMatter", "", c::EditFrontMatter{}, When::Doc, 18),
  };
  return rows;
}

const std::vector<Row>& format_rows() {
  static const auto& rows = *new std::vector<Row>{
      act("menu.bold", "Ctrl + B", "workspace::Bold", When::Doc),
      act("menu.italic", "Ctrl + I", "workspace::Italic", When::Doc),
      act("chrome.underline", "Ctrl + U", "workspace::Underline", When::Doc),
      act("chrome.inlineCode", "Ctrl + `", "workspace::InlineCode", When::Doc),
      cmd("chrome.inlineMath", "", c::Unavailable{2}, When::Doc, 22),
      separator(),
      act("menu.strike", "Alt + Shift + 5", "workspace::Strike", When::Doc),
      act("chrome.highlight", "", "workspace::Highlight", When::Doc),
      cmd("chrome.inlineComment", "", insert(K::InlineComment), When::Doc, 14),
      separator(),
      cmd("menu.link", "Ctrl + K", c::ShowLinkPopover{}, When::Doc, 7),
      act("chrome.imageMenu", "", "workspace::InsertImage", When::Doc),
      separator(),
      cmd("shortcuts.clear", "Ctrl + \\", insert(K::ClearFormatting), When::Doc, 19),
  };
  return rows;
}

// The numbers in c::Export also index the name list in command_shortcut_action(), so both must
// keep the order HTML, PDF, Word.
const std::vector<Row>& export_rows() {
  static const auto& rows = *new std::vector<Row>{
      cmd("shortcuts.exportHtml", "", c::Export{0}, When::Doc, 2),
      cmd("shortcuts.exportPdf", "", c::Export{1}, When::Doc, 3),
      cmd("chrome.exportWord", "", c::Export{2}, When::Doc, 4),
  };
  return rows;
}

// Levels 1 to 3 are named actions and need only a document. Levels 4 to 6 are editor commands that
// carry the level as their argument and share the available id 8.
const std::vector<Row>& heading_rows() {
  static const auto& rows = *new std::vector<Row>{
      act("menu.heading1", "Ctrl + 1", "workspace::Heading1", When::Doc),
      act("menu.heading2", "Ctrl + 2", "workspace::Heading2", When::Doc),
      act("menu.heading3", "Ctrl + 3", "workspace::Heading3", When::Doc),
      cmd("chrome.heading4", "Ctrl + 4", insert(K::HeadingLevel, 4), When::Doc, 8),
      cmd("chrome.heading5", "Ctrl + 5", insert(K::HeadingLevel, 5), When::Doc, 8),
      cmd("chrome.heading6", "Ctrl + 6", insert(K::HeadingLevel, 6), When::Doc, 8),
  };
  return rows;
}

// The typed diagram rows: label key, Mermaid keyword, kind.
struct DiagramRow {
  std::string_view key;
  // Shown in the shortcut column. It stays there because command_shortcut_action() has no action
  // for diagram commands, so no live label replaces it.
  std::string_view keyword;
  std::uint8_t kind;
};
// Kinds start at 2 because diagram_rows() uses 0 for the default diagram and 1 for the blank one.
constexpr std::array<DiagramRow, 7> kDiagramTypes = {{
    {"settings.defaultDiagramType.choice.flowchart", "flowchart", 2},
    {"settings.defaultDiagramType.choice.sequenceDiagram", "sequenceDiagram", 3},
    {"settings.defaultDiagramType.choice.classDiagram", "classDiagram", 4},
    {"settings.defaultDiagramType.choice.stateDiagram", "stateDiagram", 5},
    {"settings.defaultDiagramType.choice.pie", "pie", 6},
    {"settings.defaultDiagramType.choice.gantt", "gantt", 7},
    {"chrome.erDiagram", "erDiagram", 8},
}};

const std::vector<Row>& diagram_rows() {
  // Three rows written out plus one for each of the seven types give ten, all but the separator
  // needing id 15.
  static const auto& rows = *new std::vector<Row>([] {
    std::vector<Row> out = {
        cmd("chrome.defaultDiagram", "", insert(K::Diagram, 0), When::Doc, 15),
        cmd("chrome.blankDiagram", "mermaid", insert(K::Diagram, 1), When::Doc, 15),
        separator(),
    };
    for (const auto& d : kDiagramTypes) out.push_back(cmd(d.key, d.keyword, insert(K::Diagram, d.kind), When::Doc, 15));
    return out;
  }());
  return rows;
}

// The action whose shortcut a command row shows, when it has one.
std::optional<std::string_view> command_shortcut_action(const WorkspaceCommand& command) {
  if (std::holds_alternative<c::OpenNewWindow>(command)) return "workspace::NewWindow";
  if (const auto* e = std::get_if<c::Export>(&command)) {
    constexpr std::string_view names[] = {"workspace::ExportHtml", "workspace::ExportPdf", "workspace::ExportWord"};
    // The check keeps an unknown export kind from reading past the end of the names.
    if (e->kind < 3) return names[e->kind];
    return std::nullopt;
  }
  if (std::holds_alternative<c::ShowTablePopover>(command)) return "workspace::Table";
  if (std::holds_alternative<c::ShowLinkPopover>(command)) return "workspace::Link";
  if (std::holds_alternative<c::EditFrontMatter>(command)) return "workspace::EditFrontMatter";
  if (std::holds_alternative<c::Quit>(command)) return "workspace::Quit";
  if (const auto* e = std::get_if<c::Editor>(&command)) {
    switch (e->kind) {
      case K::HeadingLevel:
        if (e->argument == 4) return "workspace::Heading4";
        if (e->argument == 5) return "workspace::Heading5";
        if (e->argument == 6) return "workspace::Heading6";
        return std::nullopt;
      // Argument 1 promotes; every other value counts as demote. This matches
      // insert(K::ShiftHeading, 1) and insert(K::ShiftHeading, 0) in paragraph_rows().
      case K::ShiftHeading: return e->argument == 1 ? "workspace::PromoteHeading" : "workspace::DemoteHeading";
      case K::Callout: return "workspace::InsertCallout";
      case K::Details: return "workspace::InsertDetails";
      case K::BlockComment: return "workspace::BlockComment";
      case K::Footnote: return "workspace::InsertFootnote";
      case K::TableOfContents: return "workspace::InsertToc";
      case K::ClearFormatting: return "workspace::ClearFormatting";
      // Kinds such as InlineMath, InlineComment and Diagram end here and keep the text from their
      // table.
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string text(std::string_view language, std::string_view key) {
  return std::string(i18n::app_text(language, key));
}

// Disabled as well as marked, so code that looks at `enabled` alone also passes over it.
ChromeMenuItem separator_item() {
  ChromeMenuItem item;
  item.enabled = false;
  item.separator = true;
  return item;
}

// Gives exactly one item per row, in table order, so an index into the table is also an index into
// the result. Any value of active_document, 0 included, counts as an open document.
std::vector<ChromeMenuItem> build(const std::vector<Row>& rows, const ChromeState& state, std::string_view language) {
  const bool doc = state.active_document.has_value();
  std::vector<ChromeMenuItem> out;
  // The spare place is for the lock row that menu_items() adds to the Edit menu.
  out.reserve(rows.size() + 1);
  for (const auto& row : rows) {
    if (const auto* s = std::get_if<menu_action::Submenu>(&row.action)) {
      out.push_back(submenu_entry(s->menu, language));
      continue;
    }
    if (row.key.empty()) {
      out.push_back(separator_item());
      continue;
    }
    ChromeMenuItem item;
    item.label = text(language, row.key);
    item.shortcut = std::string(row.fixed);
    item.action = row.action;
    switch (row.when) {
      case When::Always: item.enabled = true; break;
      case When::Doc: item.enabled = doc; break;
      case When::DocUndo: item.enabled = doc && state.can_undo; break;
      case When::DocRedo: item.enabled = doc && state.can_redo; break;
    }
    // Can only switch a row off. Print, for example, needs both an open document and id 5 in the
    // available list; the id alone does not enable it.
    if (row.needs != 255 && !state.has(row.needs)) item.enabled = false;
    out.push_back(std::move(item));
  }
  return out;
}

// Three recent entries give five rows: the entries, a separator and the clear row. An empty list
// gives a single disabled placeholder without an action.
std::vector<ChromeMenuItem> recent_items(const ChromeState& state, std::string_view language) {
  std::vector<ChromeMenuItem> out;
  // One id governs both opening an entry and clearing the list. Without it the entries are still
  // listed, but disabled.
  const bool available = state.has(1);
  for (std::size_t i = 0; i < state.recent.size() && i < kMaxRecent; ++i) {
    const auto& entry = state.recent[i];
    ChromeMenuItem item;
    item.label = entry.label;
    // Borrows the shortcut column for the notice. OpenPath has no shortcut action, so the later
    // label pass leaves it alone.
    if (entry.unavailable) item.shortcut = text(language, "chrome.unavailable");
    item.action = Command{c::OpenPath{entry.path, entry.kind, static_cast<std::uint8_t>(entry.folder ? 1 : 0)}};
    item.enabled = available && !entry.unavailable;
    item.icon = entry.folder ? "icons/folder.svg" : "icons/file-text.svg";
    item.recent = std::pair(entry.path, entry.kind);
    out.push_back(std::move(item));
  }
  if (!out.empty()) {
    out.push_back(separator_item());
    ChromeMenuItem clear;
    clear.label = text(language, "chrome.clearRecentFiles");
    clear.action = Command{c::ClearRecentFiles{}};
    clear.enabled = available;
    out.push_back(std::move(clear));
  } else {
    ChromeMenuItem none;
    none.label = text(language, "chrome.noRecentFiles");
    none.enabled = false;
    out.push_back(std::move(none));
  }
  return out;
}

std::vector<ChromeMenuItem> window_items(bool maximized, std::string_view language) {
  // Items start out enabled, and nothing here depends on a document, so only the separator is
  // disabled. The maximized flag changes the second row's label, not its action.
  std::vector<ChromeMenuItem> out(4);
  out[0].label = text(language, "window.minimize");
  out[0].action = menu_action::Minimize{};
  out[1].label = text(language, maximized ? "window.restore" : "window.maximize");
  out[1].action = menu_action::ToggleMaximize{};
  out[2] = separator_item();
  out[3].label = text(language, "settings.closeWindowBehavior.choice.close-window");
  out[3].shortcut = "Alt + F4";
  out[3].action = Command{c::CloseWindow{}};
  return out;
}

// Indexed by MenuId, so the order must follow the kMenu constants: entry 8, for example, is the
// title for kMenuOpenRecent.
constexpr std::string_view kTitleKeys[kMenuCount] = {
    "menu.file",          "menu.edit",        "chrome.paragraph", "menu.format",   "menu.view",
    "menu.viewText",      "menu.viewCorner",  "menu.viewAppearance", "chrome.openRecent", "chrome.export",
    "chrome.quickInsertHeading", "chrome.diagram", "chrome.window"};

}  // namespace

// Returns a pointer into `s` itself, so writing through it changes the state, and it is valid only
// as long as `s` is. The order must match kViewMenuFields, where 11 is split_guide in both. An
// index of 14 or more gives null, which callers must check for.
std::uint8_t* view_field(ViewMenuState& s, std::size_t index) {
  std::uint8_t* fields[14] = {&s.edit_locked,
                              &s.split_available,
                              &s.outline_visible,
                              &s.sidebar_visible,
                              &s.toolbar_visible,
                              &s.code_line_numbers_visible,
                              &s.zoom_control_visible,
                              &s.writing_stats_visible,
                              &s.edit_lock_button_visible,
                              &s.typography_enabled,
                              &s.follows_system_theme,
                              &s.split_guide,
                              &s.lint_indicator,
                              &s.editor_mode};
  return index < 14 ? fields[index] : nullptr;
}

// A plain search: neither the order of the list nor duplicates in it matter.
bool ChromeState::has(std::uint8_t id) const {
  for (auto a : available) {
    if (a == id) return true;
  }
  return false;
}

std::string menu_title(MenuId menu, std::string_view language) {
  // Keeps kNoMenu (255) and other unknown ids from reading past the title keys; they get an empty
  // title.
  if (menu >= kMenuCount) return {};
  return text(language, kTitleKeys[menu]);
}

ChromeMenuItem submenu_entry(MenuId menu, std::string_view language) {
  ChromeMenuItem item;
  item.label = menu_title(menu, language);
  item.action = menu_action::Submenu{menu};
  item.enabled = true;
  return item;
}

// The passes run in a fixed order: rows first, then the exceptions that only disable, then the
// shortcut labels. An unknown menu id gives an empty list, which the later passes simply walk
// over.
std::vector<ChromeMenuItem> menu_items(const ChromeState& state, MenuId menu, bool maximized,
                                       std::string_view language) {
  std::vector<ChromeMenuItem> items;
  switch (menu) {
    case kMenuFile: items = build(file_rows(), state, language); break;
    case kMenuEdit:
      items = build(edit_rows(), state, language);
      // Added after build() because its check mark depends on the state, which a Row cannot
      // express.
      items.push_back(view_menu::edit_lock_item(state, language));
      break;
    case kMenuParagraph:
      // The index used below relies on build() keeping the table's positions. With no document the
      // comparison with 1 is false, and the row is already disabled by its condition.
      items = build(paragraph_rows(), state, language);
      // Inline formula (row 9) does not exist in source mode.
      if (state.active_document == 1) items[8].enabled = false;
      break;
    case kMenuFormat: items = build(format_rows(), state, language); break;
    case kMenuView:
    case kMenuViewText:
    case kMenuViewCorner:
    case kMenuViewAppearance: items = view_menu::display_menu_items(state.view, menu, language); break;
    case kMenuOpenRecent: items = recent_items(state, language); break;
    case kMenuExport: items = build(export_rows(), state, language); break;
    case kMenuHeading: items = build(heading_rows(), state, language); break;
    case kMenuDiagram: items = build(diagram_rows(), state, language); break;
    case kMenuWindow: items = window_items(maximized, language); break;
    default: break;
  }
  // A locked document takes every editing menu out, its submenu entries too.
  if (state.edit_locked && (menu == kMenuParagraph || menu == kMenuFormat || menu == kMenuHeading || menu == kMenuDiagram)) {
    // The Edit menu is not in the condition, so the lock row stays usable and the document can be
    // unlocked again. The heading and diagram menus are listed themselves because their rows are
    // built by separate calls, which the disabled parent entry does not affect.
    for (auto& item : items) item.enabled = false;
  }
  // Live labels: the current bindings of the row's action replace the fixed text.
  for (auto& item : items) {
    std::optional<std::string_view> action;
    if (const auto* a = std::get_if<Action>(&item.action)) action = a->name;
    else if (const auto* cm = std::get_if<Command>(&item.action)) action = command_shortcut_action(cm->command);
    // Separators, submenus, the two window actions and commands without a shortcut action are left
    // as they are.
    if (!action) continue;
    // When the lookup finds nothing, the text already in the row remains. The lock row starts with
    // an empty shortcut, so this is the only place it can get one.
    if (auto label = shortcuts::shortcut_for_action(*action)) item.shortcut = std::move(*label);
  }
  return items;
}

std::vector<ChromeMenuItem> menu_items(const ChromeState& state, MenuId menu, bool maximized) {
  // The language is read on each call, so a change shows the next time the rows are built.
  return menu_items(state, menu, maximized, i18n::interface_language());
}

std::string action_text(const ChromeMenuAction& action) {
  if (const auto* a = std::get_if<Action>(&action)) return a->name;
  // The number is the command's position in the WorkspaceCommand variant. Reordering its
  // alternatives would change this text and also the ids that the tables name in `needs`.
  if (const auto* cm = std::get_if<Command>(&action)) return "command:" + std::to_string(command_id(cm->command));
  if (const auto* s = std::get_if<menu_action::Submenu>(&action)) return "submenu:" + std::to_string(s->menu);
  if (std::holds_alternative<menu_action::Minimize>(action)) return "minimize";
  if (std::holds_alternative<menu_action::ToggleMaximize>(action)) return "toggle-maximize";
  return "none";
}

std::vector<std::string> recent_labels(const std::vector<std::string>& paths) {
  namespace fs = std::filesystem;
  const auto name_of = [](const fs::path& p) { return p.filename().string(); };
  const auto folder_of = [](const fs::path& p) { return p.parent_path().filename().string(); };
  const auto count = [&](auto key, const fs::path& of) {
    return std::count_if(paths.begin(), paths.end(), [&](const std::string& o) { return key(fs::path(o)) == key(of); });
  };
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& text : paths) {
    const fs::path path(text);
    std::string label = name_of(path);
    // Each path also counts itself, so only a count above 1 means that another entry shares the
    // name.
    if (count(name_of, path) > 1) {
      // Two notes.md in folders of one name: only the whole folder tells them apart.
      const auto same_name_and_folder = std::count_if(paths.begin(), paths.end(), [&](const std::string& o) {
        const fs::path other(o);
        return name_of(other) == name_of(path) && folder_of(other) == folder_of(path);
      });
      // A file directly under the root has a folder without a name of its own, so the whole parent
      // path is used for it too.
      const std::string folder = same_name_and_folder > 1 || folder_of(path).empty() ? path.parent_path().string()
                                                                                      : folder_of(path);
      label += " \u2014 " + folder;
    }
    out.push_back(std::move(label));
  }
  return out;
}

}  // namespace kova::chrome

namespace kova::view_menu {

// Enabled whenever a document is open, locked or not, since the same action sets and releases the
// lock. The check mark reads state.edit_locked, not the separate flag in state.view.
chrome::ChromeMenuItem edit_lock_item(const chrome::ChromeState& state, std::string_view language) {
  chrome::ChromeMenuItem item;
  item.label = std::string(i18n::app_text(language, "documentLock.lock"));
  item.action = chrome::menu_action::Action{"workspace::ToggleEditLock"};
  item.enabled = state.active_document.has_value();
  item.checked = state.edit_locked ? chrome::Checked::Checked : chrome::Checked::Unchecked;
  return item;
}

}  // namespace kova::view_menu
