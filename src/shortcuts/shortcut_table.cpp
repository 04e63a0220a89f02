/*
 * Holds the fixed table of commands that can have shortcuts and the table of scopes that says
 * where their bindings apply, with the lookups for both. A row's last value is an index into the
 * scopes, through which the binding gets its context predicate. Its id is also the name under
 * which the user's own list is stored, so renaming one leaves that list unread. Both tables are
 * constant, and code elsewhere relies on their order: the load pass settles conflicts by it, and
 * the registry's lists are matched to commands by row number.
 */
#include "shortcuts/shortcut_table.h"

#include <algorithm>

namespace kova::shortcuts {

namespace {

// id, label key, group, default bindings, action, scope.
constexpr ShortcutCommand kShortcutCommands[] = {
    {"new-file", "shortcuts.newFile", "files", {"Ctrl+N"}, "workspace::NewFile", 1},
    {"new-window", "settings.openDefaultBehavior.choice.new-window", "files", {"Ctrl+Shift+N"}, "workspace::NewWindow", 1},
    {"open-file", "shortcuts.openFile", "files", {"Ctrl+O"}, "workspace::OpenFile", 1},
    {"open-folder", "menu.openFolder", "files", {"Ctrl+Shift+O"}, "workspace::OpenFolder", 1},
    {"save-file", "shortcuts.save", "files", {"Ctrl+S"}, "workspace::Save", 1},
    {"save-as", "menu.saveAs", "files", {"Ctrl+Shift+S"}, "workspace::SaveAs", 1},
    {"close-tab", "menu.closeTab", "files", {"Ctrl+W"}, "workspace::CloseTab", 1},
    {"next-tab", "shortcuts.nextTab", "files", {"Ctrl+Tab"}, "workspace::NextTab", 1},
    {"previous-tab", "shortcuts.previousTab", "files", {"Ctrl+Shift+Tab"}, "workspace::PrevTab", 1},
    {"export-html", "shortcuts.exportHtml", "files", {"Ctrl+Shift+E"}, "workspace::ExportHtml", 1},
    {"export-pdf", "shortcuts.exportPdf", "files", {"Ctrl+Shift+P"}, "workspace::ExportPdf", 1},
    {"export-word", "menu.exportWord", "files", {}, "workspace::ExportWord", 1},
    {"print", "menu.print", "files", {"Ctrl+P"}, "workspace::PrintDocument", 1},
    {"undo", "menu.undo", "editing", {"Ctrl+Z"}, "editor::Undo", 4},
    {"redo", "menu.redo", "editing", {"Ctrl+Y", "Ctrl+Shift+Z"}, "editor::Redo", 4},
    {"cut", "menu.cut", "editing", {"Ctrl+X"}, "editor::Cut", 3},
    {"copy", "menu.copy", "editing", {"Ctrl+C"}, "editor::Copy", 3},
    {"paste", "menu.paste", "editing", {"Ctrl+V"}, "editor::Paste", 3},
    {"paste-plain", "shortcuts.pastePlain", "editing", {"Ctrl+Shift+V"}, "kova_mark::PastePlain", 3},
    {"select-all", "menu.selectAll", "editing", {"Ctrl+A"}, "editor::SelectAll", 3},
    {"find", "menu.find", "search", {"Ctrl+F"}, "workspace::ToggleFind", 1},
    {"replace", "menu.findReplace", "search", {"Ctrl+H", "Ctrl+Alt+F"}, "workspace::ToggleReplace", 1},
    {"find-next", "menu.findNext", "search", {"Ctrl+G", "F3"}, "workspace::FindNext", 1},
    {"find-previous", "menu.findPrev", "search", {"Ctrl+Shift+G", "Shift+F3"}, "workspace::FindPrev", 1},
    {"heading-1", "menu.heading1", "format", {"Ctrl+1", "Ctrl+Alt+1"}, "workspace::Heading1", 2},
    {"heading-2", "menu.heading2", "format", {"Ctrl+2", "Ctrl+Alt+2"}, "workspace::Heading2", 2},
    {"heading-3", "menu.heading3", "format", {"Ctrl+3", "Ctrl+Alt+3"}, "workspace::Heading3", 2},
    {"heading-4", "chrome.heading4", "format", {"Ctrl+4"}, "workspace::Heading4", 2},
    {"heading-5", "chrome.heading5", "format", {"Ctrl+5"}, "workspace::Heading5", 2},
    {"heading-6", "chrome.heading6", "format", {"Ctrl+6"}, "workspace::Heading6", 2},
    {"paragraph", "menu.paragraph", "format", {"Ctrl+0", "Ctrl+Alt+0"}, "workspace::Paragraph", 2},
    {"promote-heading", "chrome.liftHeading", "format", {"Ctrl+="}, "workspace::PromoteHeading", 2},
    {"demote-heading", "chrome.sinkHeading", "format", {"Ctrl+-"}, "workspace::DemoteHeading", 2},
    {"bold", "menu.bold", "format", {"Ctrl+B"}, "workspace::Bold", 2},
    {"italic", "menu.italic", "format", {"Ctrl+I"}, "workspace::Italic", 2},
    {"underline", "chrome.underline", "format", {"Ctrl+U"}, "workspace::Underline", 2},
    {"strike", "menu.strike", "format", {"Alt+Shift+5"}, "workspace::Strike", 2},
    {"inline-code", "menu.inlineCode", "format", {"Ctrl+`", "Ctrl+Shift+C"}, "workspace::InlineCode", 2},
    {"highlight", "chrome.highlight", "format", {}, "workspace::Highlight", 2},
    {"quote", "menu.quote", "format", {"Ctrl+Shift+Q"}, "workspace::Quote", 2},
    {"bullet-list", "menu.bulletList", "format", {"Ctrl+Shift+]"}, "workspace::BulletList", 2},
    {"ordered-list", "menu.orderedList", "format", {"Ctrl+Shift+["}, "workspace::OrderedList", 2},
    {"task-list", "menu.taskList", "format", {"Ctrl+Shift+X"}, "workspace::TaskList", 2},
    {"menu-clear-format", "shortcuts.clear", "format", {"Ctrl+\\"}, "workspace::ClearFormatting", 2},
    {"menu-link", "shortcuts.link", "insert", {"Ctrl+K"}, "workspace::Link", 2},
    {"insert-image", "chrome.imageMenu", "insert", {}, "workspace::InsertImage", 2},
    {"insert-code-block", "shortcuts.code", "insert", {"Ctrl+Shift+K"}, "workspace::CodeBlock", 2},
    {"insert-table", "shortcuts.table", "insert", {"Ctrl+Shift+T"}, "workspace::Table", 2},
    {"insert-math-block", "shortcuts.math", "insert", {"Ctrl+Shift+M"}, "workspace::MathBlock", 2},
    {"insert-rule", "menu.rule", "insert", {"Ctrl+Shift+H"}, "workspace::Rule", 2},
    {"insert-footnote", "chrome.footnote", "insert", {}, "workspace::InsertFootnote", 2},
    {"insert-toc", "chrome.toc", "insert", {}, "workspace::InsertToc", 2},
    {"insert-callout", "chrome.quickInsertCallout", "insert", {}, "workspace::InsertCallout", 2},
    {"insert-details", "chrome.details", "insert", {}, "workspace::InsertDetails", 2},
    {"block-comment", "menu.blockComment", "insert", {}, "workspace::BlockComment", 2},
    {"front-matter", "menu.editFrontMatter", "insert", {}, "workspace::EditFrontMatter", 2},
    {"paragraph-before", "chrome.paragraphBefore", "insert", {"Ctrl+Shift+Enter"}, "kova_mark::ParagraphBefore", 3},
    {"paragraph-after", "chrome.paragraphAfter", "insert", {"Ctrl+Enter"}, "kova_mark::ParagraphAfter", 3},
    {"toggle-source", "shortcuts.toggleSource", "view", {"Ctrl+E"}, "workspace::ToggleSource", 1},
    {"mode-semantic", "shortcuts.semantic", "view", {}, "workspace::ModeSemantic", 1},
    {"mode-source", "menu.modeSource", "view", {}, "workspace::ModeSource", 1},
    {"mode-split", "shortcuts.split", "view", {}, "workspace::ModeSplit", 1},
    {"toggle-edit-lock", "menu.toggleEditLock", "view", {"Ctrl+Shift+R"}, "workspace::ToggleEditLock", 1},
    {"toggle-theme", "shortcuts.toggleTheme", "view", {"Ctrl+Shift+L"}, "workspace::ToggleTheme", 1},
    {"toggle-focus", "shortcuts.toggleSidebar", "view", {"Ctrl+Shift+F", "Ctrl+Alt+S"}, "workspace::ToggleSidebar", 1},
    {"toggle-toolbar", "shortcuts.toggleToolbar", "view", {"Ctrl+Shift+B"}, "workspace::ToggleToolbar", 1},
    {"toggle-outline", "shortcuts.outline", "view", {"Ctrl+Alt+O"}, "workspace::ToggleOutline", 1},
    {"toggle-markdown-mini", "shortcuts.toggleMini", "view", {"Ctrl+Alt+M"}, "workspace::ToggleMini", 1},
    {"zoom-in", "shortcuts.zoomIn", "view", {"Ctrl+Plus"}, "workspace::ZoomIn", 1},
    {"zoom-out", "shortcuts.zoomOut", "view", {"Ctrl+Alt+-"}, "workspace::ZoomOut", 1},
    {"zoom-reset", "shortcuts.zoomReset", "view", {"Ctrl+Alt+Shift+0"}, "workspace::ZoomReset", 1},
    {"show-home", "navigation.home", "view", {"Ctrl+Alt+Shift+H"}, "workspace::ShowHome", 1},
    {"open-settings", "menu.openSettings", "view", {"Ctrl+,"}, "workspace::OpenSettings", 0},
    {"quit", "menu.quit", "files", {"Ctrl+Q"}, "workspace::Quit", 0},
};
// Adding or removing a row fails to compile until kCommandCount agrees. Ids have to stay unique,
// because find_command stops at the first match and a second row of the same name would not be
// found by id. The action should be unique too: bindings with equal actions are never seen as
// conflicting, and shortcut_for_action answers with the first row that has it.
static_assert(std::size(kShortcutCommands) == kCommandCount);

// The predicate is source text, parsed once by scope_context; the label is a text key, not the
// words to show.
struct ShortcutScope {
  std::string_view predicate;
  std::string_view label_key;
};

// The position is the scope number used in the command rows, so reordering these entries moves
// commands to other contexts. With fewer entries than kScopeCount the rest would be empty views,
// with no compile error. Each predicate excludes ShortcutRecorder, so where that context is
// present, keys like Ctrl+S do not trigger the table's commands. The TextField exclusion separates
// scope 1 from scope 2: "find" still applies with a text field in the context, "bold" does not.
// Scope 4 adds Outline to what scope 3 covers, so "undo" applies there and "cut" does not.
constexpr ShortcutScope kShortcutScopes[kScopeCount] = {
    {"!ShortcutRecorder", "shortcuts.scope.application"},
    {"Workspace && !ShortcutRecorder", "shortcuts.scope.workspace"},
    {"(Workspace || KovaMark) && !TextField && !ShortcutRecorder", "shortcuts.scope.document"},
    {"KovaMark && !TextField && !ShortcutRecorder", "shortcuts.scope.editor"},
    {"(KovaMark || Outline) && !TextField && !ShortcutRecorder", "shortcuts.scope.history"},
};

}  // namespace

// Returns the texts as the row has them, in row order and not yet parsed: two for "redo", none for
// "highlight". default_bindings turns them into display forms. The views point at string literals,
// so they outlive the returned vector.
std::vector<std::string_view> ShortcutCommand::default_texts() const {
  std::vector<std::string_view> out;
  for (std::string_view d : defaults) {
    // Rows may give fewer defaults than the field has room for, or none. An empty text passed on
    // from here would be refused by parse_keystroke, and default_bindings would then stop the
    // program.
    if (!d.empty()) out.push_back(d);
  }
  return out;
}

// The span covers the static table, so references to its elements stay valid for the whole run and
// can be given to command_index.
std::span<const ShortcutCommand> commands() { return kShortcutCommands; }

// Compares ids exactly, case included, and gives null for an unknown one, which callers must test.
// The pointer leads into the table itself, not to a copy.
const ShortcutCommand* find_command(std::string_view id) {
  auto it = std::find_if(std::begin(kShortcutCommands), std::end(kShortcutCommands),
                         [&](const ShortcutCommand& c) { return c.id == id; });
  return it == std::end(kShortcutCommands) ? nullptr : &*it;
}

// Works by the distance between addresses, so `command` must be an element of the table, as
// reached through commands() or find_command. A copy of a row would give a meaningless number. For
// "save-file", the fifth row, the result is 4.
std::size_t command_index(const ShortcutCommand& command) {
  return static_cast<std::size_t>(&command - kShortcutCommands);
}

// A number outside the table gives an empty view, so this does not tell callers that the scope was
// wrong. scope_context therefore checks the range itself before it uses the number.
std::string_view scope_predicate(std::uint8_t scope) {
  return scope < kScopeCount ? kShortcutScopes[scope].predicate : std::string_view();
}

// Has the same range rule as scope_predicate: scope 2 gives "shortcuts.scope.document", and scope
// 5 gives an empty key.
std::string_view scope_label_key(std::uint8_t scope) {
  return scope < kScopeCount ? kShortcutScopes[scope].label_key : std::string_view();
}

}  // namespace kova::shortcuts
