// The list commands: toggles between bullets, numbers and tasks, indent and outdent, lifting
// items one level up, and the list editing keys (Enter, Backspace, Delete, a space or Tab after a
// typed marker). Each answers with an outcome, a refusal, or NotHandled (the caller goes on
// with its ordinary behaviour).
//
//   auto a = list_commands::apply_list_command(window, anchor, head, host::cmd::IndentList{0});
//   if (auto* out = std::get_if<commands::CommandOutcome>(&a)) ...
//   list_commands::normalize_marker("+ [X]")   // "- [x] "
//
// Outcomes are in document offsets; the replacement lists the shift helpers append to are
// window-local until the command finishes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editing/commands.h"
#include "editing/list_items.h"

namespace kova::list_commands {

// The list step of the command layer: toggles, Indent, Enter, Backspace and Delete in items,
// and Backspace on a blank line after a list.
commands::StepAnswer apply_list_command(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head,
                                        const commands::EditCommand& command);
// Tab and Shift+Tab: a typed marker completed first; inside lists a key that changes nothing
// answers an outcome without replacements.
commands::StepAnswer indent_selection(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head, bool outdent);
// Tab and Shift+Tab in the source text: `indent_selection` when both ends of the selection stand
// on lines that start list items, not handled elsewhere.
commands::StepAnswer indent_source_lines(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head,
                                         bool outdent);
// Moves items of one list (in order, at least one) one level up; top-level items become paragraphs.
// Nested items take the parent's marker, or with `continue_numbers` the numbers after the parent's.
commands::CommandOutcome lift_items(const parse::ParsedWindow& window, const std::vector<ItemMarker>& items,
                                    uint64_t anchor, uint64_t head, bool drop_boxes, bool continue_numbers = false);
// Every non-blank line of the item moved by `delta` spaces after its quote prefix; a refusal when
// a line has another prefix or too few spaces to remove.
std::optional<EditWindowError> shift_item_lines(const parse::ParsedWindow& window, const ItemMarker& item,
                                                int64_t delta, std::vector<host::Replacement>& replacements);
// The item's lines from `from` on that are indented to its content column, moved by `delta`.
void shift_continuation_lines(const parse::ParsedWindow& window, const ItemMarker& item, uint64_t from,
                              int64_t delta, std::vector<host::Replacement>& replacements);

// Enter with the selection [s, e) (local) inside the item's text.
commands::CommandOutcome enter_in_item(const parse::ParsedWindow& window, const ItemMarker& item, uint64_t anchor,
                                       uint64_t head, uint64_t s, uint64_t e);
// An empty numbered item `a` removed, `b` (the next item) taking its number; none when it does not apply.
std::optional<commands::CommandOutcome> merge_empty_ordered_item(const parse::ParsedWindow& window,
                                                                 const ItemMarker& a, const ItemMarker& b);
// A space typed right after a bare marker at a line's end: the marker in its normal form.
commands::StepAnswer space_after_marker(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head);
// "*" -> "- ", "12." -> "12. ", "+ [X]" -> "- [x] "; none for anything else.
std::optional<std::string> normalize_marker(std::string_view text);

}  // namespace kova::list_commands
