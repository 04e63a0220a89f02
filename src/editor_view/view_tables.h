// The view's side of tables and of copy and cut, as functions of the window model and the
// selection: which table an action or key applies to, where Tab and Shift-Tab move the caret
// between cells, and what a copy puts on the clipboard (a rectangle of cells in pipe or tab form,
// or the selected text).
//
//   auto step = view_tables::tab_step(*model.parsed, caret, /*outdent=*/false);   // MoveTo, AppendRow, ...
//   auto plan = view_tables::plan_copy(projection, cells, semantic, markdown_syntax, cut);
//   if (plan.kind == view_tables::CopyPlan::Kind::Clipboard)
//     if (auto error = view_tables::write_payload(platform::clipboard(), plan.payload)) ...;
//
// Window offsets are byte offsets into the window text; anchor and head are document offsets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "document_host/projection.h"
#include "document_host/records.h"
#include "editing/table_actions.h"
#include "kova_mark/table_model.h"
#include "platform/clipboard.h"

namespace kova::view_tables {

// A pointer drag across table cells: two corners of the selected rectangle, valid only in the
// window it was made in.
struct CellSelection {
  host::WindowIdentity identity;
  uint64_t table = 0;  // window offset of the table's start, its key
  uint64_t anchor_row = 0, anchor_column = 0;
  uint64_t head_row = 0, head_column = 0;
  bool operator==(const CellSelection&) const = default;
};

// A pipe table answers it for turning its header row off.
inline constexpr const char* kTableEditsUnsupported = table::kTableEditsUnsupported;
// A cell-range copy writes one entry per grid position of the rectangle; a rectangle named by
// corners far apart (or by huge spans) would allocate and walk without bound.
inline constexpr uint64_t kCellCopyPositionLimit = 65536;
inline constexpr const char* kCellCopyBudgetMessage = "复制的单元格区域超过 65536 个位置的预算；选区已保留";

// The table around a caret: the first semantic table holding it, else the pipe table there.
struct CaretTable {
  const html_table::SemanticTable* semantic = nullptr;
  std::optional<table::TableModel> pipe;
  explicit operator bool() const { return semantic || pipe; }
  uint64_t rows() const { return semantic ? semantic->rows : pipe ? pipe->rows.size() : 0; }
  uint64_t columns() const { return semantic ? semantic->columns : pipe ? pipe->columns() : 0; }
};
CaretTable table_around(const parse::ParsedWindow& window, uint64_t caret);

// The caret's (row, column): the first semantic cell of any table holding it (ends included),
// else the pipe cell around it.
std::optional<std::pair<uint64_t, uint64_t>> table_block_at(const parse::ParsedWindow& window,
                                                            uint64_t caret);

// Deleting the only row or the only column is silently ignored.
bool table_action_refused(const TableAction& action, uint64_t rows, uint64_t columns);

// What a semantic table does for an action: operation 0 insert row at, 1 delete row, 2 insert
// column at, 3 delete column, 4 resize (rows, columns), 5 convert (flag), 6 align (column, alignment).
struct SemanticTableOperation {
  uint8_t operation = 0;
  uint64_t index = 0;   // row or column; the row count of a resize
  uint64_t second = 0;  // the column count of a resize
  uint8_t value = 0;    // the flag of a conversion, the alignment byte
  bool operator==(const SemanticTableOperation&) const = default;
};
SemanticTableOperation semantic_operation(const TableAction& action);

// The edit of a table action at the caret: none when nothing happens (no table, a refused
// kind), else the plan or the error to report. A pipe table is edited by
// table::apply_table_action, a semantic table by html_table::apply_table_operation through
// semantic_operation (one replacement of the whole table, the caret in its first cell).
std::optional<host::EditResult<host::EditPlan>> plan_table_action(const host::WindowModel& model,
                                                                  uint64_t anchor, uint64_t head,
                                                                  const TableAction& action);

// ParagraphBefore / ParagraphAfter with the caret in a cell: the row to insert and where the
// caret goes once it is in.
struct ParagraphRow {
  TableAction action;
  uint64_t table = 0;  // the table's start, to find it again
  uint64_t row = 0;    // the new row
};
std::optional<ParagraphRow> paragraph_row(const parse::ParsedWindow& window, uint64_t caret, bool before);
// The start of the first cell of `row` (semantic: the leftmost cell that starts in the row, so
// past a span from above) in the table that starts at `table`; none when the table or the row
// has no such cell.
std::optional<uint64_t> row_cell_start(const parse::ParsedWindow& window, uint64_t table, uint64_t row);

// Tab (outdent false) and Shift-Tab in a table of the semantic surface.
struct TabStep {
  enum class Kind { NotInTable, Nothing, MoveTo, AppendRow } kind = Kind::NotInTable;
  uint64_t offset = 0;  // MoveTo: the window offset the caret goes to, without extending
  // MoveTo from blanks typed after a pipe cell's text: those blanks (window offsets), dropped
  // as the caret leaves, so the cell keeps only its padding.
  std::optional<std::pair<uint64_t, uint64_t>> trim;
  TableAction append;   // AppendRow: run it, then move to `appended_row_start` of (table, row)
  uint64_t table = 0;
  uint64_t row = 0;
};
TabStep tab_step(const parse::ParsedWindow& window, uint64_t caret, bool outdent);
// Where Tab puts the caret after it appended `row`: a semantic cell's first content (just past
// its "<p>" when it holds none), a pipe table's new last row's first cell.
std::optional<uint64_t> appended_row_start(const parse::ParsedWindow& window, uint64_t table, uint64_t row);

// What a copy puts on the clipboard: plain text, and HTML beside it for a rich copy.
struct ClipboardPayload {
  std::string plain;
  std::optional<std::string> html;
  bool operator==(const ClipboardPayload&) const = default;
};

// clipboard_content::copy_selection_rich as a payload.
host::EditResult<ClipboardPayload> copy_selection_rich(const parse::ParsedWindow& window, uint64_t start,
                                                       uint64_t end, bool markdown_syntax);

// The cells of the rectangle in pipe form (`pipe`, a header separator after the first row) or
// tab form, and as an HTML table; none when the selection belongs to another window or no
// table starts at its key; Context when the rectangle has more than kCellCopyPositionLimit positions.
std::optional<host::EditResult<ClipboardPayload>> copy_cell_range(const host::WindowModel& model,
                                                                  const CellSelection& cells, bool pipe);

// Typing, a deletion or a cut over a rectangle of cells keeps the table's rows and columns:
// every cell the rectangle touches loses its content (exactly what a copy of the rectangle
// takes) and the cell at its top-left corner takes the new text.
struct CellRangeEdit {
  std::vector<std::pair<uint64_t, uint64_t>> contents;  // window offsets, in source order
  size_t target = 0;                                    // the entry that takes the text
  bool semantic = false;                                // an HTML table: the text is escaped as HTML
};
// None when the selection belongs to another window or no table starts at its key.
std::optional<CellRangeEdit> cell_range_edit(const host::WindowModel& model, const CellSelection& cells);
// The edit plan (document offsets) that puts `text`, already escaped for the table, into the
// target cell and empties the others (a semantic cell keeps a paragraph); the caret goes after the
// text.
host::EditPlan cell_range_plan(const CellRangeEdit& edit, uint64_t window_start, const std::string& text);

struct CopyPlan {
  enum class Kind {
    Nothing,     // a cut on a read-only view, an empty selection
    HostCopies,  // the selection leaves the window: emit CopyRequested and stop
    Clipboard,   // write `payload`; once it took it and `cut` is set, remove the selection
    Refused,     // report `error` (emit_status); nothing is copied or cut
  } kind = Kind::Nothing;
  ClipboardPayload payload;
  EditWindowError error;
  bool cut = false;
};
// Copy (cut false) or cut of the view's selection, or of its cell selection when that is
// current. `semantic_surface`: the semantic view of a window that is not source-only.
CopyPlan plan_copy(const host::LocalProjection& projection, const std::optional<CellSelection>& cells,
                   bool semantic_surface, bool markdown_syntax, bool cut);
// The clipboard's error text, or none once it holds the payload.
std::optional<std::string> write_payload(platform::Clipboard& clipboard, const ClipboardPayload& payload);

}  // namespace kova::view_tables
