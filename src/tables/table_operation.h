// The row, column, size, header and alignment operations of a semantic HTML table: the cells are
// copied with their inner HTML as written, changed, sorted, and the whole table is written again
// in its one canonical form (no white space between its tags), then read back to be sure.
//
//   auto t = html_table::read_semantic_table(text, from, to);
//   auto out = html_table::apply_table_operation(*t, text, window_start, html_table::op::InsertRow{1});
//   if (!out) show(out.error());   // Range: a bad index or size; nothing is written
//   // else replace [out->start, out->end) by out->text and put the caret at out->caret
//
// Offsets of the result are document offsets: `base` is where `text` begins in the document.
// Pure: the caller commits the rewrite as one edit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"
#include "i18n/edit_window_error.h"
#include "tables/semantic_table.h"

namespace kova::html_table {

enum class CellAlignment : uint8_t { Left, Center, Right, None };

namespace op {
struct InsertRow {
  uint64_t index = 0;  // where the new row goes, 0 to rows
  bool operator==(const InsertRow&) const = default;
};
struct DeleteRow {
  uint64_t index = 0;
  bool operator==(const DeleteRow&) const = default;
};
struct InsertColumn {
  uint64_t index = 0;  // 0 to columns
  bool operator==(const InsertColumn&) const = default;
};
struct DeleteColumn {
  uint64_t index = 0;
  bool operator==(const DeleteColumn&) const = default;
};
struct Resize {
  uint64_t rows = 0, columns = 0;
  bool operator==(const Resize&) const = default;
};
struct SetHeaderRow {
  bool on = true;
  bool operator==(const SetHeaderRow&) const = default;
};
struct AlignColumn {
  uint64_t column = 0;
  CellAlignment alignment = CellAlignment::None;
  bool operator==(const AlignColumn&) const = default;
};
}  // namespace op

// The variant's index is the operation's code, 0 to 6.
using TableOperation =
    std::variant<op::InsertRow, op::DeleteRow, op::InsertColumn, op::DeleteColumn, op::Resize, op::SetHeaderRow,
                 op::AlignColumn>;

// The operation of a code with its arguments: `index` the row or column (a resize's rows),
// `second` a resize's columns, `value` the header flag or the alignment byte. None for a code
// above 6 or an alignment byte above 3.
// One cell of the canonical form: `th` or `td` with its spans, column widths and alignment
// (empty: none), holding `content` as it is.
void write_canonical_cell(std::string& out, bool header, uint64_t row_span, uint64_t column_span,
                          const std::vector<uint32_t>& widths, std::string_view align, std::string_view content);

std::optional<TableOperation> table_operation_from_code(uint8_t code, uint64_t index, uint64_t second, uint8_t value);

// One replacement of the whole table, and the caret in its first cell.
struct TableRewrite {
  std::string text;
  uint64_t start = 0, end = 0;  // document offsets of the table replaced
  uint64_t caret = 0;
  bool operator==(const TableRewrite&) const = default;
};

inline constexpr const char* kInvalidGridMessage = "表格操作产生无效网格";

// `table` as read from `text` (which starts at document offset `base`) after the operation.
// Range for an index outside the table, deleting its only row or column, or a size of zero or
// past table_limits; Host (kInvalidGridMessage) when the written table does not read back as the
// grid the operation made.
BasicResult<TableRewrite, EditWindowError> apply_table_operation(const SemanticTable& table, std::string_view text,
                                                                 uint64_t base, const TableOperation& operation);

}  // namespace kova::html_table
