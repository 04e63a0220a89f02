// The row, column, alignment, size and header actions of a pipe table, as the few replacements
// of its source that perform them: a new line, a deleted line, an inserted cell, a changed
// alignment marker. Every byte the action does not touch stays as the user wrote it, container
// prefixes of quotes and list items included, and the selection follows the edit.
//
//   auto model = table::table_at(window, caret);                       // window offset
//   auto out = table::apply_table_action(*model, window, anchor, head,
//                                        TableAction{3, 0, 1, 0});     // a column at 1
//   if (!out) show(out.error());      // nothing changes on a refusal
//
// Anchor, head and the replacements are document offsets (window start plus window offset).
// Pure: the caller commits the outcome as one edit.
#pragma once

#include <cstdint>

#include "editing/commands.h"
#include "kova_mark/table_model.h"

namespace kova::table {

inline constexpr const char* kIrregularInsertColumn = "不规则表格需要明确补齐列的编辑意图";
inline constexpr const char* kIrregularDeleteColumn = "不规则表格无法确定列边界";
inline constexpr const char* kIrregularResize = "不规则表格需要先确定列边界";
// Answered (Unsupported) for a table edit the view does not offer.
inline constexpr const char* kTableEditsUnsupported = "表格编辑";

// The replacements of `action` on the table `model` read from `window`. Range for an index or a
// size out of range (a resize past table_limits included), Context for a column edit on an
// irregular table, the container prefix's own refusal when the table's lines cannot be known.
commands::CommandOutcome apply_table_action(const TableModel& model, const parse::ParsedWindow& window,
                                            uint64_t anchor, uint64_t head, const TableAction& action);

// Turning the header row off: the pipe table becomes one line of semantic HTML whose rows are
// all data rows, with the delimiter's alignments and each cell's inline content as HTML; the
// caret goes before the first cell's content. Range for a row with more cells than the
// delimiter or a grid that does not read back, Context for a cell without an HTML form.
commands::CommandOutcome to_semantic_html(const TableModel& model, const parse::ParsedWindow& window);
// The inline content of a pipe cell's range [from, to) as the HTML of a semantic cell's paragraph;
// Context for content without an HTML form.
host::EditResult<std::string> pipe_cell_html(const parse::ParsedWindow& window, uint64_t from, uint64_t to);
// What goes after a pipe table written as HTML in its place, past its own line break `tail`: a
// blank line (with the container's markers) when a block follows the table directly, which the
// HTML block would otherwise swallow; else nothing.
BasicResult<std::string, EditWindowError> html_table_separator(const TableModel& model, const parse::ParsedWindow& window,
                                                               std::string_view tail);

}  // namespace kova::table
