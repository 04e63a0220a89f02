/*
 * Answers what table, cell or row a caret stands in, and turns table actions, Tab, cell edits and
 * copies into plans that the caller carries out. Two kinds of table pass through: the semantic
 * ones listed in the window's html_grids, and pipe tables found by table_at; lookups by caret try
 * the semantic ones first. Parsed positions are window offsets, and edit plans hold document
 * offsets. Steps that add a row return the table's start and the new row's index, the same pair
 * that row_cell_start and appended_row_start take. Cell edits and cell copies both start from one
 * rectangle, which exists only while the selection's window identity still matches.
 */
#include "editor_view/view_tables.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "common/white_space.h"
#include "editing/clipboard_content.h"
#include "objects/link_display.h"
#include "tables/table_operation.h"

namespace kova::view_tables {

namespace {

// The caret's cell with the table it belongs to.
struct TableCaretCell {
  // The window offset where the table starts, not its index in a list.
  uint64_t table = 0;
  uint64_t row = 0, column = 0;
};

// Both ends of a cell's content count as inside, so a caret just after the last character still
// has its cell. A caret in a semantic table's markup between cells matches none of them and goes
// on to the pipe lookup.
std::optional<TableCaretCell> caret_cell_of(const parse::ParsedWindow& window, uint64_t caret) {
  for (const auto& t : window.html_grids)
    for (const auto& c : t.cells)
      if (c.content_start <= caret && caret <= c.content_end) return TableCaretCell{t.start, c.row, c.column};
  auto model = table::table_at(window, caret);
  if (!model) return std::nullopt;
  auto cell = model->cell_at(caret);
  if (!cell) return std::nullopt;
  return TableCaretCell{model->start, cell->first, cell->second};
}

const html_table::SemanticTable* semantic_table_starting_at(const parse::ParsedWindow& window,
                                                            uint64_t start) {
  for (const auto& t : window.html_grids)
    if (t.start == start) return &t;
  return nullptr;
}

// The caret's window offset: head less the window start, inside the window text.
uint64_t caret_in_window(const host::WindowModel& model, uint64_t head) {
  const uint64_t ws = model.identity.window_start;
  // With a window of 50 bytes starting at 100, head 90 gives 0, 120 gives 20 and 200 gives 50.
  return head < ws ? 0 : std::min(head - ws, model.length());
}

// The last row or column a span reaches, without wrapping.
uint64_t span_last(uint64_t first, uint64_t span) {
  // A span of 0 counts as 1. Row 2 with span 3 reaches row 4; a sum past the largest value stays
  // at that value instead of wrapping to a small row.
  const uint64_t extra = span == 0 ? 0 : span - 1;
  return first > std::numeric_limits<uint64_t>::max() - extra ? std::numeric_limits<uint64_t>::max()
                                                              : first + extra;
}

// A semantic table is rewritten whole by the operation the action stands for.
host::EditResult<host::EditPlan> semantic_table_plan(const html_table::SemanticTable& table,
                                                     const host::WindowModel& model, const TableAction& action) {
  const SemanticTableOperation code = semantic_operation(action);
  auto operation = html_table::table_operation_from_code(code.operation, code.index, code.second, code.value);
  if (!operation || !model.text) return EditWindowError::range();
  auto out = html_table::apply_table_operation(table, *model.text, model.identity.window_start, *operation);
  if (!out) return out.error();
  const uint64_t caret = out->caret;
  // One replacement covers the whole rewritten range. The operation was given window_start, so its
  // offsets go into the plan without adding it again, and anchor and head meet at its caret.
  return host::EditPlan{{{std::move(out->text), out->start, out->end}}, std::nullopt, caret, caret};
}

}  // namespace

// The result points into window.html_grids, so it must not outlive the window or a change to that
// list. The range is half open: a caret at the table's end is outside it, though a cell's content
// end is inside the cell.
CaretTable table_around(const parse::ParsedWindow& window, uint64_t caret) {
  CaretTable found;
  for (const auto& t : window.html_grids) {
    if (t.start <= caret && caret < t.end) {
      found.semantic = &t;
      return found;
    }
  }
  found.pipe = table::table_at(window, caret);
  return found;
}

std::optional<std::pair<uint64_t, uint64_t>> table_block_at(const parse::ParsedWindow& window,
                                                            uint64_t caret) {
  auto cell = caret_cell_of(window, caret);
  if (!cell) return std::nullopt;
  return std::pair{cell->row, cell->column};
}

bool table_action_refused(const TableAction& action, uint64_t rows, uint64_t columns) {
  // Must come before semantic_operation, whose default case would turn an unknown kind into
  // operation 5.
  if (action.kind > 7) return true;
  // Kind 2 is refused for the only row and kind 4 for the only column, so the table keeps at least
  // one of each. Whether the index lies inside the table is not checked here.
  if (action.kind == 2) return action.index == 0 && rows == 1;
  if (action.kind == 4) return action.index == 0 && columns == 1;
  return false;
}

SemanticTableOperation semantic_operation(const TableAction& action) {
  switch (action.kind) {
    // Kinds 0 and 1 share one operation that inserts at an index: for row 4, kind 0 asks for 5
    // (below it) and kind 1 for 4 (above it).
    case 0:
      return {0, action.index + 1, 0, 0};
    case 1:
      return {0, action.index, 0, 0};
    case 2:
      return {1, action.index, 0, 0};
    case 3:
      return {2, action.index, 0, 0};
    case 4:
      return {3, action.index, 0, 0};
    case 5:
      return {6, action.index, 0, action.argument};
    case 6:
      return {4, action.index, action.count, 0};
    default:
      return {5, 0, 0, action.argument};
  }
}

// An empty optional means the action does not apply here: no parse, no table at the caret, or a
// refused action. An error inside the result means it applied but could not be planned.
std::optional<host::EditResult<host::EditPlan>> plan_table_action(const host::WindowModel& model,
                                                                  uint64_t anchor, uint64_t head,
                                                                  const TableAction& action) {
  if (!model.parsed) return std::nullopt;
  // The head alone picks the table; the anchor matters only to the pipe planner below.
  const CaretTable around = table_around(*model.parsed, caret_in_window(model, head));
  if (!around || table_action_refused(action, around.rows(), around.columns())) return std::nullopt;
  if (around.semantic) return semantic_table_plan(*around.semantic, model, action);
  return table::apply_table_action(*around.pipe, *model.parsed, anchor, head, action);
}

std::optional<ParagraphRow> paragraph_row(const parse::ParsedWindow& window, uint64_t caret, bool before) {
  auto cell = caret_cell_of(window, caret);
  if (!cell) return std::nullopt;
  // The action names the caret's row, the last field the index the new row will have. From row 2,
  // before gives 2 and after gives 3.
  return ParagraphRow{TableAction{static_cast<uint8_t>(before ? 1 : 0), 0, cell->row, 0}, cell->table,
                      before ? cell->row : cell->row + 1};
}

std::optional<uint64_t> row_cell_start(const parse::ParsedWindow& window, uint64_t table, uint64_t row) {
  if (const auto* t = semantic_table_starting_at(window, table)) {
    // Cells are in markup order: the first one of the row is its leftmost, past any span from above.
    for (const auto& c : t->cells)
      if (c.row == row) return c.content_start;
    return std::nullopt;
  }
  auto model = table::table_at(window, table);
  // The row is tested against the size before it is used as an index, so a row the table no longer
  // has gives none.
  if (!model || row >= model->rows.size() || model->rows[row].cells.empty()) return std::nullopt;
  return model->rows[row].cells.front().first;
}

// The step is built up in one shared object: the helpers below fill in and return the same `step`,
// so a trim recorded on the way stays with whichever move follows.
TabStep tab_step(const parse::ParsedWindow& window, uint64_t caret, bool outdent) {
  const CaretTable around = table_around(window, caret);
  TabStep step;
  if (!around) return step;
  // From here the caret is in a table, so a Tab with nowhere to go is reported as Nothing rather
  // than as the default step for text outside tables.
  step.kind = TabStep::Kind::Nothing;
  auto move_to = [&](uint64_t offset) {
    step.kind = TabStep::Kind::MoveTo;
    step.offset = offset;
    return step;
  };
  auto append_row = [&](uint64_t table, uint64_t rows) {
    if (outdent) return step;
    step.kind = TabStep::Kind::AppendRow;
    // Kind 0 adds below the row it names. With 3 rows the action names row 2 and the new row's
    // index is 3; the test for 0 keeps the subtraction from wrapping.
    step.append = TableAction{0, 0, rows == 0 ? 0 : rows - 1, 0};
    step.table = table;
    step.row = rows;
    return step;
  };
  if (const auto* t = around.semantic) {
    const auto& cells = t->cells;
    auto it = std::find_if(cells.begin(), cells.end(),
                           [&](const auto& c) { return c.content_start <= caret && caret <= c.content_end; });
    if (it != cells.end()) {
      const auto k = static_cast<uint64_t>(it - cells.begin());
      // Going back from the first cell stays put; without this k - 1 would wrap.
      if (outdent && k == 0) return step;
      const uint64_t next = outdent ? k - 1 : k + 1;
      if (next < cells.size() && !cells[next].nodes.empty())
        return move_to(cells[next].nodes.front().source_start);
    }
    return append_row(t->start, t->rows);
  }
  const auto& model = *around.pipe;
  auto cell = model.cell_at(caret);
  if (!cell && window.text) {
    // Blanks typed after a cell's text belong to that cell, up to the padding before its pipe.
    const std::string_view text = *window.text;
    uint64_t from = caret;
    while (from > 0 && (text[from - 1] == ' ' || text[from - 1] == '\t')) --from;
    uint64_t to = caret;
    while (to < text.size() && (text[to] == ' ' || text[to] == '\t')) ++to;
    // In "| ab  | c |" with the caret at 5, `from` becomes 4 and `to` stops at the pipe at 6. At
    // least one blank must stand before the caret, and the next character that is no blank must be
    // a pipe.
    if (from < caret && to < text.size() && text[to] == '|') {
      cell = model.cell_at(from);
      const auto ends_text = [&](std::pair<uint64_t, uint64_t> r) { return r.first < r.second && r.second == from; };
      // The blanks count only when a cell with text ends exactly where they begin; they are then
      // marked for removal, here {4, 5}. Otherwise the cell is dropped and the step stays Nothing.
      if (cell && ends_text(model.rows[cell->first].cells[cell->second])) step.trim = std::pair{from, caret};
      else cell.reset();
    }
  }
  if (!cell) return step;
  const auto [j, c] = *cell;
  const auto& rows = model.rows;
  if (outdent) {
    // Back goes to the previous cell, then to the last cell of the row above; in the table's first
    // cell it stays.
    if (c > 0) return move_to(rows[j].cells[c - 1].first);
    if (j > 0 && !rows[j - 1].cells.empty()) return move_to(rows[j - 1].cells.back().first);
    return step;
  }
  // Uses this row's own cell count, because rows may differ in length.
  if (c + 1 < rows[j].cells.size()) return move_to(rows[j].cells[c + 1].first);
  if (j + 1 < rows.size() && !rows[j + 1].cells.empty()) return move_to(rows[j + 1].cells.front().first);
  return append_row(model.start, rows.size());
}

std::optional<uint64_t> appended_row_start(const parse::ParsedWindow& window, uint64_t table, uint64_t row) {
  if (const auto* t = semantic_table_starting_at(window, table)) {
    for (const auto& c : t->cells) {
      if (c.row != row) continue;
      if (!c.nodes.empty()) return c.nodes.front().source_start;
      // A cell without nodes has no text position of its own. If its markup opens with a paragraph
      // tag the caret goes past those 3 bytes, for example from 40 to 43, so typed text lands
      // inside the paragraph.
      const bool paragraph = window.text && window.text->compare(c.content_start, 3, "<p>") == 0;
      return c.content_start + (paragraph ? 3 : 0);
    }
    return std::nullopt;
  }
  // For a pipe table the appended row is taken to be the last one; `row` is not read on this path.
  auto model = table::table_at(window, table);
  if (!model || model->rows.back().cells.empty()) return std::nullopt;
  return model->rows.back().cells.front().first;
}

host::EditResult<ClipboardPayload> copy_selection_rich(const parse::ParsedWindow& window, uint64_t start,
                                                       uint64_t end, bool markdown_syntax) {
  auto copy = clipboard_content::copy_selection_rich(window, start, end, markdown_syntax);
  if (!copy) return copy.error();
  return ClipboardPayload{std::move(copy->plain), std::move(copy->html)};
}

namespace {

// The rows r0..r1 and columns c0..c1 of a cell selection, with the table they belong to.
struct CellRectangle {
  table::TableGrid grid;
  // Both ends are included, and r0 <= r1 and c0 <= c1 hold because cell_rectangle orders them.
  uint64_t r0 = 0, r1 = 0, c0 = 0, c1 = 0;
  // Whether a cell covers any position of the rectangle.
  bool touches(const table::GridCell& c) const {
    // Two ranges overlap when each starts no later than the other ends, tested on rows and on
    // columns. A cell at row 1 with span 2 reaches row 2, so it touches a rectangle that starts
    // there.
    return c.row <= r1 && span_last(c.row, c.row_span) >= r0 && c.column <= c1 &&
           span_last(c.column, c.column_span) >= c0;
  }
};

std::optional<CellRectangle> cell_rectangle(const host::WindowModel& model, const CellSelection& cells) {
  // Rows and offsets of a selection made in another state of the window must not be applied to
  // this one, so a changed identity gives none.
  if (!model.parsed || cells.identity != model.identity) return std::nullopt;
  auto grid = table::table_cells_at(*model.parsed, cells.table);
  if (!grid) return std::nullopt;
  // The head may lie above or left of the anchor, so each pair is put in order here.
  return CellRectangle{std::move(*grid), std::min(cells.anchor_row, cells.head_row),
                       std::max(cells.anchor_row, cells.head_row), std::min(cells.anchor_column, cells.head_column),
                       std::max(cells.anchor_column, cells.head_column)};
}

}  // namespace

std::optional<CellRangeEdit> cell_range_edit(const host::WindowModel& model, const CellSelection& cells) {
  auto rect = cell_rectangle(model, cells);
  if (!rect) return std::nullopt;
  CellRangeEdit edit;
  edit.semantic = rect->grid.semantic;
  std::optional<size_t> corner;
  for (const auto& c : rect->grid.cells) {
    if (!rect->touches(c)) continue;
    // The corner cell covers (r0, c0) but may start above or left of it when merged. Its index is
    // taken before the push below, so it is the place the cell is about to get in `contents`.
    if (!corner && c.row <= rect->r0 && rect->r0 <= span_last(c.row, c.row_span) && c.column <= rect->c0 &&
        rect->c0 <= span_last(c.column, c.column_span))
      corner = edit.contents.size();
    edit.contents.emplace_back(c.start, c.end);
  }
  if (edit.contents.empty()) return std::nullopt;
  // A ragged row may lack the corner cell: the first cell touched takes the text.
  edit.target = corner.value_or(0);
  return edit;
}

// Needs at least one entry in `contents` and a target inside it, as cell_range_edit provides. The
// edits keep offsets of the text before any of them is applied; only the caret is given for the
// text afterwards.
host::EditPlan cell_range_plan(const CellRangeEdit& edit, uint64_t window_start, const std::string& text) {
  host::EditPlan plan;
  int64_t moved = 0;  // how far the edits before the target move it
  // A semantic cell holds paragraphs: text goes into one, an emptied cell keeps an empty one.
  const std::string open = edit.semantic ? "<p>" : "", close = edit.semantic ? "</p>" : "";
  for (size_t i = 0; i < edit.contents.size(); ++i) {
    const auto [start, end] = edit.contents[i];
    const std::string put = open + (i == edit.target ? text : std::string()) + close;
    // Entries before the target must also come before it in the text for this sum to hold. A
    // semantic cell of 10 bytes emptied to a bare paragraph of 7 moves the target by -3.
    if (i < edit.target) moved += static_cast<int64_t>(put.size()) - static_cast<int64_t>(end - start);
    // An empty pipe cell that stays empty needs no edit; it adds 0 to `moved`, so skipping it
    // leaves the caret right.
    if (put.empty() && start == end) continue;
    plan.edits.push_back({put, window_start + start, window_start + end});
  }
  // With the window at 100, a semantic target at 40, moved -3 and text "xy", the caret is 100 + 40
  // - 3 + 3 + 2 = 142, just after the text. A negative `moved` wraps when it joins the unsigned
  // sum, and the wrapped sum still comes out right.
  const uint64_t caret = window_start + edit.contents[edit.target].first + moved + open.size() + text.size();
  plan.anchor = plan.head = caret;
  return plan;
}

std::optional<host::EditResult<ClipboardPayload>> copy_cell_range(const host::WindowModel& model,
                                                                  const CellSelection& cells, bool pipe) {
  using Result = host::EditResult<ClipboardPayload>;
  auto rect = cell_rectangle(model, cells);
  if (!rect) return std::nullopt;
  const table::TableGrid* grid = &rect->grid;
  const uint64_t r0 = rect->r0, r1 = rect->r1, c0 = rect->c0, c1 = rect->c1;
  const uint64_t height = r1 - r0, width = c1 - c0;  // one less than the counts: no overflow
  // Each side is held to the limit before the two are multiplied, and all of it comes before
  // `cover` is allocated, so a huge selection is turned down without taking memory for it.
  if (height >= kCellCopyPositionLimit || width >= kCellCopyPositionLimit ||
      (height + 1) * (width + 1) > kCellCopyPositionLimit)
    return Result(EditWindowError::context(kCellCopyBudgetMessage));
  const uint64_t columns = width + 1;
  // The first cell covering each position, filled cell by cell over its part of the rectangle.
  constexpr size_t kNone = std::numeric_limits<size_t>::max();
  std::vector<size_t> cover((height + 1) * columns, kNone);
  for (size_t k = 0; k < grid->cells.size(); ++k) {
    const auto& c = grid->cells[k];
    // The cell's part of the rectangle; when it has none, top passes bottom or left passes right
    // and the loops do nothing.
    const uint64_t top = std::max(c.row, r0), bottom = std::min(span_last(c.row, c.row_span), r1);
    const uint64_t left = std::max(c.column, c0), right = std::min(span_last(c.column, c.column_span), c1);
    for (uint64_t i = top; i <= bottom && left <= right; ++i)
      for (uint64_t j = left; j <= right; ++j) {
        // Slots run row by row from the rectangle's corner: with 4 columns, one row down and two
        // columns right is slot 6. Where cells overlap, the earlier one in the grid keeps the
        // slot.
        size_t& slot = cover[(i - r0) * columns + (j - c0)];
        if (slot == kNone) slot = k;
      }
  }
  ClipboardPayload out{{}, std::string("<table><tbody>")};
  std::string& plain = out.plain;
  std::string& html = *out.html;
  for (uint64_t i = r0; i <= r1; ++i) {
    if (i > r0) plain += '\n';
    if (pipe) plain += '|';
    html += "<tr>";
    for (uint64_t j = c0; j <= c1; ++j) {
      // The tab is written before the position is looked up, so gaps and merged cells still take
      // up their column in the plain text.
      if (!pipe && j > c0) plain += '\t';
      const size_t k = cover[(i - r0) * columns + (j - c0)];
      // No cell covers this position, as in a ragged row: an empty cell keeps later columns in
      // line.
      if (k == kNone) {
        if (pipe) plain += "  |";
        html += "<td></td>";
        continue;
      }
      const auto& c = grid->cells[k];
      // A merged cell is written once, at its first position inside the rectangle. One that starts
      // at row 1 while r0 is 2 is written at row 2.
      if (std::max(r0, c.row) != i || std::max(c0, c.column) != j) {
        if (pipe) plain += "  |";  // inside a merged cell written at its first position
        continue;
      }
      auto content = copy_selection_rich(*model.parsed, c.start, c.end, pipe);
      // One cell that cannot be copied fails the whole copy, so no partial table is returned.
      if (!content) return Result(content.error());
      if (pipe)
        plain += " " + std::string(white_space::trim(content->plain)) + " |";
      else
        plain += content->plain;
      // Spans are cut to the rectangle. A cell over rows 1 to 3, copied from r0 = 2 to r1 = 5,
      // gets rowspan 3 + 1 - 2 = 2.
      html += "<td rowspan=\"" + std::to_string(std::min(span_last(c.row, c.row_span), r1) + 1 - i) +
              "\" colspan=\"" + std::to_string(std::min(span_last(c.column, c.column_span), c1) + 1 - j) +
              "\">" + content->html.value_or(std::string()) + "</td>";
    }
    html += "</tr>";
    // The first copied row becomes the header whatever row it was in the table, since a pipe table
    // needs the delimiter line after it. Two columns give "| --- | --- |".
    if (pipe && i == r0) {
      plain += "\n|";
      for (uint64_t j = c0; j <= c1; ++j) plain += " --- |";
    }
  }
  html += "</tbody></table>";
  return Result(std::move(out));
}

CopyPlan plan_copy(const host::LocalProjection& projection, const std::optional<CellSelection>& cells,
                   bool semantic_surface, bool markdown_syntax, bool cut) {
  CopyPlan plan;
  const auto& model = projection.window_model;
  // Returns the default plan, which copies nothing; read-only stops a cut but not a copy.
  if ((cut && projection.read_only) || !model || !model->text) return plan;
  auto fill = [&](host::EditResult<ClipboardPayload> payload, bool remove) {
    if (!payload) {
      plan.kind = CopyPlan::Kind::Refused;
      plan.error = payload.error();
    } else {
      plan.kind = CopyPlan::Kind::Clipboard;
      plan.payload = std::move(*payload);
      plan.cut = remove;
    }
    return plan;
  };
  // Selected cells win over the text selection. If their window identity or table no longer
  // stands, copy_cell_range gives none and the text selection below is used; a budget error does
  // not fall through but refuses the copy.
  if (cells) {
    // A cut of cells empties the cells it copied (cell_range_edit), never the text selection.
    if (auto copied = copy_cell_range(*model, *cells, markdown_syntax)) return fill(std::move(*copied), cut);
  }
  auto local = inline_commands::window_local_range(*model->text, model->identity.window_start,
                                                   std::min(projection.anchor, projection.head),
                                                   std::max(projection.anchor, projection.head));
  // The selection has no range local to this window's text, so the host has to do the copy.
  if (!local) {
    plan.kind = CopyPlan::Kind::HostCopies;
    return plan;
  }
  const auto [from, to] = *local;
  if (from == to) return plan;
  // Without the semantic surface or a parse, the selected bytes go out as they are, with no HTML
  // beside them.
  if (!semantic_surface || !model->parsed)
    return fill(ClipboardPayload{model->text->substr(from, to - from), std::nullopt}, cut);
  return fill(copy_selection_rich(*model->parsed, from, to, markdown_syntax), cut);
}

std::optional<std::string> write_payload(platform::Clipboard& clipboard, const ClipboardPayload& payload) {
  // The test is whether HTML was supplied, not whether it has content: an empty string still goes
  // through write_html.
  return payload.html ? clipboard.write_html(payload.plain, *payload.html)
                      : clipboard.write_plain_text(payload.plain);
}

}  // namespace kova::view_tables
