// The editor's context menu as data: what lay under the pointer when it opened (the target),
// the items the catalogue builds for that target, and the navigation rules of the open menu.
// Everything here is a pure function of its inputs; the view (context_menu_ui.cpp) feeds it its
// state and draws the answer, and runs a chosen item's action (context_actions.cpp).
//
//   CatalogueInput in = view.catalogue_input();               // editability, settings, language
//   auto items = context_menu::editor_command_catalogue(in);   // rebuilt on every call
//   auto step = context_menu::menu_key(state, items, "down");  // moves the highlight
//   if (step.run) view.run_context_menu_item(step.run->index, step.run->in_submenu);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document_host/records.h"
#include "kova_mark/parse.h"
#include "kova_mark/table_model.h"
#include "objects/window_identity.h"

namespace kova::context_menu {

// What lay under the pointer when the menu opened; recorded once, never updated.
struct ContextTarget {
  enum class Kind : uint8_t { Caret = 0, Selection = 1, Link = 2, Heading = 3, Object = 4, Table = 5, Details = 6, Image = 7 };
  WindowIdentity identity;
  Kind kind = Kind::Caret;
  // Heading: level 1..6; Object: the ObjectKind byte (0 code, 10 Mermaid, 7 block formula);
  // Table: 1 with a header row; Details: 1 when it opens by default.
  uint8_t subkind = 0;
  uint64_t start = 0, end = 0;  // window offsets
  uint64_t row = 0, column = 0, row_count = 0, column_count = 0;
  uint64_t anchor = 0, head = 0;  // the selection after the caret rule (document offsets)
  float x = 0, y = 0;             // the press, in view coordinates
  uint64_t hit = 0;               // window offset under the pointer
  bool operator==(const ContextTarget&) const = default;
};

// What choosing an item does (31 kinds, in this order).
struct ContextMenuAction {
  enum class Kind : uint8_t {
    None, Edit, Undo, Redo, Cut, Copy, Paste, SelectAll, Find, EditLink, OpenLink, CopyLinkAddress, RemoveLink,
    InsertInlineComment, InsertInlineMath, InsertImage, EditObjectSource, CopyObjectSource, SelectCodeLanguage,
    ConvertToParagraph, DeleteObject, Table, ToggleDetailsDefaultOpen, UnwrapDetails, AlignImage, ImageOriginalSize,
    SetImageSize, EditImageAlt, OpenImageLocation, CopyImage, CopyImagePath
  };
  Kind kind = Kind::None;
  std::optional<host::EditorCommand> command;  // Edit
  bool plain = false;                          // Paste
  TableAction table;                           // Table
  std::string align;                           // AlignImage: "left", "center" or "right"
};
inline constexpr size_t kActionKinds = 31;

struct ContextMenuItem {
  std::string shortcut;
  std::vector<ContextMenuItem> children;
  ContextMenuAction action;
  std::string label;
  std::string_view id;    // empty for a separator
  std::string_view icon;  // "icons/{icon}.svg"
  bool enabled = true;
  bool checked = false;
  bool danger = false;
  bool separator = false;
};

// The view's state the catalogue reads, taken when the list is built.
struct CatalogueInput {
  const ContextTarget* target = nullptr;  // none: no open menu, an empty list
  const parse::ParsedWindow* window = nullptr;
  bool editable = false;  // the view accepts edits
  bool objects = false;   // not read-only and the active view
  bool hosted = false;    // a document's editor, not a nested one
  bool can_undo = false, can_redo = false;
  std::string language = "zh-CN";
  std::string code_language;  // defaultCodeBlockLanguage as stored
  std::string diagram_type;   // defaultDiagramType as stored
  // The label of a shortcut command's bindings ("" for none); none: no hints.
  std::function<std::string(std::string_view)> shortcut_label;
};

std::vector<ContextMenuItem> editor_command_catalogue(const CatalogueInput& in);

// The labels of the shortcut table's commands, installed by start-up as a global (the shortcut
// table sits above the editor); without it the items show no hints.
struct ShortcutLabels {
  std::function<std::string(std::string_view)> label;
};
// Fills `shortcut` of every item, children included, from the command its id names.
void attach_shortcut_hints(std::vector<ContextMenuItem>& items, const std::function<std::string(std::string_view)>& label);
// The shortcut command of an item id; empty when the item has none.
std::string_view shortcut_command(std::string_view id);

// The insert templates.
inline constexpr std::string_view kCalloutTemplate = "> [!NOTE]\n> ";
inline constexpr uint64_t kCalloutCaret = 12;
inline constexpr std::string_view kMathBlockTemplate = "$$\nE = mc^2\n$$";
inline constexpr uint64_t kTableRows = 3, kTableColumns = 3;
// The Mermaid template of a `defaultDiagramType` value (the flowchart for any other).
std::string_view diagram_template_for(std::string_view type);

// ---- Opening ----

// The caret rule: with a non-empty selection that holds the press (ends included) it stays,
// else the caret goes to the press.
bool keeps_selection(uint64_t anchor, uint64_t head, uint64_t press);
// Image ranges grow over a "{...}" attribute block that follows, up to its first "}".
uint64_t extend_image_end(std::string_view text, uint64_t end);
// The target's kind and ranges at window offset `u` (document offset `p`), in the detection
// order; `selection` is whether the selection is non-empty. Fills kind, subkind, start, end and
// the table fields.
void detect_target(const parse::ParsedWindow& window, uint64_t u, uint64_t p, bool selection, ContextTarget& out);

// ---- The open menu ----

struct ContextMenuState {
  std::optional<size_t> highlighted, submenu, submenu_highlighted;
  ContextTarget target;
  float last_x = 0, last_y = 0;
  bool keyboard = false;
};

// An item can be reached by keys and run: enabled and not a separator.
bool navigable(const ContextMenuItem& item);
// The main list's shown highlight: the state's, else the first navigable item.
std::optional<size_t> shown_highlight(const ContextMenuState& state, const std::vector<ContextMenuItem>& items);

// What a key does to the open menu.
struct KeyStep {
  struct Run {
    size_t index = 0;
    bool in_submenu = false;
  };
  std::optional<Run> run;  // an item to run (a leaf, or a parent whose submenu opens)
  bool close = false;      // the whole menu closes
  bool scroll_main = false, scroll_sub = false;
};
// Applies the key to `state` (highlights, submenu) and says what else happens. Names under 2
// or over 6 characters, and unknown ones, change nothing.
KeyStep menu_key(ContextMenuState& state, const std::vector<ContextMenuItem>& items, std::string_view key);

// A pointer move over a row of the main list (`in_submenu` false) or of the submenu, at (x, y):
// false when nothing changed (the same position as the last move).
bool pointer_over(ContextMenuState& state, const std::vector<ContextMenuItem>& items, size_t row, bool in_submenu,
                  float x, float y);

// The item a run addresses: child `index` of the open submenu's parent, or item `index` of the
// main list; none when out of range or no submenu is open.
const ContextMenuItem* item_at(const ContextMenuState& state, const std::vector<ContextMenuItem>& items, size_t index,
                               bool in_submenu);

}  // namespace kova::context_menu
