// The editing commands of a window's active document. Each command is one step: a short body run
// inside an update of the active tab's DocumentHost that calls exactly one host operation. Every
// trigger of a command (its action, its toolbar button, the command dispatcher, a popup) runs the
// same step, so a command edits the same way from each.
//
//   editing_steps::underline(host);                    // the step alone
//   workspace.underline();                             // gated, the step, then focus to the editor
//   run_toolbar_command(workspace, 4, {x, y});          // the "underline" button: the same edit
//
// The gates and the focus move belong to the trigger (Workspace::forward_to_active_document);
// refusals inside a step are the host's and the view's to report.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "document_host/document_host.h"

namespace kova::workspace {

class Workspace;

namespace editing_steps {

using host::DocumentHost;
using host::EditStatus;
using host::RequestIdentity;

// A step without arguments of its own.
using Step = void (*)(DocumentHost&);

// Inline formats: the host picks the kind from the opening marker.
void bold(DocumentHost& host);
void italic(DocumentHost& host);
void inline_code(DocumentHost& host);
void strikethrough(DocumentHost& host);
void underline(DocumentHost& host);
void highlight(DocumentHost& host);
// No marker of their own: sent as inline format kinds 6 and 7.
void superscript(DocumentHost& host);
void subscript(DocumentHost& host);
void clear_formatting(DocumentHost& host);

// Headings: level 0 is a paragraph.
void heading(DocumentHost& host, uint8_t level);
void paragraph(DocumentHost& host);
void heading_1(DocumentHost& host);
void heading_2(DocumentHost& host);
void heading_3(DocumentHost& host);
void heading_4(DocumentHost& host);
void heading_5(DocumentHost& host);
void heading_6(DocumentHost& host);
void promote_or_demote(DocumentHost& host, bool promote);
void promote_heading(DocumentHost& host);
void demote_heading(DocumentHost& host);

// Line prefixes.
void quote(DocumentHost& host);
void bullet_list(DocumentHost& host);
void task_list(DocumentHost& host);
void ordered_list(DocumentHost& host);

// Blocks.
void callout(DocumentHost& host);
void details(DocumentHost& host);
void horizontal_rule(DocumentHost& host);
// Takes `defaultCodeBlockLanguage` as it reads when the step runs.
void code_block(DocumentHost& host);
void display_math(DocumentHost& host);
// The dispatcher's diagram: types 1..8 are the template rows 0..7; any other type takes the row
// that `defaultDiagramType` names when the step runs.
void diagram_by_type(DocumentHost& host, uint8_t type);

// Structures inserted through the session.
void footnote(DocumentHost& host);
void table_of_contents(DocumentHost& host);

// History: the host decides for itself whether it may.
void undo(DocumentHost& host);
void redo(DocumentHost& host);

// The popups' steps, checked against the identity captured when the popup opened; they hand the
// edit result back. A diagram index of 8 or more never reaches a step: Range.
EditStatus display_math_checked(DocumentHost& host, const RequestIdentity& identity);
EditStatus diagram_checked(DocumentHost& host, const RequestIdentity& identity, size_t index);

}  // namespace editing_steps

// The callout's template: the caret goes after it, ready for the first line.
inline constexpr std::string_view kCalloutTemplate = "> [!NOTE]\n> ";
inline constexpr uint64_t kCalloutCaret = 12;


// ---- the actions that forward to the active document ----

// Each action's listener runs its member (the forwarding gates, the step, the focus move);
// "editor::Undo" and "editor::Redo" run the reduced form. "workspace::InsertCallout" and
// "workspace::InsertDetails" are not here: they go through the command dispatcher.
struct EditingAction {
  std::string_view name;
  void (*run)(Workspace&);
};
inline constexpr size_t kEditingActionCount = 27;
extern const std::array<EditingAction, kEditingActionCount> kEditingActions;
// The member of an action of the table; none for another name.
void (*editing_action(std::string_view name))(Workspace&);

// ---- the toolbar command table ----

// Where the toolbar shows a button, in window pixels.
struct ToolbarPoint {
  float x = 0;
  float y = 0;
  bool operator==(const ToolbarPoint&) const = default;
};

// What a toolbar button opens at itself.
enum class ToolbarOpener : uint8_t { None = 0, Math = 1, Diagram = 2, Table = 3, Link = 4 };

using ToolbarHandler = void (*)(Workspace&, ToolbarPoint anchor);

struct ToolbarCommand {
  bool opens_at_button = false;
  ToolbarOpener opener = ToolbarOpener::None;
  std::string_view id;
  ToolbarHandler handler = nullptr;
  uint8_t presentation = 0;  // read by the toolbar alone
};

inline constexpr size_t kToolbarCommandCount = 21;
extern const std::array<ToolbarCommand, kToolbarCommandCount> kToolbarCommands;

// Runs the row's handler (a button click, or the row chosen in the more-tools popup); an index of
// 21 or more runs nothing.
void run_toolbar_command(Workspace& workspace, size_t index, ToolbarPoint anchor);
std::optional<size_t> toolbar_command_index(std::string_view id);

// The toolbar's other buttons: "search", "outline", "split-guide" and "hide-toolbar" run the
// listener of their action ("workspace::Find", "workspace::ToggleOutline",
// "workspace::ToggleSplitGuide", "workspace::ToggleToolbar"); "more-tools" opens or closes its
// popup at the click. False for another id.
bool click_toolbar_button(Workspace& workspace, std::string_view element_id, ToolbarPoint click);

}  // namespace kova::workspace
