// The toolbar above the document area: how many formatting tools fit the width the editor area
// had in the last frame, what each tool draws, the mode segment's sliding indicator, and the
// popups four of its elements open (0 content width, 1 formula, 2 diagram, 3 more tools).
//
//   auto fit = toolbar::fit_tools({800, true, false, true});  // right-outline, split: 10 tools
//   toolbar::step_highlight(popup, 7, 2, true) ;            // diagram row 7, Down: row 0
//   controller.toggle_toolbar_popup(2, x, y);                // the diagram tool's click
//
// The rules are free functions of numbers so tests read them directly; the strip and the popup
// widgets (toolbar_view.h) mirror what the workspace keeps; toolbar_controller.h draws them.
#pragma once

#include <QPointer>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "components/icons.h"
#include "document_host/document_host.h"
#include "editing/editing_steps.h"
#include "framework/clock.h"

namespace kova::workspace_panels {

// What a toolbar popup captured when it opened. Built from a kind alone it holds no identity:
// a commit then only closes it.
struct ToolbarPopup {
  ToolbarPopup() = default;
  ToolbarPopup(uint8_t popup_kind) : kind(popup_kind) {}  // NOLINT: a bare kind is a popup
  std::optional<host::RequestIdentity> request;  // none for the content-width popup
  QPointer<host::DocumentHost> host;
  bool inline_allowed = false;
  // The list row to bring into sight at the next frame (the title rows of the diagram list count).
  std::optional<uint32_t> scroll_to_row;
  float click_x = 0, click_y = 0;
  uint32_t highlighted = 0;
  bool keyboard_navigated = false;
  uint8_t kind = 0;
};
inline bool operator==(const ToolbarPopup& popup, uint8_t kind) { return popup.kind == kind; }

// The toolbar row's show/hide motion, which the window's frame starts and reads each frame.
inline constexpr framework::Millis kToolbarMotion{220};
struct ToolbarMotion {
  framework::Instant start{};
  uint64_t generation = 0;
  float from = 0;
  float to = 1;
  framework::Millis duration = kToolbarMotion;
  float value(framework::Instant now) const;  // eased, from..to
  bool running(framework::Instant now) const { return now - start < duration; }
};

}  // namespace kova::workspace_panels

