// Quick insert: the keyword catalogue, the panel's fourteen groups with their options, where
// typing the trigger may open the panel, the panel state's navigation and validity, and what a
// chosen option does to the window (one edit that removes the trigger and inserts the item).
//
//   auto items = quick_insert::catalog("code", "zh-CN");     // "行内代码", "代码块"
//   auto state = quick_insert::open(model.identity, 4, 5, "/");
//   quick_insert::move_group(state, true);                    // headings → lists
//   auto out = quick_insert::apply_item(window, 4, 5, quick_insert::current_choice(state));
//
// Offsets named local are window offsets; commands and outcomes use document offsets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document_host/projection.h"
#include "document_host/records.h"
#include "editing/commands.h"
#include "objects/object_kind.h"

namespace kova::quick_insert {

using host::QuickInsertChoice;
using host::QuickInsertPanelState;

// One entry of the keyword catalogue.
struct QuickInsertItem {
  std::string label;
  commands::EditCommand command;
  std::string_view keywords;  // lower-case, blank-separated
};

// An option of a group: its label is a message key when it holds "_", else shown as it is
// (empty for a group with one option).
struct QuickInsertOption {
  std::string_view label;
  QuickInsertChoice choice;
};

struct QuickInsertGroup {
  std::string_view key;   // message key of the group's name
  std::string_view icon;  // "icons/quick-{icon}.svg"
  std::vector<QuickInsertOption> options;
  size_t default_option = 0;
};

inline constexpr size_t kGroupCount = QuickInsertPanelState::kGroups;
inline constexpr uint8_t kTableGroup = 2, kImageGroup = 6, kLinkGroup = 8, kFormulaGroup = 9, kDiagramGroup = 10, kCommentGroup = 11,
                         kEmojiGroup = 13;

// The fourteen groups in panel order (kind = index).
const std::array<QuickInsertGroup, kGroupCount>& groups();

// The catalogue items whose label (in `language`) or keywords contain the lower-cased query, in
// catalogue order; labels and inserted texts are in `language`.
std::vector<QuickInsertItem> catalog(std::string_view query, std::string_view language);

// "flowchart" 0 … "erDiagram" 6; anything else (other letter cases too) 0.
uint8_t diagram_kind(std::string_view keyword);
// The starter diagram source of a kind (0..6; others give kind 0's).
std::string_view diagram_template(uint8_t kind);

// Exactly one character of a punctuation or symbol category.
bool is_trigger_char(std::string_view text);

// Whether the panel may open at local offset p of a rendered window (not in code, math, inline
// code or links; at a line start, after markers, at a block start or after a blank).
bool allowed_at(const parse::ParsedWindow& window, uint64_t p);

// A new panel for the trigger typed at [start, end): headings selected, every group on its
// default option (the table group on "3×2").
QuickInsertPanelState open(const host::WindowIdentity& window, uint64_t start, uint64_t end, std::string typed);
// The panel still belongs to the window and the caret stands right after the trigger, with
// nothing selected (anchor and head are document offsets).
bool matches(const QuickInsertPanelState& state, const host::WindowModel& model, uint64_t anchor, uint64_t head);

// Down and Up: the next or previous group, wrapping; clears the hint.
void move_group(QuickInsertPanelState& state, bool forward);
// Left, Right or a row's arrows: selects `group` and cycles its option, wrapping; clears the hint.
void cycle_option(QuickInsertPanelState& state, size_t group, bool forward);
// The option currently chosen in `group`.
const QuickInsertOption& current_option(const QuickInsertPanelState& state, size_t group);

// The chosen option as one edit of the window over the local range [a, b) (the trigger):
// Range when the range is off the text; Unsupported for the kinds the host's pickers handle
// (image, link, formula, comment, emoji).
commands::CommandOutcome apply_item(const parse::ParsedWindow& window, uint64_t a, uint64_t b,
                                    const QuickInsertChoice& choice);
// A block insertion at the selection that refuses table cells, HTML, the inside of a format
// span and fragments of containers, and continues the list item or quote that holds the caret.
commands::CommandOutcome apply_with_placement(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head,
                                              commands::EditCommand command, bool paragraph_after);
// Removes the thematic break the selection holds or the caret touches (only blanks between),
// else inserts "---" as a block.
commands::CommandOutcome toggle_horizontal_rule(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head);
// The source of a new display formula ("$$\n…\n$$", caret 3) or comment block ("<!--\n…\n-->",
// caret 5) in place of the local range [start, end), placed as a block with a blank line after
// it, as one replacement of the window text.
commands::CommandOutcome commit_object_source(const parse::ParsedWindow& window, uint64_t start, uint64_t end,
                                              std::string_view source, uint64_t caret);
// The origin of a display formula typed as "$$" and Enter.
inline constexpr uint8_t kTypedFormula = 5;
// An empty display formula in place of the local range [start, end), the caret on its middle
// line; typed ones (kTypedFormula) are placed without the paragraph after.
commands::CommandOutcome insert_formula_block(const parse::ParsedWindow& window, uint64_t start, uint64_t end,
                                              uint8_t origin);
// A new, empty display formula (ObjectKind::NewMathBlock) or comment block (NewCommentBlock) at the
// local range [start, end), placed as commit_object_source places it; Range for another kind.
commands::CommandOutcome insert_object_source(const parse::ParsedWindow& window, uint64_t start, uint64_t end,
                                              ObjectKind kind);
// Ends a single-replacement outcome with a blank line and puts the caret on the line after it.
host::EditStatus paragraph_after_block(const parse::ParsedWindow& window, host::EditPlan& outcome);

}  // namespace kova::quick_insert
