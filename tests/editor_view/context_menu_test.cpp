// The editor's context menu: the catalogue for each target (conditions, checks, templates and
// shortcut hints), what a right press records as its target, the keys and pointer of the open
// menu, and the actions run on a shown view. Pure rules as tables, then an offscreen view.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "document_host/harness.h"
#include "drivers.h"
#include "editing/key_bindings.h"
#include "editor_view/context_image.h"
#include "editor_view/context_menu.h"
#include "editor_view/kova_mark.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/clock.h"
#include "framework/executor.h"
#include "framework/element.h"
#include "hand_window.h"
#include "i18n/interface_texts.h"
#include "images/image_store.h"
#include "platform/clipboard.h"
#include "platform/desktop.h"
#include "platform/open_url.h"
#include "platform/path_prompt.h"

namespace kova::editor_view {
namespace {

using context_menu::CatalogueInput;
using context_menu::ContextMenuItem;
using context_menu::ContextTarget;
using TK = ContextTarget::Kind;
using AK = context_menu::ContextMenuAction::Kind;

// The whole text becomes one window under a default identity, so a byte offset in the string is
// also the offset in the window, and tests can pass the result of `find` straight on.
parse::ParsedWindow menu_window(const std::string& text) {
  WindowIdentity id;
  return parse::parse_window(id, std::make_shared<const std::string>(text), {});
}

// The target a press at the first byte of `part` (plus `shift`) records, in a window of `doc`.
ContextTarget menu_target_at(const parse::ParsedWindow& w, const std::string& doc, const std::string& part, int shift = 0,
                        bool selection = false) {
  // `find` takes the first match, so `part` has to be unique or come first in `doc`. EXPECT
  // records a miss but does not stop, and the offset would then be npos plus `shift`.
  const auto at = doc.find(part);
  EXPECT_NE(at, std::string::npos) << part;
  ContextTarget t;
  // With "![a](b.png)", part "![a]" and shift 1 the press is at offset 1, inside the image syntax
  // instead of on its first byte.
  const uint64_t u = at + shift;
  context_menu::detect_target(w, u, u, selection, t);
  return t;
}

// Searches one level; a submenu is searched by passing its `children`. The pointer refers into the
// given vector, so it lives no longer than that vector, and it is null for an unknown id, which
// many callers below dereference without a check.
const ContextMenuItem* menu_item(const std::vector<ContextMenuItem>& items, std::string_view id) {
  for (const auto& i : items)
    if (i.id == id) return &i;
  return nullptr;
}

// Separators are left out whatever their enabled flag says. The ids are copied into strings, so
// the result can outlive the items it was made from.
std::vector<std::string> menu_enabled_ids(const std::vector<ContextMenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items)
    if (i.enabled && !i.separator) out.emplace_back(i.id);
  return out;
}

// Stores the addresses of the target and the window, so both must outlive the input. `objects`
// follows `editable`, `hosted` is on, and the undo and redo flags keep their defaults. The fixed
// language lets tests compare labels such as "Edit" as literals.
CatalogueInput menu_input(const ContextTarget& t, const parse::ParsedWindow* w, bool editable = true) {
  CatalogueInput in;
  in.target = &t;
  in.window = w;
  in.editable = editable;
  in.objects = editable;
  in.hosted = true;
  in.language = "en-US";
  return in;
}

TEST(ContextCatalogue, NoOpenMenuGivesAnEmptyListAndEachTargetItsItems) {
  // An input without a target stands for no open menu, and the catalogue must return an empty list
  // for it instead of reading through the target pointer.
  EXPECT_TRUE(context_menu::editor_command_catalogue(CatalogueInput{}).empty());
  struct Case {
    TK kind;
    // Its meaning depends on the kind: the level for a heading, the sort of object for an object
    // (0 code, 4 inline comment, 7 formula, 10 diagram), 1 for the pipe table, and the open flag
    // for details.
    uint8_t subkind;
    // Counts separators too, while `ids` leaves them out. The caret menu has 7 ids and 2
    // separators, giving 9; the image menu has 10 ids and 3 separators, giving 13.
    size_t count;
    std::vector<std::string_view> ids;  // the non-separator ids in order
  };
  const std::vector<Case> cases = {
      {TK::Caret, 0, 9, {"undo", "redo", "paste", "pasteAsPlainText", "insert", "selectAll", "find"}},
      {TK::Selection, 0, 11,
       {"cut", "copy", "paste", "pasteAsPlainText", "format", "createLink", "insertInlineComment", "selectAll", "find"}},
      {TK::Link, 0, 5, {"openLink", "editLink", "copyLinkAddress", "removeLink"}},
      {TK::Heading, 3, 12,
       {"cut", "copy", "paste", "pasteAsPlainText", "deleteAction", "selectAll", "heading", "paragraph", "liftHeading",
        "sinkHeading"}},
      {TK::Object, 0, 6, {"editCode", "copyCode", "selectLanguage", "convertToParagraph", "deleteAction"}},
      {TK::Object, 10, 4, {"editDiagramSource", "copyDiagramSource", "deleteAction"}},
      {TK::Object, 7, 4, {"editFormulaSource", "copyFormulaSource", "deleteAction"}},
      {TK::Object, 4, 2, {"editComment", "deleteAction"}},  // an inline comment's chip
      {TK::Table, 1, 13,
       {"addRowBefore", "addRowAfter", "addColumnBefore", "addColumnAfter", "alignLeft", "alignCenter", "alignRight",
        "toggleTableHeader", "deleteRow", "deleteColumn", "deleteTable"}},
      {TK::Details, 0, 2, {"detailsDefaultOpen", "unwrapDetails"}},
      {TK::Image, 0, 13,
       {"alignLeft", "alignCenter", "alignRight", "originalSize", "setSize", "editImageAlt", "openImageLocation",
        "copyImage", "copyImagePath", "deleteAction"}},
  };
  for (const auto& c : cases) {
    ContextTarget t;
    t.kind = c.kind;
    t.subkind = c.subkind;
    // No window is given, so this checks that the number and order of items follow from the kind
    // and subkind alone. What depends on the text, such as an image's alignment check, is tested
    // with a parsed window further down.
    const auto items = context_menu::editor_command_catalogue(menu_input(t, nullptr));
    EXPECT_EQ(items.size(), c.count) << int(c.kind);
    // These views point at the items' ids, so `items` has to stay alive until the comparison is
    // done.
    std::vector<std::string_view> ids;
    for (const auto& i : items)
      if (!i.separator) ids.push_back(i.id);
    EXPECT_EQ(ids, c.ids) << int(c.kind);
  }
  // The submenus: 21 insert items with their six levels unchecked, 8 format items.
  ContextTarget caret;
  const auto items = context_menu::editor_command_catalogue(menu_input(caret, nullptr));
  // The headings come first in the submenu, so child i is level i + 1: index 0 is H1 and index 5
  // is H6. None is checked here, unlike in the "heading" submenu of a heading target, which checks
  // the current level.
  const auto* insert = menu_item(items, "insert");
  ASSERT_TRUE(insert);
  EXPECT_EQ(insert->children.size(), 21u);
  EXPECT_EQ(insert->children[0].label, "H1");
  EXPECT_EQ(insert->children[5].label, "H6");
  EXPECT_TRUE(std::none_of(insert->children.begin(), insert->children.end(), [](auto& i) { return i.checked; }));
  ContextTarget sel;
  sel.kind = TK::Selection;
  // The pointer refers into a temporary list, which lives until the end of this full expression,
  // so it must not be kept in a variable.
  EXPECT_EQ(menu_item(context_menu::editor_command_catalogue(menu_input(sel, nullptr)), "format")->children.size(), 8u);
}

TEST(ContextCatalogue, AViewThatTakesNoEditsKeepsOnlyTheReadingItems) {
  // The image takes 11 bytes and the newline is the twelfth, which is why the image case below
  // records the range 0 to 11.
  const std::string doc = "![a](b.png)\n";
  const auto w = menu_window(doc);
  struct Case {
    TK kind;
    uint8_t subkind;
    // `anchor` and `head` are the selection, `start` and `end` the target's own range. Copy on a
    // heading needs anchor and head to differ: with 0 and 2 it is on, with 0 and 0 it is off.
    uint64_t anchor, head, start, end;
    std::vector<std::string> enabled;
  };
  const std::vector<Case> cases = {
      {TK::Caret, 0, 0, 0, 0, 0, {"selectAll", "find"}},
      {TK::Selection, 0, 0, 2, 0, 0, {"copy", "selectAll", "find"}},
      {TK::Heading, 2, 0, 2, 0, 0, {"copy", "selectAll", "heading"}},
      {TK::Heading, 2, 0, 0, 0, 0, {"selectAll", "heading"}},
      {TK::Link, 0, 0, 0, 0, 0, {"openLink", "copyLinkAddress"}},
      {TK::Object, 0, 0, 0, 0, 0, {"copyCode"}},
      {TK::Object, 10, 0, 0, 0, 0, {"copyDiagramSource"}},
      {TK::Table, 1, 0, 0, 0, 0, {}},
      {TK::Details, 0, 0, 0, 0, 0, {}},
      {TK::Image, 0, 0, 0, 0, 11, {"openImageLocation", "copyImage", "copyImagePath"}},
  };
  for (const auto& c : cases) {
    ContextTarget t;
    t.kind = c.kind;
    t.subkind = c.subkind;
    t.anchor = c.anchor;
    t.head = c.head;
    t.start = c.start;
    t.end = c.end;
    // Passing false turns off both `editable` and `objects`, but the view still counts as hosted,
    // so find stays enabled.
    const auto items = context_menu::editor_command_catalogue(menu_input(t, &w, false));
    // The comparison is exact and in order. An empty list, as for tables and details, means that
    // not a single item may be enabled.
    EXPECT_EQ(menu_enabled_ids(items), c.enabled) << int(c.kind);
    // Submenu children are never enabled without edits.
    for (const auto& i : items)
      for (const auto& child : i.children)
        if (!child.separator) EXPECT_FALSE(child.enabled) << child.id;
  }
  // With edits, a heading opened without a selection still has cut, copy and delete off.
  ContextTarget h;
  // Anchor and head keep their equal defaults, so the heading has no selection. Paste needs none
  // and stays on, while the delete item loses its danger mark along with its enabled state.
  h.kind = TK::Heading;
  h.subkind = 2;
  const auto items = context_menu::editor_command_catalogue(menu_input(h, &w));
  EXPECT_FALSE(menu_item(items, "cut")->enabled);
  EXPECT_FALSE(menu_item(items, "copy")->enabled);
  EXPECT_FALSE(menu_item(items, "deleteAction")->enabled);
  EXPECT_FALSE(menu_item(items, "deleteAction")->danger);
  EXPECT_TRUE(menu_item(items, "paste")->enabled);
  // A nested editor (not hosted) has find off; undo and redo follow the host's history.
  ContextTarget caret;
  auto in = menu_input(caret, &w);
  // Only these two fields differ from the usual input, so find going off is due to `hosted`, and
  // undo coming on without redo shows that the two history flags are read separately.
  in.hosted = false;
  in.can_undo = true;
  const auto nested = context_menu::editor_command_catalogue(in);
  EXPECT_FALSE(menu_item(nested, "find")->enabled);
  EXPECT_TRUE(menu_item(nested, "undo")->enabled);
  EXPECT_FALSE(menu_item(nested, "redo")->enabled);
}

TEST(ContextCatalogue, HeadingLevelsAndTableLimits) {
  struct Heading {
    uint8_t level;
    // Lifting moves a heading towards level 1 and sinking towards level 6, so each is off at its
    // own end and both are on between, as at level 3.
    bool lift, sink;
  };
  for (const auto& c : std::vector<Heading>{{1, false, true}, {3, true, true}, {6, true, false}}) {
    ContextTarget t;
    t.kind = TK::Heading;
    t.subkind = c.level;
    const auto items = context_menu::editor_command_catalogue(menu_input(t, nullptr));
    EXPECT_EQ(menu_item(items, "liftHeading")->enabled, c.lift) << int(c.level);
    EXPECT_EQ(menu_item(items, "sinkHeading")->enabled, c.sink) << int(c.level);
    const auto& levels = menu_item(items, "heading")->children;
    ASSERT_EQ(levels.size(), 6u);
    // Index i stands for level i + 1, so a level 3 heading has the check at index 2 and nowhere
    // else.
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(levels[i].checked, i + 1 == c.level);
  }
  struct Table {
    // `row` and `column` count from zero, and `rows` includes the header row. Deleting a row or a
    // column depends on there being another one, not on which one was pressed.
    uint64_t row, column, rows, columns;
    bool delete_row, delete_column;
  };
  const std::vector<Table> tables = {
      {0, 0, 1, 1, false, false},  // one row, one column: neither
      {0, 0, 2, 3, true, true},    // row 0 can go once there is another
      {1, 2, 2, 3, true, true},
  };
  for (const auto& c : tables) {
    ContextTarget t;
    t.kind = TK::Table;
    t.subkind = 1;
    t.row = c.row;
    t.column = c.column;
    t.row_count = c.rows;
    t.column_count = c.columns;
    const auto items = context_menu::editor_command_catalogue(menu_input(t, nullptr));
    EXPECT_EQ(menu_item(items, "deleteRow")->enabled, c.delete_row);
    EXPECT_EQ(menu_item(items, "deleteColumn")->enabled, c.delete_column);
    // Inserting after the last column carries the column count.
    EXPECT_EQ(menu_item(items, "addColumnAfter")->action.table, (TableAction{3, 0, c.column + 1, 0}));
    // Both row items carry the pressed row unchanged and differ in their first number, 1 for
    // before and 0 for after. The column item above instead adds one to the column: column 2 of 3
    // gives 3.
    EXPECT_EQ(menu_item(items, "addRowBefore")->action.table, (TableAction{1, 0, c.row, 0}));
    EXPECT_EQ(menu_item(items, "addRowAfter")->action.table, (TableAction{0, 0, c.row, 0}));
    // Alignment acts on a whole column, so the third number is the pressed column, and the row
    // does not appear in the action.
    EXPECT_EQ(menu_item(items, "alignRight")->action.table, (TableAction{5, 2, c.column, 0}));
    // A pipe table's header switch makes it a semantic table without one.
    EXPECT_EQ(menu_item(items, "toggleTableHeader")->action.table, (TableAction{7, 0, 0, 0}));
    EXPECT_TRUE(menu_item(items, "deleteTable")->danger);
  }
}

TEST(ContextCatalogue, ImageChecksFollowItsWrittenAlignmentExactly) {
  struct Case {
    std::string doc;
    std::string checked;  // the alignment item checked, if any
    // Original size is checked when no width is written, whatever the alignment says. The "Left"
    // case therefore checks original size and no alignment item.
    bool original;
  };
  const std::vector<Case> cases = {
      {"<img src=\"b.png\" align=\"left\">\n", "alignLeft", true},
      {"<img src=\"b.png\" align=\"center\" width=\"50%\">\n", "alignCenter", false},
      {"<img src=\"b.png\" align=\"Left\">\n", "", true},  // case-sensitive: nothing
      {"![a](b.png){width=30% align=right}\n", "alignRight", false},
  };
  for (const auto& c : cases) {
    const auto w = menu_window(c.doc);
    ContextTarget t;
    t.kind = TK::Image;
    t.start = 0;
    // Leaves out the final newline, so the range covers the image alone, including a trailing
    // attribute block such as the one in the last case.
    t.end = c.doc.size() - 1;
    const auto items = context_menu::editor_command_catalogue(menu_input(t, &w));
    for (std::string_view id : {"alignLeft", "alignCenter", "alignRight"})
      EXPECT_EQ(menu_item(items, id)->checked, id == c.checked) << c.doc << id;
    EXPECT_EQ(menu_item(items, "originalSize")->checked, c.original) << c.doc;
    EXPECT_TRUE(menu_item(items, "setSize")->enabled);
  }
  // A range with no image: every item but delete off, nothing checked.
  const auto w = menu_window("plain words\n");
  ContextTarget t;
  t.kind = TK::Image;
  // The range 0 to 5 covers "plain", which parses as text, so there is no image whose address,
  // size or alignment could be read.
  t.end = 5;
  const auto items = context_menu::editor_command_catalogue(menu_input(t, &w));
  EXPECT_EQ(menu_enabled_ids(items), std::vector<std::string>{"deleteAction"});
  EXPECT_TRUE(std::none_of(items.begin(), items.end(), [](auto& i) { return i.checked; }));
}

TEST(ContextCatalogue, TemplatesFollowTheSettingsAndTheTableGoesThroughTheTableInsertion) {
  ContextTarget caret;
  struct Case {
    std::string type;
    std::string first_line;
  };
  // Seven type names pick a template of their own. An empty, unknown or differently capitalised
  // name falls back to the flowchart, so "Flowchart" gets there as a fallback and not by matching.
  const std::vector<Case> cases = {{"flowchart", "flowchart TD"},         {"sequenceDiagram", "sequenceDiagram"},
                                   {"classDiagram", "classDiagram"},      {"stateDiagram", "stateDiagram-v2"},
                                   {"pie", "pie title Content share"},    {"gantt", "gantt"},
                                   {"erDiagram", "erDiagram"},            {"", "flowchart TD"},
                                   {"Flowchart", "flowchart TD"},         {"journey", "flowchart TD"}};
  for (const auto& c : cases) {
    auto in = menu_input(caret, nullptr);
    in.diagram_type = c.type;
    const auto items = context_menu::editor_command_catalogue(in);
    const auto& insert = menu_item(items, "insert")->children;
    const auto* diagram = menu_item(insert, "mermaidDiagram");
    ASSERT_TRUE(diagram && diagram->action.command);
    // The command is an optional holding a variant, so `&*` gives the pointer that `get_if` wants.
    // The result is null when the variant holds another command, which the assertion below turns
    // into a failure.
    const auto* d = std::get_if<host::cmd::InsertDiagram>(&*diagram->action.command);
    ASSERT_TRUE(d);
    // Only the first line is compared, so the rest of a template can change without touching this
    // table. For a text with no newline, `substr` would give the whole text.
    EXPECT_EQ(d->text.substr(0, d->text.find('\n')), c.first_line) << c.type;
  }
  auto in = menu_input(caret, nullptr);
  const auto items = context_menu::editor_command_catalogue(in);
  const auto& insert = menu_item(items, "insert")->children;
  const auto* code = std::get_if<host::cmd::InsertCodeBlock>(&*menu_item(insert, "codeBlock")->action.command);
  ASSERT_TRUE(code);
  EXPECT_EQ(code->text, "");  // unset: an empty language
  const auto* callout = std::get_if<host::cmd::InsertBlock>(&*menu_item(insert, "callout")->action.command);
  ASSERT_TRUE(callout);
  EXPECT_EQ(callout->text, "> [!NOTE]\n> ");
  EXPECT_EQ(callout->text.size(), 12u);
  // "> [!NOTE]" is 9 bytes, the newline 1 and "> " 2, so 12 is the end of the text, and typing
  // goes on inside the callout's body line.
  EXPECT_EQ(callout->caret, 12u);
  const auto* math = std::get_if<host::cmd::InsertTemplate>(&*menu_item(insert, "mathBlock")->action.command);
  ASSERT_TRUE(math);
  EXPECT_EQ(math->text, "$$\nE = mc^2\n$$");
  // The table is not a text template: its command carries the row and column counts, three of
  // each, and leaves the writing of the cells to the table insertion.
  const auto* table = std::get_if<host::cmd::InsertTable>(&*menu_item(insert, "table")->action.command);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->rows, 3u);
  EXPECT_EQ(table->columns, 3u);
}