// Beside the diagram templates (diagram_templates.h), which share the name.
namespace kova::workspace_panels::toolbar {

using workspace_panels::ToolbarPopup;

inline constexpr uint8_t kWidthPopup = 0, kFormulaPopup = 1, kDiagramPopup = 2, kMoreToolsPopup = 3;
inline constexpr float kToolSlot = 36;       // a tool's width with its gap
inline constexpr float kAllToolsWidth = 752;  // room for the whole set
inline constexpr int kStripHeight = 44;
inline constexpr float kCompactWidthLimit = 820;  // up to this the width control is compact
inline constexpr float kGroupMarginLimit = 620;   // above this the right group keeps a margin

// Anchor cells, in the order the workspace keeps them.
inline constexpr size_t kWidthCell = 0, kMathCell = 1, kDiagramCell = 2, kTableCell = 3, kLinkCell = 4,
                        kMoreCell = 5, kCellCount = 6;

// What a tool's click opens when it forwards no editing step.
enum class ToolOpens : uint8_t { Nothing = 0, Link, Table, Formula, Diagram, InlineComment };

// One row per tool, in the order the strip shows them: its command id (also its label's key),
// how it is drawn, what a click runs and the shortcut command whose keys its tooltip names.
struct Tool {
  std::string_view key;
  components::Icon icon;
  uint8_t mark = 0;                     // the inline mark that shows it active; 0 none
  std::optional<size_t> anchor_cell;    // anchored tools record their bounds
  editing_steps::Step step = nullptr;   // forwarded to the active document
  ToolOpens opens = ToolOpens::Nothing;  // what it opens at the button otherwise
  std::string_view shortcut;  // empty: the tooltip shows the label alone
};

namespace tool_rows {
constexpr Tool forwarding(std::string_view key, components::Icon icon, editing_steps::Step step,
                          std::string_view shortcut, uint8_t mark = 0) {
  return Tool{key, icon, mark, std::nullopt, step, ToolOpens::Nothing, shortcut};
}
constexpr Tool opening(std::string_view key, components::Icon icon, ToolOpens opens, std::optional<size_t> cell,
                       std::string_view shortcut) {
  return Tool{key, icon, 0, cell, nullptr, opens, shortcut};
}
}  // namespace tool_rows

inline constexpr std::array kTools = {
    tool_rows::forwarding("h1", components::Icon::Heading1, editing_steps::heading_1, "heading-1"),
    tool_rows::forwarding("bold", components::Icon::Bold, editing_steps::bold, "bold", 0x01),
    tool_rows::forwarding("italic", components::Icon::Italic, editing_steps::italic, "italic", 0x02),
    tool_rows::forwarding("strike", components::Icon::Strikethrough, editing_steps::strikethrough, "strike", 0x04),
    tool_rows::forwarding("underline", components::Icon::Underline, editing_steps::underline, "underline", 0x08),
    tool_rows::forwarding("highlight", components::Icon::Highlighter, editing_steps::highlight, "highlight", 0x10),
    tool_rows::forwarding("superscript", components::Icon::Superscript, editing_steps::superscript, "", 0x20),
    tool_rows::forwarding("subscript", components::Icon::Subscript, editing_steps::subscript, "", 0x40),
    tool_rows::opening("link", components::Icon::Link, ToolOpens::Link, kLinkCell, "menu-link"),
    // Runs at once like the dispatcher's inline comment.
    tool_rows::opening("inline-comment", components::Icon::MessageSquare, ToolOpens::InlineComment, std::nullopt, ""),
    tool_rows::forwarding("quote", components::Icon::Quote, editing_steps::quote, "quote"),
    tool_rows::forwarding("callout", components::Icon::Info, editing_steps::callout, "insert-callout"),
    tool_rows::forwarding("details", components::Icon::PanelTopClose, editing_steps::details, "insert-details"),
    tool_rows::forwarding("ul", components::Icon::List, editing_steps::bullet_list, "bullet-list"),
    tool_rows::forwarding("task", components::Icon::SquareCheck, editing_steps::task_list, "task-list"),
    tool_rows::opening("table", components::Icon::Table2, ToolOpens::Table, kTableCell, "insert-table"),
    tool_rows::forwarding("codeblock", components::Icon::CodeXml, editing_steps::code_block, "insert-code-block"),
    tool_rows::opening("math", components::Icon::Sigma, ToolOpens::Formula, kMathCell, ""),
    tool_rows::opening("diagram", components::Icon::Braces, ToolOpens::Diagram, kDiagramCell, ""),
    tool_rows::forwarding("footnote", components::Icon::Superscript, editing_steps::footnote, "insert-footnote"),
    tool_rows::forwarding("toc", components::Icon::TableOfContents, editing_steps::table_of_contents, "insert-toc"),
};
inline constexpr size_t kToolCount = kTools.size();

// The row of a tool's command id.
std::optional<size_t> tool_index(std::string_view key);

// The width budget of one frame.
struct FitInput {
  float editor_width = 0;  // the editor area's width in the previous frame; 0 before the first
  bool right_outline = true;
  bool pair = false;  // the document is a member of a side-by-side pair: no split button
  bool split_mode = false;
};
struct Fit {
  size_t count = 0;        // tools shown inline, 0..kToolCount
  bool compact = true;     // the compact width control
  bool group_margin = false;
  bool operator==(const Fit&) const = default;
};
Fit fit_tools(const FitInput& in);

// The icon size of a toolbar button by key.
int icon_size(std::string_view key);

// The content-width percent the full control's key gives from `percent` (45..90); none for a
// key it does not handle.
std::optional<int> width_control_key(int percent, std::string_view key);
// The content-width popup's keys: "left", "right", "home", "end"; none for another.
std::optional<int> width_popup_key(int percent, std::string_view key);
// The width slider's fraction as "contentWidthPercent" (45..90), written to the settings file
// only once the drag has ended.
void store_content_width(double fraction, bool dragging);

// Rows [first, end) that Up and Down move over.
struct RowRange {
  uint32_t first = 0, end = 0;
};
RowRange popup_rows(uint8_t kind, bool inline_allowed, size_t visible_count);
// The row a popup opens on: formula 0 (1 without inline), diagram the setting's kind + 1, more
// tools the first hidden tool, width 0.
uint32_t initial_row(uint8_t kind, bool inline_allowed, std::string_view default_diagram, size_t visible_count);
// Up or Down from `highlighted`, wrapping inside the range; with the list row to scroll to.
struct Step {
  uint32_t row = 0;
  uint32_t scroll_row = 0;
};
std::optional<Step> step_highlight(const ToolbarPopup& popup, size_t visible_count, bool down);

// The mode segment's indicator: where it heads (0, 34 or 68 px) and its 140 ms slide.
inline constexpr framework::Millis kModeSlide{140};
struct ModeIndicator {
  std::optional<float> target;
  std::optional<framework::Instant> start;
  uint64_t counter = 0;
  float from = 0, to = 0;
  // Heads for `x`; a new target restarts the slide from where the indicator stands.
  void update(float x, framework::Instant now, bool reduced_motion);
  // The left offset inside the segment's padding; the slide's end clears it.
  float offset(framework::Instant now);
  bool running() const { return start.has_value(); }
};
}  // namespace kova::workspace_panels::toolbar
