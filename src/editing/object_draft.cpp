/*
 * Captures a byte range of a window as a draft and later turns the edited text into a plan that
 * replaces that range. Capture and commit share the same range check, and commit also compares
 * identity and text, so a plan comes only from an unchanged source. Neither step modifies the
 * window. A separate test tells whether a range lies in a cell or heading.
 */
#include "editing/object_draft.h"

#include <string_view>

#include "common/utf8_char.h"

namespace kova {
namespace {

bool on_boundary(std::string_view text, uint64_t at) {
  // The end of the text counts as a boundary and is settled before any byte is read.
  return at == text.size() || (at < text.size() && !utf8::is_continuation(static_cast<unsigned char>(text[at])));
}

bool valid_range(std::string_view text, uint64_t start, uint64_t end) {
  return start <= end && end <= text.size() && on_boundary(text, start) && on_boundary(text, end);
}

}  // namespace

std::optional<ObjectDraft> ObjectDraft::capture(const host::WindowModel& window, uint64_t start, uint64_t end,
                                                ObjectKind kind) {
  const std::string_view text = window.text ? std::string_view(*window.text) : std::string_view();
  if (!valid_range(text, start, end)) return std::nullopt;
  ObjectDraft draft;
  draft.identity = window.identity;
  draft.captured_text = text.substr(start, end - start);
  draft.draft_text = draft.captured_text;
  draft.start = start;
  draft.end = end;
  draft.kind = kind;
  return draft;
}

host::EditResult<host::EditPlan> ObjectDraft::plan_commit(const ObjectDraft& draft, const host::WindowModel& window,
                                                          const std::string& new_text) {
  const std::string_view text = window.text ? std::string_view(*window.text) : std::string_view();
  // The range is checked again before the text is cut, since substr throws on a start past the
  // end.
  if (draft.identity != window.identity || !valid_range(text, draft.start, draft.end) ||
      draft.end - draft.start != draft.captured_text.size() ||
      text.substr(draft.start, draft.end - draft.start) != draft.captured_text)
    return EditWindowError::stale();
  // Draft offsets are window-local and plans use document positions: window start 100 and draft
  // start 5 give 105, and three new bytes put the caret at 108.
  const uint64_t base = window.identity.window_start + draft.start;
  host::EditPlan plan;
  if (new_text != draft.captured_text)
    plan.edits.push_back({new_text, base, window.identity.window_start + draft.end});
  plan.anchor = plan.head = base + new_text.size();
  return plan;
}

bool ObjectDraft::in_cell_or_heading(uint64_t start, uint64_t end, const parse::ParsedWindow& window) {
  for (const auto& node : window.nodes)
    if ((node.kind == "table-cell" || node.kind == "heading") && node.start <= start && node.end >= end) return true;
  for (const auto& table : window.html_grids)
    for (const auto& cell : table.cells)
      if (cell.element_start <= start && start <= cell.element_end) return true;
  return false;
}

}  // namespace kova