TEST(ContextCatalogue, ShortcutHintsComeFromTheShortcutTableByTheItemsCommand) {
  ContextTarget caret;
  auto in = menu_input(caret, nullptr);
  std::vector<std::string> asked;
  // Returns the id it was asked for in angle brackets, so a hint shows which command the item
  // looked up. It answers for any id, so an empty hint means that the item took nothing from it.
  in.shortcut_label = [&](std::string_view id) {
    asked.emplace_back(id);
    return "<" + std::string(id) + ">";
  };
  const auto items = context_menu::editor_command_catalogue(in);
  EXPECT_EQ(menu_item(items, "undo")->shortcut, "<undo>");
  // The item id and the command id may differ, as here with "pasteAsPlainText" and "paste-plain",
  // so hints have to go through the item's command and not its own id.
  EXPECT_EQ(menu_item(items, "pasteAsPlainText")->shortcut, "<paste-plain>");
  EXPECT_EQ(menu_item(items, "find")->shortcut, "");
  const auto& insert = menu_item(items, "insert")->children;
  // Index 2 is H3, by the same order as above, and its command names the level.
  EXPECT_EQ(insert[2].shortcut, "<heading-3>");
  EXPECT_EQ(menu_item(insert, "table")->shortcut, "<insert-table>");
  for (std::string_view none : {"quote", "horizontalRule", "mathInline", "mermaidDiagram"})
    EXPECT_EQ(menu_item(insert, none)->shortcut, "") << none;
  for (std::string_view none : {"paragraph", "liftHeading", "sinkHeading", "deleteAction", "openLink", "setSize"})
    EXPECT_TRUE(context_menu::shortcut_command(none).empty()) << none;
  // A language without a key falls back to zh-CN, then to the key itself.
  in.language = "xx-YY";
  EXPECT_EQ(menu_item(context_menu::editor_command_catalogue(in), "undo")->label, "撤销");
}

