// Tables and the clipboard: a paste of a grid (an HTML table, or tab-separated text) into the
// table under the caret, and the edit commands that act on each cell of a cell selection.
//
//   auto step = table_clipboard::plan_table_paste(model, caret, cells, text, html);
//   if (step.taken) commit(step.result);            // the edit of the whole table, or its refusal
//   else insert_text(text, step.fragment);          // no grid, or no table cell at the caret
//
//   if (auto answer = table_clipboard::apply_cell_command(model, cells, host::cmd::InsertText{"x"}))
//     commit(*answer);                              // "x" in the first cell, the others emptied
//
// Pure functions of the window model: offsets of plans are document offsets, `caret` and the
// ranges of selected cells are window offsets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document_host/projection.h"
#include "document_host/records.h"
#include "editor_view/view_tables.h"
#include "kova_mark/table_model.h"
#include "tables/semantic_table.h"

namespace kova::table_clipboard {

inline constexpr const char* kTableBudgetMessage = "粘贴表格超过当前行列预算；原文已保留";
inline constexpr const char* kMergedTargetMessage = "目标区域含合并单元格；原文已保留";
inline constexpr const char* kSingleCellMessage = "请先选择单个单元格再执行此操作";

// The content ranges of the cells the selection covers, in grid order; empty when there is no
// selection, it belongs to another window, or no table is at its key.
std::vector<std::pair<uint64_t, uint64_t>> selected_cell_ranges(const host::WindowModel& model,
                                                                const std::optional<view_tables::CellSelection>& cells);

// A command over the selected cells: typed text into the first cell and the others emptied,
// deletions empty every cell, inline formats run inside each cell. None when no cell is
// selected; Unsupported (kSingleCellMessage) for any other command.
std::optional<host::EditResult<host::EditPlan>> apply_cell_command(const host::WindowModel& model,
                                                                   const std::optional<view_tables::CellSelection>& cells,
                                                                   const host::EditorCommand& command);

// The table step of a paste. Not taken: the paste goes on as text, with `fragment` (the HTML
// read) when there was one. Taken: `result` is the edit to commit or the refusal to show.
struct TablePaste {
  bool taken = false;
  std::optional<std::string> fragment;
  host::EditResult<host::EditPlan> result = EditWindowError::range();
};
TablePaste plan_table_paste(const host::WindowModel& model, uint64_t caret,
                            const std::optional<view_tables::CellSelection>& cells, std::string_view text,
                            std::optional<std::string> html);

// The merge paste: the table of `grid` with `pasted` (read from `pasted_text`) laid over it from
// the anchor cell, written as one semantic table; the merged cells it cuts are split.
host::EditResult<host::EditPlan> paste_into_table(const parse::ParsedWindow& window, const table::TableGrid& grid,
                                                  uint64_t anchor_row, uint64_t anchor_column,
                                                  const html_table::SemanticTable& pasted, std::string_view pasted_text);

// CR LF and lone CR as LF.
std::string line_feeds_only(std::string_view text);
// Each LF as "<br>": a cell's text stays on the table's lines.
std::string breaks_as_tags(std::string_view text);

}  // namespace kova::table_clipboard