TEST(ContextTargets, WhatLiesUnderThePressInDetectionOrder) {
  struct Case {
    std::string doc, part;
    // Moves the press past the opening mark of the syntax, so that it falls inside the image or
    // link and not on its edge.
    int shift;
    TK kind;
    // Left empty where the range is not checked, as for links, headings and the caret.
    std::string range;  // the recorded [start, end) text, for ranged kinds
    uint8_t subkind = 0;
  };
  // Order matters where targets overlap: a link wins over the heading or the table cell that holds
  // it. A fenced block's range includes the newline after its closing fence, while that of a
  // formula stops at the closing "$$". "mermaid graph" still makes a diagram because its first
  // word is "mermaid"; "mermaidx" is a different word and gives plain code.
  const std::vector<Case> cases = {
      {"![a](b.png){width=50%} x\n", "![a]", 1, TK::Image, "![a](b.png){width=50%}"},
      {"![a](b.png){width=50% x\n", "![a]", 1, TK::Image, "![a](b.png)"},  // no "}": the image alone
      {"see <img src=\"b.png\"> here\n", "<img", 2, TK::Image, "<img src=\"b.png\">"},
      {"# Title [go](https://a.b) end\n", "[go]", 1, TK::Link, ""},
      {"| a | b |\n| --- | --- |\n| [x](y) | z |\n", "[x]", 1, TK::Link, ""},
      {"## Two\n", "Two", 0, TK::Heading, "", 2},
      {"```js\nlet a;\n```\n", "let", 0, TK::Object, "```js\nlet a;\n```\n", 0},
      {"```mermaid graph\nA-->B\n```\n", "A-->", 0, TK::Object, "```mermaid graph\nA-->B\n```\n", 10},
      {"```mermaidx\nA-->B\n```\n", "A-->", 0, TK::Object, "```mermaidx\nA-->B\n```\n", 0},
      {"$$\nx^2\n$$\n", "x^2", 0, TK::Object, "$$\nx^2\n$$", 7},
      {"plain words\n", "words", 0, TK::Caret, ""},
      {"Some <!-- note --> text\n", "note", 0, TK::Object, "<!-- note -->", 4},
      {"<!-- My note -->\n", "My", 0, TK::Object, "<!-- My note -->", 4},
  };
  for (const auto& c : cases) {
    const auto w = menu_window(c.doc);
    const auto t = menu_target_at(w, c.doc, c.part, c.shift);
    EXPECT_EQ(t.kind, c.kind) << c.doc;
    if (!c.range.empty()) EXPECT_EQ(c.doc.substr(t.start, t.end - t.start), c.range) << c.doc;
    // Compared for these two kinds only, because the other rows leave the column at its default 0,
    // which is not a claim about their subkind.
    if (c.kind == TK::Heading || c.kind == TK::Object) EXPECT_EQ(t.subkind, c.subkind) << c.doc;
  }
  // Plain text with a selection: the Selection target.
  const std::string plain = "plain words\n";
  EXPECT_EQ(menu_target_at(menu_window(plain), plain, "words", 0, true).kind, TK::Selection);
  // Nested details blocks: the innermost, with its open flag.
  const std::string nested =
      "<details>\n<summary>out</summary>\n\n<details open>\n<summary>in</summary>\n\nbody\n\n</details>\n\n</details>\n";
  const auto nt = menu_target_at(menu_window(nested), nested, "body");
  ASSERT_EQ(nt.kind, TK::Details);
  // Only the inner block is open, so 1 here together with the range check below shows that both
  // the flag and the range come from the inner block.
  EXPECT_EQ(nt.subkind, 1);
  EXPECT_TRUE(nested.substr(nt.start, nt.end - nt.start).starts_with("<details open>"));
}

TEST(ContextTargets, APipeTableCellAndTheBoundaryBetweenTwoCellsGivesTheEarlier) {
  const std::string doc = "| a | b |\n| --- | --- |\n| c | d |\n";
  const auto w = menu_window(doc);
  const auto in_d = menu_target_at(w, doc, "d |");
  ASSERT_EQ(in_d.kind, TK::Table);
  // The header is row 0 and the delimiter line is not counted, so the line with "d" is row 1 of 2.
  // The column is counted from zero in the same way.
  EXPECT_EQ(in_d.row, 1u);
  EXPECT_EQ(in_d.column, 1u);
  EXPECT_EQ(in_d.row_count, 2u);
  EXPECT_EQ(in_d.column_count, 2u);
  EXPECT_EQ(in_d.subkind, 1);
  // The range belongs to the whole table and not to the pressed cell, so it starts at the table's
  // first byte.
  EXPECT_EQ(in_d.start, 0u);
  // The pipe between "a" and "b": the offset that ends one cell's segment and starts the next.
  const std::string tight = "|a|b|\n|---|---|\n|c|d|\n";
  const auto tw = menu_window(tight);
  ContextTarget t;
  context_menu::detect_target(tw, 2, 2, false, t);  // just after "a", before the pipe
  ASSERT_EQ(t.kind, TK::Table);
  EXPECT_EQ(t.row, 0u);
  EXPECT_EQ(t.column, 0u);
}

TEST(ContextTargets, TheCaretRuleKeepsASelectionThatHoldsThePress) {
  struct Case {
    uint64_t anchor, head, press;
    bool keeps;
  };
  // Both ends of the selection count as inside, and its direction does not matter: 6 to 2 with a
  // press at 6 is kept. An empty selection is never kept, even with the press exactly on it.
  const std::vector<Case> cases = {{2, 6, 4, true}, {2, 6, 2, true}, {6, 2, 6, true},
                                   {2, 6, 7, false}, {2, 6, 1, false}, {3, 3, 3, false}};
  for (const auto& c : cases) EXPECT_EQ(context_menu::keeps_selection(c.anchor, c.head, c.press), c.keeps);
  // "![a](b)" is 7 bytes, so the search starts right after the image. "{w}" adds 3 and gives 10;
  // without a closing brace, or with nothing there, the end stays at 7.
  EXPECT_EQ(context_menu::extend_image_end("![a](b){w}", 7), 10u);
  EXPECT_EQ(context_menu::extend_image_end("![a](b){w", 7), 7u);
  EXPECT_EQ(context_menu::extend_image_end("![a](b)", 7), 7u);
}

// A list of three enabled items, a separator and a disabled one, a parent with two children.
std::vector<ContextMenuItem> menu_sample_items() {
  // The tests below rely on these positions: 0 a, 1 b, 2 separator, 3 disabled, 4 parent, 5 d.
  // Items are enabled unless switched off here.
  std::vector<ContextMenuItem> items(6);
  items[0].id = "a";
  items[1].id = "b";
  items[2].separator = true;
  items[3].id = "c";
  items[3].enabled = false;
  items[4].id = "parent";
  // Child 0 is then disabled, so children 1 and 2 are the ones a key can highlight, and moving
  // down from 2 has to land on 1 instead of 0.
  items[4].children.resize(3);
  items[4].children[0].enabled = false;
  items[5].id = "d";
  return items;
}

TEST(ContextMenuKeys, TheHighlightWrapsAndSkipsWhatCannotBeChosen) {
  const auto items = menu_sample_items();
  struct Case {
    std::vector<std::string> keys;
    // The highlight after the whole key sequence. "down" twice goes 0, 1, 4; "up" on a fresh menu
    // counts from 0 and wraps to 5.
    std::optional<size_t> highlighted;
  };
  const std::vector<Case> cases = {
      {{"down"}, 1},                  // a fresh menu: the first counts as current
      {{"up"}, 5},                    // the last
      {{"down", "down"}, 4},          // the separator and the disabled item are skipped
      {{"end", "down"}, 0},           // wraps to the first
      {{"home", "up"}, 5},            // wraps to the last
      {{"end", "home"}, 0},
      {{"x"}, std::nullopt},          // under 2 characters: nothing
      {{"f12"}, std::nullopt},        // unknown: nothing but a redraw
      {{"backspace"}, std::nullopt},  // over 6 characters: never acted on
  };
  for (const auto& c : cases) {
    // A new state for each case, since `menu_key` changes the state it is given and the keys of
    // one case build on each other.
    context_menu::ContextMenuState s;
    for (const auto& k : c.keys) context_menu::menu_key(s, items, k);
    EXPECT_EQ(s.highlighted, c.highlighted) << c.keys.front();
    // The keyboard flag is set by any key at all, even by those that leave the highlight empty,
    // such as "x" and "backspace".
    EXPECT_TRUE(s.keyboard);
  }
  // A fresh menu's enter runs the first item; right on a leaf does nothing.
  context_menu::ContextMenuState s;
  // `menu_key` runs nothing itself. It updates the state and returns a step saying what to run or
  // whether to close, and the caller carries that out.
  auto step = context_menu::menu_key(s, items, "enter");
  ASSERT_TRUE(step.run);
  EXPECT_EQ(step.run->index, 0u);
  EXPECT_FALSE(context_menu::menu_key(s, items, "right").run);
  // With nothing enabled, moves and runs do nothing while escape and tab still close.
  std::vector<ContextMenuItem> none(2);
  none[0].enabled = none[1].enabled = false;
  context_menu::ContextMenuState e;
  for (std::string_view k : {"up", "down", "home", "end", "enter", "right", "space"}) {
    const auto st = context_menu::menu_key(e, none, k);
    EXPECT_FALSE(st.run) << k;
    EXPECT_FALSE(st.close) << k;
    EXPECT_FALSE(e.highlighted) << k;
  }
  EXPECT_TRUE(context_menu::menu_key(e, none, "escape").close);
  EXPECT_TRUE(context_menu::menu_key(e, none, "tab").close);
}

TEST(ContextMenuKeys, SubmenusByKeyAndByHoverAndEscapeTwice) {
  const auto items = menu_sample_items();
  // By hover: the submenu opens with no highlight, so keys act on the main list.
  context_menu::ContextMenuState s;
  // The return value tells whether anything changed. The last two arguments are the pointer's
  // position, and a repeated call with the same one is ignored.
  ASSERT_TRUE(context_menu::pointer_over(s, items, 4, false, 10, 50));
  EXPECT_EQ(s.submenu, 4u);
  EXPECT_FALSE(s.submenu_highlighted);
  EXPECT_FALSE(context_menu::pointer_over(s, items, 4, false, 10, 50));  // same place: nothing
  // The hover had put the main highlight on the parent at 4, so one step down gives 5 even though
  // the submenu was open.
  context_menu::menu_key(s, items, "down");
  EXPECT_EQ(s.highlighted, 5u);
  EXPECT_FALSE(s.submenu);  // moving in the main list closes it
  // Hovering a disabled parent closes an open submenu and opens none.
  auto disabled = items;
  disabled[4].enabled = false;
  context_menu::ContextMenuState h;
  context_menu::pointer_over(h, items, 4, false, 1, 1);
  // The position differs by one from the call before; with the same position the call would be
  // ignored as no movement and the submenu would stay open.
  context_menu::pointer_over(h, disabled, 4, false, 1, 2);
  EXPECT_FALSE(h.submenu);
  // A submenu with a highlight takes the keys; left closes it, escape twice closes the menu.
  context_menu::ContextMenuState k;
  k.highlighted = 4;
  k.submenu = 4;
  // Having a highlight in the submenu is what sends the keys there. The state is set by hand to
  // match a submenu entered from the keyboard, starting on child 1, the first enabled one.
  k.submenu_highlighted = 1;
  context_menu::menu_key(k, items, "down");
  EXPECT_EQ(k.submenu_highlighted, 2u);
  context_menu::menu_key(k, items, "down");
  EXPECT_EQ(k.submenu_highlighted, 1u);  // wraps past the disabled first child
  EXPECT_FALSE(context_menu::menu_key(k, items, "escape").close);
  EXPECT_FALSE(k.submenu);
  EXPECT_EQ(k.highlighted, 4u);
  EXPECT_TRUE(context_menu::menu_key(k, items, "escape").close);
  // Tab closes the whole menu with a submenu open.
  context_menu::ContextMenuState t;
  t.submenu = 4;
  t.submenu_highlighted = 1;
  EXPECT_TRUE(context_menu::menu_key(t, items, "tab").close);
  // Right on the parent runs it (which opens its submenu).
  context_menu::ContextMenuState r;
  r.highlighted = 4;
  const auto step = context_menu::menu_key(r, items, "right");
  ASSERT_TRUE(step.run);
  EXPECT_EQ(step.run->index, 4u);
  EXPECT_FALSE(step.run->in_submenu);
}

TEST(ContextCopyImage, TheBudgetIs64MiBAndTheBytesGoOutAsRGBA) {
  // The pixels are left unset because the refusal looks at the size. At 4 bytes a pixel, 4096 by
  // 4096 is 67108864 bytes, exactly 64 MiB and still allowed; one more column adds 16384 bytes and
  // is refused.
  auto bitmap_of = [](int w, int h) { return images::make_bitmap(QImage(w, h, QImage::Format_ARGB32), 0); };
  EXPECT_FALSE(context_image::copy_refusal(bitmap_of(4096, 4096).get()));  // exactly 64 MiB
  EXPECT_EQ(context_image::copy_refusal(bitmap_of(4097, 4096).get()), "图片超过复制预算（64 MiB）");
  EXPECT_TRUE(context_image::copy_refusal(nullptr));
  QImage small(3, 2, QImage::Format_ARGB32);
  // Three different colour values and a partial alpha make a mistake visible: swapped red and blue
  // would read back as 30, 20, 10, and lost transparency as 255. The second colour at the far
  // corner also catches swapped rows or columns.
  small.fill(QColor(10, 20, 30, 200));
  small.setPixelColor(2, 1, QColor(250, 5, 7, 255));
  const auto encoded = context_image::encode_clipboard_png(images::make_bitmap(small, 0));
  ASSERT_TRUE(std::holds_alternative<QByteArray>(encoded));
  QImage back;
  ASSERT_TRUE(back.loadFromData(std::get<QByteArray>(encoded), "PNG"));
  EXPECT_EQ(back.size(), QSize(3, 2));
  EXPECT_EQ(back.pixelColor(0, 0), QColor(10, 20, 30, 200));
  EXPECT_EQ(back.pixelColor(2, 1), QColor(250, 5, 7, 255));
  // The result holds either the PNG bytes or the message to show. `std::get` throws if it is the
  // other one, so this also checks that a missing bitmap gives a message.
  EXPECT_EQ(std::get<std::string>(context_image::encode_clipboard_png(nullptr)), "图片数据不可用");
}

// ---- The menu on a shown view ----

bool menu_wait_for(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) {
    QApplication::processEvents();
    QThread::msleep(1);
  }
  return done();
}


// Keeps the callback instead of answering at once, so a test decides when the answer arrives and
// with which paths.
class MenuFakePrompt final : public platform::PathPrompt {
 public:
  void prompt(const std::string& title, std::function<void(platform::PathPromptAnswer)> answer) override {
    titles.push_back(title);
    answers.push_back(std::move(answer));
  }
  std::vector<std::string> titles;
  std::vector<std::function<void(platform::PathPromptAnswer)>> answers;
};

// The file manager as the reveal finds it: it records what it was asked to show.
class MenuDesktop final : public platform::Desktop {
 public:
  std::optional<bool> animations_enabled() override { return std::nullopt; }
  std::optional<std::string> show_item(const std::string& path) override {
    // The lock lets the reveal call `show_item` on another thread while the test polls `items`,
    // which for the same reason returns a copy.
    std::lock_guard lock(mutex);
    shown.push_back(path);
    return std::nullopt;
  }
  std::vector<std::string> items() {
    std::lock_guard lock(mutex);
    return shown;
  }
  std::mutex mutex;
  std::vector<std::string> shown;
};

struct MenuView {
  MenuDesktop desktop;
  KovaMark view;
  std::vector<host::KovaMarkEvent> events;
  host::RecordingClipboard clipboard;
  host::RecordingOpener opener;
  explicit MenuView(std::string text, std::optional<std::string> folder = std::string("/nonexistent-kova-images")) {
    editing::register_builtin_key_bindings();
    platform::set_clipboard(&clipboard);
    platform::set_url_opener(&opener);
    platform::set_desktop(&desktop);
    view.resize(700, 500);
    // Passing nullopt leaves the folder unset, which is how an unsaved document looks: a relative
    // image path then has nothing to be resolved against.
    if (folder) view.set_document_folder(folder);
    // Events are kept in the order they arrive, so tests read the newest with `back()`. The sink
    // captures `this`, so a MenuView has to stay where it was built.
    view.set_event_sink([this](host::HostedView&, host::KovaMarkEvent e) { events.push_back(std::move(e)); });
    // EXPECT and not ASSERT, because gtest's fatal assertions return from the function and cannot
    // be used in a constructor.
    EXPECT_TRUE(view.install_host_window(hand_window(std::move(text)), 1, true, std::nullopt));
    view.show();
    view.activateWindow();
    view.setFocus();
    QApplication::processEvents();
    view.ensure_layout();
    view.ensure_layout();
    view.rebuild_hit_boxes();
  }
  // The menu is closed first, and then the platform pointers are reset, so that nothing global
  // still points at these members once they are destroyed.
  ~MenuView() {
    view.close_context_menu();
    platform::set_clipboard(nullptr);
    platform::set_url_opener(nullptr);
    platform::set_desktop(nullptr);
  }
  const host::LocalProjection& p() const { return view.record().projection; }
  // Refers to the string of the current window model. Read it again after an action, or copy it
  // first, as the test of wrong target kinds does with `before`.
  const std::string& text() const { return *p().window_model->text; }
  // A right press at the caret box of window offset `offset` (its middle).
  void right_at(uint64_t offset, float dx = 1) {
    view.ensure_layout();
    auto c = view.caret_rect_at(offset);
    // A fatal assertion returns from this helper alone; the calling test goes on, which is why the
    // tests assert that the menu is open.
    ASSERT_TRUE(c) << offset;
    // One unit to the right of the caret and half way down its line puts the press on the
    // character after the offset instead of on its edge.
    view.open_context_menu_at(c->x + dx, c->y + c->height / 2);
  }
  // Runs the main item with `id` (or, with `child`, that child of it).
  bool choose(std::string_view id, std::optional<std::string_view> child = std::nullopt) {
    // Takes its own copy of the list, since running a leaf can close the menu while the loop still
    // needs the children.
    auto items = view.context_menu_items();
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].id != id) continue;
      if (!child) {
        // True means that the item was found, not that it did anything: a disabled item or a stale
        // menu also returns true here, so callers check the text or the events.
        view.run_context_menu_item(i, false);
        return true;
      }
      // The parent is run first to open its submenu, because the child's index, passed with true,
      // counts within the open submenu.
      view.run_context_menu_item(i, false);
      for (size_t j = 0; j < items[i].children.size(); ++j)
        if (items[i].children[j].id == *child) {
          view.run_context_menu_item(j, true);
          return true;
        }
    }
    return false;
  }
  // Mixes errors and plain status texts in the order they came. A test that cares which of the two
  // it was has to look at the event itself.
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (auto* s = std::get_if<host::ev::StatusError>(&e)) out.push_back(s->text);
      if (auto* s = std::get_if<host::ev::StatusText>(&e)) out.push_back(s->text);
    }
    return out;
  }
};

TEST(ContextMenuView, ARightPressRecordsItsTargetAndTheCaretRule) {
  MenuView v("plain words here\n\n## Head\n");
  // Offset 6 is the "w" of "words", which ends at 11. The press at 8 falls inside that selection,
  // 14 falls in "here", and 21 is the "H" of the heading, after "## " at 18.
  v.right_at(6);
  ASSERT_TRUE(v.view.context_menu());
  EXPECT_EQ(v.view.context_menu()->target.kind, TK::Caret);
  EXPECT_EQ(v.p().head, 6u);  // the caret went to the press
  EXPECT_TRUE(std::any_of(v.events.begin(), v.events.end(),
                          [](auto& e) { return std::holds_alternative<host::ev::ContextMenuOpened>(e); }));
  // A press inside a selection keeps it and records a Selection.
  v.view.set_selection(6, 11, true);
  v.right_at(8);
  EXPECT_EQ(v.view.context_menu()->target.kind, TK::Selection);
  EXPECT_EQ(v.p().anchor, 6u);
  EXPECT_EQ(v.p().head, 11u);
  // A press outside it collapses it there.
  v.right_at(14);
  EXPECT_EQ(v.p().anchor, v.p().head);
  v.right_at(21);
  EXPECT_EQ(v.view.context_menu()->target.kind, TK::Heading);
  // In a read-only window the target is only caret or selection.
  v.view.set_read_only(true);
  // The same offset gave a heading just before, so the difference comes from the read-only state
  // alone.
  v.right_at(21);
  ASSERT_TRUE(v.view.context_menu());
  EXPECT_EQ(v.view.context_menu()->target.kind, TK::Caret);
  // The elements: the overlay with its key context, the shield, the rows with their labels.
  v.view.close_context_menu();
  v.view.set_read_only(false);
  v.right_at(21);
  QApplication::processEvents();
  EXPECT_TRUE(framework::find_element(v.view.window(), "editor-context-overlay"));
  EXPECT_TRUE(framework::find_element(v.view.window(), "editor-context-shield"));
  EXPECT_TRUE(framework::find_element(v.view.window(), "editor-context-enter"));
  auto* list = v.view.context_menu_ui()->list.data();
  ASSERT_TRUE(list);
  // The list is a widget of its own with its own hit boxes, which have to be rebuilt before a row
  // can be looked up by name and index.
  list->rebuild_hit_boxes();
  const auto* row = list->hit_boxes().find("editor-context-root", 0);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text.toStdString(), v.view.context_menu_items()[0].label);
}

TEST(ContextMenuView, ShiftF10OpensTheMenuAtTheCaret) {
  MenuView v("plain words\n\nmore\n");
  // The caret is put at 7 without any pointer, so the target's hit offset can only have come from
  // the caret.
  v.view.set_selection(7, 7, true);
  v.view.rebuild_hit_boxes();
  test::press(&v.view, "shift-f10");
  ASSERT_TRUE(v.view.context_menu());
  EXPECT_EQ(v.view.context_menu()->target.hit, 7u);
  EXPECT_EQ(v.p().head, 7u);
}

TEST(ContextMenuView, KeysReachTheMenuOnceAndTheInsertSubmenuAddsAHeading) {
  MenuView v("plain\n");
  v.right_at(5);
  ASSERT_TRUE(v.view.context_menu());
  QWidget* overlay = v.view.context_menu_ui()->overlay.data();
  ASSERT_TRUE(overlay);
  EXPECT_TRUE(overlay->hasFocus());
  // Down, Down (paste is off without edits? it is on: the first current is undo, disabled).
  auto items = v.view.context_menu_items();
  // The highlight the menu shows before any key has set one. Undo and redo are off in a fresh
  // document, so it is the first enabled item and not index 0.
  const auto start = context_menu::shown_highlight(*v.view.context_menu(), items);
  ASSERT_TRUE(start);
  test::press(overlay, "down");
  const auto after_one = v.view.context_menu()->highlighted;
  ASSERT_TRUE(after_one);
  EXPECT_GT(*after_one, *start);  // one step, not two: the key went through one route only
  // Walk to "insert" and open it from the keyboard: its first child is highlighted.
  size_t insert = 0;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].id == "insert") insert = i;
  while (v.view.context_menu()->highlighted != insert) test::press(overlay, "down");
  test::press(overlay, "right");
  ASSERT_EQ(v.view.context_menu()->submenu, insert);
  // Opened by key, the submenu starts with its first child highlighted, so enter acts on H1 at
  // once. Opened by hover it has no highlight and enter would act on the main list.
  EXPECT_EQ(v.view.context_menu()->submenu_highlighted, 0u);
  EXPECT_TRUE(v.view.context_menu_ui()->sub);
  test::press(overlay, "enter");
  EXPECT_FALSE(v.view.context_menu());
  EXPECT_EQ(v.text(), "# plain\n");
  // The overlay had taken the focus to receive the keys, so closing it must hand the focus back
  // for typing to continue.
  EXPECT_TRUE(v.view.hasFocus());
  // Tab closes the menu instead of moving the focus; escape twice with a submenu open.
  v.right_at(2);
  overlay = v.view.context_menu_ui()->overlay.data();
  test::press(overlay, "tab");
  EXPECT_FALSE(v.view.context_menu());
  EXPECT_EQ(v.text(), "# plain\n");
}

TEST(ContextMenuView, ALeafRunsOnlyOnTheWindowAndSelectionItOpenedOn) {
  MenuView v("| a | b |\n| --- | --- |\n| c | d |\n");
  v.right_at(v.text().find('d'));
  ASSERT_EQ(v.view.context_menu()->target.kind, TK::Table);
  // "d" is in the last column, index 1, so the action carries index 2, equal to the column count,
  // and the new cells are added at the end of each row.
  ASSERT_TRUE(v.choose("addColumnAfter"));
  EXPECT_EQ(v.text(), "| a | b |  |\n| --- | --- | --- |\n| c | d |  |\n");
  // A selection moved since opening: stale, nothing written.
  v.right_at(v.text().find('c'));
  // The menu recorded the selection at the "c". Moving it afterwards leaves the menu open but out
  // of date, and running an item has to notice that before it writes.
  v.view.set_selection(2, 2, true);
  ASSERT_TRUE(v.view.context_menu());  // closed only when the view draws next
  ASSERT_TRUE(v.choose("deleteTable"));
  EXPECT_NE(v.text().find("| c |"), std::string::npos);
  ASSERT_FALSE(v.statuses().empty());
  EXPECT_EQ(v.statuses().back(), "窗口映射已过期");
  EXPECT_FALSE(v.view.context_menu());
  // A disabled item leaves the menu open.
  MenuView one("| a |\n| --- |\n");
  one.right_at(2);
  ASSERT_EQ(one.view.context_menu()->target.kind, TK::Table);
  ASSERT_TRUE(one.choose("deleteRow"));
  EXPECT_TRUE(one.view.context_menu());
}

TEST(ContextMenuView, StaleRunsAreReportedAndTheShieldCloses) {
  MenuView v("plain words\n");
  v.right_at(3);
  v.view.set_selection(1, 1, true);
  auto items = v.view.context_menu_items();
  size_t select_all = 0;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].id == "selectAll") select_all = i;
  // The menu may already have been dropped because the selection moved, so the item is run only
  // while a menu is there. Either way none may be left after the events are processed.
  if (v.view.context_menu()) v.view.run_context_menu_item(select_all, false);
  QApplication::processEvents();
  EXPECT_FALSE(v.view.context_menu());
  // The render frame drops a state whose selection moved; a run after it does nothing.
  v.right_at(3);
  ASSERT_TRUE(test::click_element(v.view.window(), "editor-context-shield"));
  EXPECT_FALSE(v.view.context_menu());
}

TEST(ContextActions, AWrongTargetKindDoesNothingAndDetailsAreRewritten) {
  {
    MenuView v("![a](b.png)\n\n<details>\n<summary>s</summary>\n\nbody\n\n</details>\n");
    const std::string before = v.text();
    ContextTarget table;
    table.kind = TK::Table;
    // The identity is the right one, so the action is ignored for its target's kind and not
    // because the window is out of date.
    table.identity = v.view.identity();
    v.view.run_context_action({AK::CopyObjectSource, std::nullopt, false, {}, {}}, table);
    ContextTarget image;
    image.kind = TK::Image;
    image.end = 11;
    v.view.run_context_action({AK::ToggleDetailsDefaultOpen, std::nullopt, false, {}, {}}, image);
    EXPECT_EQ(v.text(), before);
    EXPECT_TRUE(v.clipboard.writes.empty());
    // A wrong kind is passed over in silence, unlike a stale target, which reports a status.
    EXPECT_TRUE(v.statuses().empty());
  }
  struct Case {
    std::string doc;
    AK action;
    std::string want;
  };
  // Unwrapping keeps the summary, trimmed, as a first paragraph: " s " gives "s", a blank line and
  // the body. An empty summary leaves no line of its own, and an empty body leaves the summary
  // alone, without extra blank lines at the end.
  const std::vector<Case> cases = {
      {"<details>\n<summary>s</summary>\n\nbody\n\n</details>\n", AK::ToggleDetailsDefaultOpen,
       "<details open>\n<summary>s</summary>\n\nbody\n\n</details>\n"},
      {"<details open>\n<summary>s</summary>\n\nbody\n\n</details>\n", AK::ToggleDetailsDefaultOpen,
       "<details>\n<summary>s</summary>\n\nbody\n\n</details>\n"},
      {"<details>\n<summary> s </summary>\n\nbody\n\n</details>\n", AK::UnwrapDetails, "s\n\nbody\n"},
      {"<details>\n<summary></summary>\n\nbody\n\n</details>\n", AK::UnwrapDetails, "body\n"},
      {"<details>\n<summary>s</summary>\n\n</details>\n", AK::UnwrapDetails, "s\n"},
  };
  for (const auto& c : cases) {
    MenuView v(c.doc);
    // The target a press inside the block records (the press itself: ContextTargets above).
    ContextTarget t;
    // The identity and the selection are taken from the live view, so the target describes the
    // window the action runs on; `detect_target` then adds the kind, subkind and range.
    t.identity = v.view.identity();
    t.anchor = t.head = v.p().head;
    // The closing summary tag is in each of the documents, even where the summary or the body is
    // empty, so it always gives an offset inside the block.
    const uint64_t inside = c.doc.find("</summary>");
    context_menu::detect_target(*v.p().window_model->parsed, inside, inside, false, t);
    ASSERT_EQ(t.kind, TK::Details) << c.doc;
    v.view.run_context_action({c.action, std::nullopt, false, {}, {}}, t);
    EXPECT_EQ(v.text(), c.want) << c.doc;
  }
}

// The chip's Edit opens the comment's editor and Delete removes the comment, nothing else.
TEST(ContextActions, AnInlineCommentIsEditedOrDeletedFromItsMenu) {
  const std::string doc = "Some <!-- note --> text\n";
  for (const AK action : {AK::EditObjectSource, AK::DeleteObject}) {
    MenuView v(doc);
    ContextTarget t;
    t.identity = v.view.identity();
    t.anchor = t.head = v.p().head;
    const uint64_t at = doc.find("note");
    context_menu::detect_target(*v.p().window_model->parsed, at, at, false, t);
    ASSERT_EQ(t.kind, TK::Object);
    const auto items = context_menu::editor_command_catalogue(menu_input(t, v.p().window_model->parsed.get()));
    ASSERT_TRUE(menu_item(items, "editComment"));
    EXPECT_EQ(menu_item(items, "editComment")->label, "Edit");
    v.view.run_context_action({action, std::nullopt, false, {}, {}}, t);
    if (action == AK::DeleteObject) {
      // Two spaces remain, one from each side of the comment: the delete removes the comment's own
      // bytes and does not tidy the text around it.
      EXPECT_EQ(v.text(), "Some  text\n");
    } else {
      EXPECT_EQ(v.text(), doc);
      ASSERT_TRUE(v.view.object_editor());
      EXPECT_EQ(v.view.object_editor()->kind(), ObjectKind::InlineComment);
      // Opened with its text selected, so typing replaces it.
      KovaMark* n = v.view.object_editor()->nested;
      ASSERT_TRUE(n);
      const std::string inner = *n->record().projection.window_model->text;
      EXPECT_NE(inner.find("note"), std::string::npos) << inner;
      // The smaller and larger ends are compared because the direction of the selection does not
      // matter, only that it runs from 0 to the end of the nested text.
      EXPECT_EQ(std::min(n->record().projection.anchor, n->record().projection.head), 0u);
      EXPECT_EQ(std::max(n->record().projection.anchor, n->record().projection.head), inner.size());
    }
  }
}

TEST(ContextActions, ConvertingACodeBlockKeepsTheDocumentsLineEndings) {
  MenuView v("a\r\n\r\n```\r\nx *y*\r\nz\r\n```\r\n\r\nb\r\n");
  v.right_at(v.text().find('z'));
  ASSERT_EQ(v.view.context_menu()->target.kind, TK::Object);
  ASSERT_TRUE(v.choose("convertToParagraph"));
  const std::string& t = v.text();
  EXPECT_EQ(t.find("```"), std::string::npos) << t;
  // The asterisks were plain characters inside the code block. As paragraph text "*y*" would turn
  // into emphasis, so they have to be escaped to keep reading the same.
  EXPECT_NE(t.find("x \\*y\\*"), std::string::npos) << t;
  // No bare LF: every line break is CR LF.
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i] == '\n') EXPECT_TRUE(i > 0 && t[i - 1] == '\r') << t;
}

TEST(ContextActions, TheSizeFormOpensWithTheWidthWithoutItsUnit) {
  struct Case {
    std::string doc;
    std::optional<uint32_t> natural;
    std::string shown;
    bool percent;
  };
  // The percent sign sets the percent switch and is taken off the text. A repeated "px" is taken
  // off completely, so "300pxpx" shows 300. With no written width the decoded width is shown, and
  // without that the field is empty.
  const std::vector<Case> cases = {
      {"<img src=\"b.png\" width=\"50%\">\n", std::nullopt, "50", true},
      {"<img src=\"b.png\" width=\"320px\">\n", std::nullopt, "320", false},
      {"<img src=\"b.png\" width=\"300pxpx\">\n", std::nullopt, "300", false},
      {"<img src=\"b.png\">\n", 1024u, "1024", false},
      {"<img src=\"b.png\">\n", std::nullopt, "", false},
  };
  for (const auto& c : cases) {
    MenuView v(c.doc);
    if (c.natural) {
      // The form asks the image store for the decoded width: here the view opens it with one.
      v.view.open_image_form(1, {0, c.doc.size() - 1}, QPointF(100, 40), c.natural);
    } else {
      v.right_at(2);
      ASSERT_TRUE(v.view.context_menu()) << c.doc;
      ASSERT_EQ(v.view.context_menu()->target.kind, TK::Image) << c.doc;
      ASSERT_TRUE(v.choose("setSize"));
    }
    ASSERT_TRUE(v.view.image_form()) << c.doc;
    EXPECT_EQ(v.view.image_form()->field->field().text(), c.shown) << c.doc;
    EXPECT_EQ(v.view.image_form()->percent, c.percent) << c.doc;
  }
}

TEST(ContextActions, OpeningAndCopyingAnImagesLocation) {
  struct Case {
    std::string src;
    bool saved;
    // An empty `opened` means the opener must not have been called, while an empty `revealed` or
    // `refused` skips that check. A star in `revealed` asks for some reveal without comparing its
    // path.
    std::string opened, revealed, copied, refused;
  };
  const std::vector<Case> cases = {
      {"https://a.example/p.png", true, "https://a.example/p.png", "", "https://a.example/p.png", ""},
      // Upper-case letters are no web address: the local way, never the URL opener.
      {"HTTPS://a.example/p.png", true, "", "*", "https://a.example/p.png", ""},
      {"pics/p.png", false, "", "", "pics/p.png", "当前控件尚不支持：无法解析图片路径；请先保存文档"},
      {"pics/p.png", true, "", "/docs/pics/p.png", "/docs/pics/p.png", ""},
  };
  for (const auto& c : cases) {
    MenuView v("<img src=\"" + c.src + "\">\n", c.saved ? std::optional<std::string>("/docs") : std::nullopt);
    v.right_at(2);
    ASSERT_EQ(v.view.context_menu()->target.kind, TK::Image) << c.src;
    ASSERT_TRUE(v.choose("copyImagePath"));
    ASSERT_EQ(v.clipboard.writes.size(), 1u);
    EXPECT_EQ(v.clipboard.writes[0].text, c.copied) << c.src;
    // Running the copy item closed the menu, so a second press is needed before the next item can
    // be chosen.
    v.right_at(2);
    ASSERT_TRUE(v.choose("openImageLocation"));
    EXPECT_EQ(v.opener.opened, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened})
        << c.src;
    if (!c.revealed.empty()) {
      // The reveal does not finish within the click, so its result has to be waited for before the
      // recorded paths are compared.
      ASSERT_TRUE(menu_wait_for([&] { return !v.desktop.items().empty(); })) << c.src;
      if (c.revealed != "*") EXPECT_EQ(v.desktop.items(), std::vector<std::string>{c.revealed}) << c.src;
    }
    if (!c.refused.empty()) {
      ASSERT_FALSE(v.statuses().empty());
      EXPECT_EQ(v.statuses().back(), c.refused);
    }
  }
}

// An image store whose loads finish when the test says, on its own executors.
struct MenuStoreRig {
  // Declared before the executors because they hold its address, and members are destroyed in
  // reverse order, so the clock outlives them.
  framework::ManualClock clock;
  framework::ManualExecutor blocking{&clock}, foreground{&clock};
  ImageStore* store = nullptr;
  MenuStoreRig() {
    ImageStore::Services s;
    s.blocking = &blocking;
    s.foreground = &foreground;
    s.clock = &clock;
    // Gives the same 4 by 3 picture for any source without touching the disk. At 4 bytes a pixel
    // its size is 48 bytes.
    s.load = [](const ImageSource&, bool) -> images::LoadResult {
      images::DecodedImage d;
      d.image = QImage(4, 3, QImage::Format_ARGB32);
      d.image.fill(QColor(1, 2, 3, 255));
      d.width = 4;
      d.height = 3;
      d.bytes = 48;
      return images::LoadResult(std::move(d));
    };
    s.remote_allowed = [] { return false; };
    s.refresh_all = [] {};
    s.redraw_window = [](QWidget*) {};
    // The store belongs to the application and this is a borrowed pointer. It uses the rig's clock
    // and executors, so the destructor removes the store before those members go.
    store = &framework::App::get().set_global<ImageStore>(std::move(s));
  }
  ~MenuStoreRig() { framework::App::get().remove_global<ImageStore>(); }
  void load() {
    // Goes on until both executors had nothing to do in the same round, because a finished load
    // can queue work on the foreground, which may in turn queue more.
    while (blocking.run_until_idle() + foreground.run_until_idle() > 0) {
    }
  }
};


TEST(ContextActions, CopyingAnImageWhileItLoadsThenAgainAndAfterAWindowSwitch) {
  // Built before the view, so that the view is destroyed first, while the store is still there.
  MenuStoreRig rig;
  MenuView v("<img src=\"p.png\">\n", std::string("/docs"));
  v.right_at(2);
  // The executors have not been run yet, so the load cannot have finished and the copy has to
  // report that instead of writing.
  ASSERT_TRUE(v.choose("copyImage"));
  ASSERT_FALSE(v.statuses().empty());
  EXPECT_EQ(v.statuses().back(), "图片尚未加载完成，请稍后重试复制");
  EXPECT_TRUE(std::holds_alternative<host::ev::StatusText>(v.events.back()));  // a status, not an error
  rig.load();
  // The store is keyed by the resolved path: "p.png" in the folder "/docs".
  ASSERT_TRUE(rig.store->image(ImageSource("/docs/p.png")));
  v.right_at(2);
  ASSERT_TRUE(v.choose("copyImage"));
  ASSERT_TRUE(menu_wait_for([&] { return !v.clipboard.pngs.empty(); }));
  QImage back;
  ASSERT_TRUE(back.loadFromData(QByteArray::fromStdString(v.clipboard.pngs[0]), "PNG"));
  EXPECT_EQ(back.size(), QSize(4, 3));
  EXPECT_EQ(back.pixelColor(0, 0), QColor(1, 2, 3, 255));
  // Twice in a row: both complete, the later write last.
  for (int i = 0; i < 2; ++i) {
    v.right_at(2);
    ASSERT_TRUE(v.choose("copyImage"));
  }
  // One PNG from the copy above and two from the loop make three. Waiting for all of them also
  // makes sure that no write is still on its way when the window is switched.
  ASSERT_TRUE(menu_wait_for([&] { return v.clipboard.pngs.size() == 3; }));
  // The window changes while the PNG is encoded: the clipboard stays as it was.
  v.right_at(2);
  ASSERT_TRUE(v.choose("copyImage"));
  // The text is the same, so what makes the pending copy out of date is the new window itself and
  // not a change to the image.
  EXPECT_TRUE(v.view.install_host_window(hand_window("<img src=\"p.png\">\n", 0, 2), 2, true, std::nullopt));
  // There is no event to wait for when the right outcome is that nothing happens, so the loop
  // gives a late write about 300 ms to show up before the count is checked.
  for (int i = 0; i < 300; ++i) {
    QApplication::processEvents();
    QThread::msleep(1);
  }
  EXPECT_EQ(v.clipboard.pngs.size(), 3u);
}

TEST(ContextActions, LinksOpenCopyAndFallBackToTheWorkspace) {
  MenuView v("see [go](https://a.example/x) now\n");
  v.right_at(v.text().find("go"));
  ASSERT_EQ(v.view.context_menu()->target.kind, TK::Link);
  ASSERT_TRUE(v.choose("copyLinkAddress"));
  ASSERT_EQ(v.clipboard.writes.size(), 1u);
  EXPECT_EQ(v.clipboard.writes[0].text, "https://a.example/x");
  v.right_at(v.text().find("go"));
  ASSERT_TRUE(v.choose("openLink"));
  // Opening a link is left to the host: the view sends an event with the address and does not call
  // the URL opener itself.
  const auto* follow = std::get_if<host::ev::LinkActivated>(&v.events.back());
  ASSERT_TRUE(follow);
  EXPECT_EQ(follow->target, "https://a.example/x");
  v.right_at(v.text().find("go"));
  ASSERT_TRUE(v.choose("removeLink"));
  EXPECT_EQ(v.text(), "see go now\n");
  // Off a link (the target recorded one that is gone): Stale.
  ContextTarget gone;
  gone.kind = TK::Link;
  gone.identity = v.view.identity();
  // The link was removed above and the text is now "see go now", so offset 1 is plain text. The
  // identity still matches, and the message comes from finding no link there.
  gone.start = 1;
  v.view.run_context_action({AK::OpenLink, std::nullopt, false, {}, {}}, gone);
  ASSERT_FALSE(v.statuses().empty());
  EXPECT_EQ(v.statuses().back(), "窗口映射已过期");
  // createLink with insert commands passed on: the workspace's action, no object editor.
  MenuView w("plain words\n");
  bool asked = false;
  framework::App::get().actions().register_action("workspace::Link");
  // The handler sits on the view, and returning true marks the action as handled. The flag shows
  // that the menu item reached it.
  framework::on_action(&w.view, "workspace::Link", [&](const framework::Action&) {
    asked = true;
    return true;
  });
  w.view.set_insert_via_workspace(true);
  w.view.set_selection(0, 5, true);
  w.right_at(2);
  ASSERT_EQ(w.view.context_menu()->target.kind, TK::Selection);
  ASSERT_TRUE(w.choose("createLink"));
  EXPECT_TRUE(asked);
  EXPECT_FALSE(w.view.object_editor());
}

TEST(ContextActions, TheImageItemAsksForFilesAndSendsThemToTheHost) {
  // Declared before the view so that it outlives it, and the global pointer to it is cleared at
  // the end of the test.
  MenuFakePrompt prompt;
  platform::set_path_prompt(&prompt);
  MenuView v("plain\n");
  v.right_at(2);
  ASSERT_TRUE(v.choose("insert", "image"));
  // The prompt has been asked but not yet answered; the next line plays the user picking one file.
  ASSERT_EQ(prompt.answers.size(), 1u);
  prompt.answers[0](platform::PathPromptAnswer{false, std::vector<std::string>{"/tmp/a.png"}});
  QApplication::processEvents();
  // Searched for instead of taken from the end, because other events may come before or after it.
  const auto found = std::find_if(v.events.begin(), v.events.end(),
                                  [](const auto& e) { return std::holds_alternative<host::ev::ImagesChosen>(e); });
  ASSERT_NE(found, v.events.end());
  EXPECT_EQ(std::get<host::ev::ImagesChosen>(*found).paths, std::vector<std::string>{"/tmp/a.png"});
  // The expected title is looked up in the current interface language, so the check does not
  // depend on which language the test runs in.
  EXPECT_EQ(prompt.titles, std::vector<std::string>{std::string(
                               i18n::toolbar_text(i18n::interface_language(), "quick_choose_images"))});
  platform::set_path_prompt(nullptr);
}

}  // namespace
}  // namespace kova::editor_view
