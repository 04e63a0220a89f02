/*
 * Turns edits of several selected table cells, and pastes of a grid of cells, into one edit plan;
 * nothing here changes the document itself. apply_cell_command runs a command over the ranges from
 * selected_cell_ranges and gathers the replacements. plan_table_paste reads the clipboard as a
 * grid, HTML first and then text, finds the anchor cell, and goes to paste_cell_wise, or to
 * paste_into_table when either side has merged cells. Both paste routes enlarge a copy of the
 * table, fill it and return it as a single replacement. Parsed offsets count from the window's
 * start, while plans hold document offsets, so the window start is added on the way out.
 */
#include "editor_view/table_clipboard.h"

#include <algorithm>
#include <limits>

#include "common/white_space.h"
#include "document_host/session_window.h"
#include "document_session/inline_templates.h"
#include "editing/clipboard_content.h"
#include "editing/commands.h"
#include "editing/table_actions.h"
#include "kova_mark/table_inline.h"
#include "objects/link_display.h"
#include "tables/table_limits.h"
#include "tables/table_operation.h"

namespace kova::table_clipboard {

namespace {

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;
using Grid = std::vector<std::vector<std::string>>;

// Stops at the largest value instead of wrapping, so a huge span or anchor compares as too big and
// not as a small number.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Whether the slots from `first` on meet the inclusive range lo..hi; a span of 0 counts as 1. For
// example first 2 with span 3 covers 2 to 4 and meets 4..6, because 2 <= 6 and 4 >= 4.
bool spans_meet(uint64_t first, uint64_t span, uint64_t lo, uint64_t hi) {
  const uint64_t last = saturating_add(first, span == 0 ? 0 : span - 1);
  return first <= hi && last >= lo;
}

// The selection, when it was made in this window.
const view_tables::CellSelection* current(const host::WindowModel& model,
                                          const std::optional<view_tables::CellSelection>& cells) {
  // A selection holds a table offset and slot numbers that mean something only in the window it
  // was made in. The pointer leads into the caller's optional and lives as long as that does.
  return cells && cells->identity == model.identity ? &*cells : nullptr;
}

// Matches on the exact content bounds, so a null result tells apply_cell_command to treat the
// range as a pipe cell.
const html_table::SemanticCell* semantic_cell_with(const parse::ParsedWindow& window, uint64_t start, uint64_t end) {
  for (const auto& t : window.html_grids)
    for (const auto& c : t.cells)
      if (c.content_start == start && c.content_end == end) return &c;
  return nullptr;
}

// A semantic cell's content: "<p>", the text escaped as HTML with its line breaks as tags, "</p>".
std::string escaped_paragraph(std::string_view text) {
  // The order matters: escaping after the breaks became tags would turn the <br> tags into visible
  // text.
  return "<p>" + breaks_as_tags(link_display::escape_html_text(line_feeds_only(text))) + "</p>";
}

// Sorted by start because edits are gathered in the order of the cells or of the table operation,
// not by position.
std::vector<records::SourceEdit> as_source_edits(const std::vector<host::Replacement>& edits) {
  std::vector<records::SourceEdit> out;
  out.reserve(edits.size());
  for (const auto& r : edits) out.push_back({r.start, r.end, r.text});
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.from_byte < b.from_byte; });
  return out;
}

// A merged cell leaves slots without a cell of their own, which the cell-wise paste cannot fill;
// this test picks the route.
bool any_merged(const table::TableGrid& grid) {
  return std::any_of(grid.cells.begin(), grid.cells.end(),
                     [](const table::GridCell& c) { return c.row_span > 1 || c.column_span > 1; });
}

// The rows and fields of tab-separated text: trailing line breaks dropped, each line's
// trailing CRs dropped, empty fields kept.
Grid text_grid(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  Grid rows;
  // Text of nothing but line breaks gives no rows, which plan_table_paste takes as "not a table
  // paste".
  if (text.empty()) return rows;
  // The text "a<TAB>b<LF><TAB>c<LF>" gives the rows {a, b} and {"", c}.
  for (;;) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string> fields;
    for (;;) {
      const size_t tab = line.find('\t');
      fields.emplace_back(line.substr(0, tab));
      // The test comes after the field is stored, so a line ending in a tab gets a last, empty
      // field and an empty line gets one empty field.
      if (tab == std::string_view::npos) break;
      line.remove_prefix(tab + 1);
    }
    rows.push_back(std::move(fields));
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return rows;
}

// Rows of pasted text can differ in length; the longest one sets the width of the paste.
uint64_t longest_row(const Grid& rows) {
  uint64_t n = 0;
  for (const auto& r : rows) n = std::max<uint64_t>(n, r.size());
  return n;
}

// The pasted text grid as a semantic table of plain cells.
std::string grid_as_html(const Grid& rows) {
  // Short rows are filled up to the longest one, so the table reads back as a full rectangle.
  const uint64_t columns = longest_row(rows);
  std::string out = "<table data-kova-table=\"semantic\"><tbody>";
  for (const auto& row : rows) {
    out += "<tr>";
    for (uint64_t j = 0; j < columns; ++j) {
      std::string content = j < row.size() ? clipboard_content::nodes_to_html(line_feeds_only(row[j])) : "";
      out += "<td>";
      out += content.empty() ? "<p></p>" : content;
      out += "</td>";
    }
    out += "</tr>";
  }
  out += "</tbody></table>";
  return out;
}

// The window text with the replacements applied (document offsets, one window).
std::string applied(const std::string& text, uint64_t base, std::vector<host::Replacement> edits) {
  // Edits are applied from the back, so a change of length does not move the offsets still to
  // come: with edits at 2..4 and 8..9, the one at 8 goes first. They must not overlap.
  std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  std::string out = text;
  for (auto it = edits.rbegin(); it != edits.rend(); ++it)
    out.replace(it->start - base, it->end - it->start, it->text);
  return out;
}

// The cell-wise paste into a table without merged cells.
host::EditResult<host::EditPlan> paste_cell_wise(const parse::ParsedWindow& window, const table::TableGrid& grid,
                                                 uint64_t anchor_row, uint64_t anchor_column, const Grid& pasted,
                                                 uint64_t rows, uint64_t columns) {
  // Target cells may not exist yet, so the table is first resized in a copy of the window text,
  // the copy is parsed for the new cell positions, and the fields are written there. The document
  // sees one replacement of the old table by the finished one.
  const std::string& text = *window.text;
  const uint64_t base = window.identity.window_start;
  // These edits hold document offsets, unlike `edits` further down.
  std::vector<host::Replacement> resize;
  if (grid.semantic) {
    const html_table::SemanticTable* table = nullptr;
    for (const auto& t : window.html_grids)
      if (t.start == grid.start) table = &t;
    if (!table) return EditWindowError::range();
    auto out = html_table::apply_table_operation(*table, text, base, html_table::op::Resize{rows, columns});
    if (!out) return out.error();
    resize.push_back({std::move(out->text), out->start, out->end});
  } else {
    auto model = table::table_at(window, grid.start);
    if (!model) return EditWindowError::range();
    auto out = table::apply_table_action(*model, window, base + grid.start, base + grid.start,
                                         TableAction{6, 0, rows, columns});
    if (!out) return out.error();
    resize = std::move(out->edits);
  }
  // The start is compared with the base first, so that the unsigned subtractions here and in
  // applied() cannot wrap.
  for (const auto& r : resize)
    if (r.start < base || r.end < r.start || r.end - base > text.size()) return EditWindowError::range();
  // The resized copy parsed as the window would be.
  ParseContext context = window.context;
  inline_templates::retain_outside_all(context.templates, as_source_edits(resize), false);
  auto copy = std::make_shared<const std::string>(applied(text, base, resize));
  parse::ParsedWindow resized = parse::parse_window(window.identity, copy, std::move(context));
  resized.container_prefix = window.container_prefix;
  // The resize made the cell offsets in `grid` stale; from here on `g` and the copy belong
  // together, and only the table's start is carried over.
  auto g = table::table_cells_at(resized, grid.start);
  if (!g) return EditWindowError::range();
  // The cells of the resized table by position (a table within the row and column budgets).
  std::vector<const table::GridCell*> at(g->rows * g->columns, nullptr);
  // A cell is entered at its own top-left slot. Slots are numbered row by row: row 1, column 2 of
  // a table with 4 columns is 1 * 4 + 2 = 6.
  for (const auto& c : g->cells)
    if (c.row < g->rows && c.column < g->columns) at[c.row * g->columns + c.column] = &c;
  // Null for a position outside the table and for a slot where no cell starts.
  auto cell = [&](uint64_t r, uint64_t c) -> const table::GridCell* {
    return r < g->rows && c < g->columns ? at[r * g->columns + c] : nullptr;
  };
  std::vector<host::Replacement> edits;  // offsets into the resized window text
  for (uint64_t i = 0; i < pasted.size(); ++i) {
    // Goes over the fields the row really has, so a short text row leaves the cells to its right
    // as they were.
    for (uint64_t j = 0; j < pasted[i].size(); ++j) {
      const table::GridCell* target = cell(anchor_row + i, anchor_column + j);
      if (!target) return EditWindowError::unsupported(kMergedTargetMessage);
      const std::string field = line_feeds_only(pasted[i][j]);
      std::string content;
      if (g->semantic) {
        // The content has to open with a paragraph, as the caret below steps over "<p>". Where the
        // conversion yields something else, the field goes in as escaped text.
        content = breaks_as_tags(clipboard_content::nodes_to_html(field));
        if (content.size() < 3 || !content.starts_with("<p>")) content = escaped_paragraph(field);
        edits.push_back({std::move(content), target->start, target->end});
      } else {
        // A pipe row is one source line, so a line break must become a tag, and a bare bar would
        // start another cell.
        content = breaks_as_tags(table_inline::escape_pipes("", 0, field));
        // Keeps the range from running backwards when the cell's end lies before its start.
        const uint64_t from = target->start, to = std::max(from, target->end);
        table_inline::pad_closing_pipe(*copy, from, to, content);
        edits.push_back({std::move(content), from, to});
      }
    }
  }
  std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  // Only the table is cut out of the copy, hence the cell offsets lose g->start when the edits are
  // applied, again from the back.
  std::string written = copy->substr(g->start, g->end - g->start);
  for (auto it = edits.rbegin(); it != edits.rend(); ++it)
    written.replace(it->start - g->start, it->end - it->start, it->text);
  // A pasted table may grow to what the table limits allow; the host commits an edit that big.
  if (written.size() > table_limits::kMostBytes) return local_budget_error();
  const table::GridCell* first = cell(anchor_row, anchor_column);
  if (!first) return EditWindowError::range();
  // The anchor is the top-left target, so the other edits lie behind it and its offset still holds
  // after they are applied. The 3 is the length of "<p>".
  const uint64_t caret = base + (g->semantic ? first->start + 3 : first->start);
  // The replaced range comes from `grid`, not `g`, since the document still holds the table at its
  // old size.
  return host::EditPlan{{{std::move(written), base + grid.start, base + grid.end}}, std::nullopt, caret, caret};
}

// The pipe table at `start` as a semantic table, each cell's inline content as HTML; a short row
// gets empty cells.
host::EditResult<std::string> pipe_as_semantic(const parse::ParsedWindow& window, const table::TableModel& model) {
  // The cells come out as plain <td> without alignment. paste_into_table puts both back: row 0
  // becomes the header and the delimiter row gives the alignments.
  const uint64_t columns = model.columns();
  std::string out = "<table data-kova-table=\"semantic\"><tbody>";
  for (const auto& row : model.rows) {
    // A row longer than the column count is refused, as its extra cells would be lost without
    // notice.
    if (row.cells.size() > columns) return EditWindowError::range();
    out += "<tr>";
    for (uint64_t j = 0; j < columns; ++j) {
      out += "<td><p>";
      if (j < row.cells.size()) {
        auto html = table::pipe_cell_html(window, row.cells[j].first, row.cells[j].second);
        if (!html) return html.error();
        out += *html;
      }
      out += "</p></td>";
    }
    out += "</tr>";
  }
  out += "</tbody></table>";
  return out;
}

// A cell of the merged table as it is written.
struct MergedCell {
  // A view into the resized table's text, the pasted text or a literal, so those texts must
  // outlive the cell until it is written.
  std::string_view content;
  // One width for each column the cell covers, or empty when it has none.
  std::vector<uint32_t> widths;
  std::optional<std::string> align;
  uint64_t row = 0, column = 0;
  uint64_t row_span = 1, column_span = 1;
  bool header = false;
};

void write_cell(const MergedCell& c, std::string& out) {
  html_table::write_canonical_cell(out, c.header, c.row_span, c.column_span, c.widths, c.align.value_or(""),
                                   c.content);
}

// The alignment a pipe delimiter cell stands for.
std::optional<std::string> delimiter_alignment(std::string_view d) {
  // ":--:" is center, ":--" left and "--:" right; plain dashes give no alignment. A lone ":"
  // counts as left, because the right side asks for more than one character.
  d = white_space::trim(d);
  const bool left = d.starts_with(':'), right = d.size() > 1 && d.ends_with(':');
  if (left && right) return "center";
  if (left) return "left";
  if (right) return "right";
  return std::nullopt;
}

}  // namespace

std::string line_feeds_only(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // CRLF becomes one line feed and so does a lone CR: "a<CR><LF>b<CR>c" gives three lines, not
  // four.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// For text already escaped, since the tags added here must stay tags.
std::string breaks_as_tags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') out += "<br>";
    else out += c;
  }
  return out;
}

Ranges selected_cell_ranges(const host::WindowModel& model, const std::optional<view_tables::CellSelection>& cells) {
  const view_tables::CellSelection* s = current(model, cells);
  if (!s || !model.parsed) return {};
  auto grid = table::table_cells_at(*model.parsed, s->table);
  // The selected table must still begin at the remembered offset; another table found there would
  // make the slot numbers point at the wrong cells.
  if (!grid || grid->start != s->table) return {};
  // Anchor and head can lie either way round, depending on the direction of the selection.
  const uint64_t r0 = std::min(s->anchor_row, s->head_row), r1 = std::max(s->anchor_row, s->head_row);
  const uint64_t c0 = std::min(s->anchor_column, s->head_column), c1 = std::max(s->anchor_column, s->head_column);
  Ranges out;
  // A merged cell belongs to the selection when one of its slots does: a cell at row 1 with row
  // span 2 is taken when rows 2 to 3 are selected in its column.
  for (const auto& c : grid->cells)
    if (spans_meet(c.row, c.row_span, r0, r1) && spans_meet(c.column, c.column_span, c0, c1))
      out.emplace_back(c.start, c.end);
  return out;
}

std::optional<host::EditResult<host::EditPlan>> apply_cell_command(const host::WindowModel& model,
                                                                   const std::optional<view_tables::CellSelection>& cells,
                                                                   const host::EditorCommand& command) {
  // No ranges means no cell selection applies, and nullopt is returned, which differs from the
  // error given for a command that cannot work on several cells.
  const Ranges ranges = selected_cell_ranges(model, cells);
  if (ranges.empty()) return std::nullopt;
  const parse::ParsedWindow& window = *model.parsed;
  const std::string& text = *model.text;
  const uint64_t base = model.identity.window_start;
  const auto* insert = std::get_if<host::cmd::InsertText>(&command);
  const bool deletion = std::holds_alternative<host::cmd::DeleteBackward>(command) ||
                        std::holds_alternative<host::cmd::DeleteForward>(command);
  const bool per_cell = std::holds_alternative<host::cmd::ToggleInline>(command) ||
                        std::holds_alternative<host::cmd::ClearInline>(command);
  if (!insert && !deletion && !per_cell) return host::EditResult<host::EditPlan>(EditWindowError::unsupported(kSingleCellMessage));
  // For a deletion this stays empty, so deleting is handled as replacing the content with nothing.
  const std::string typed = insert ? line_feeds_only(insert->text) : std::string();
  std::vector<host::Replacement> gathered;
  std::optional<std::vector<host::InlineTemplate>> marks;
  uint64_t caret = base + ranges.front().first;
  for (size_t k = 0; k < ranges.size(); ++k) {
    const auto [start, end] = ranges[k];
    const bool semantic = semantic_cell_with(window, start, end) != nullptr;
    // Only the first cell receives the typed text and the others are emptied: typing "x" over
    // three cells leaves "x" and two empty cells.
    const std::string own = k == 0 ? typed : std::string();
    if (semantic && !per_cell) {
      const std::string escaped = breaks_as_tags(link_display::escape_html_text(own));
      gathered.push_back({"<p>" + escaped + "</p>", base + start, base + end});
      // Counts the text as written, tags included: with base 0 and start 40, "a<LF>b" is written
      // as "a<br>b", 6 bytes, and the caret lands at 40 + 3 + 6 = 49.
      if (k == 0) caret = base + start + 3 + escaped.size();
      continue;
    }
    host::EditorCommand each = per_cell ? command : host::EditorCommand{host::cmd::InsertText{breaks_as_tags(own)}};
    uint64_t from = start, to = end;
    // An inline command must work inside the paragraph, so the range shrinks to what lies between
    // the first "<p>" and the last "</p>"; markup placed around these tags would break the cell.
    if (semantic) {
      const std::string_view content(text.data() + start, end - start);
      const size_t open = content.find("<p>"), close = content.rfind("</p>");
      from = open == std::string_view::npos ? start : start + open + 3;
      to = close == std::string_view::npos ? end : start + close;
      if (to < from) to = from;
    }
    // Each cell's command runs against the same unchanged window, so the gathered edits share one
    // set of offsets. One failing cell ends the whole command without a plan.
    auto out = commands::apply_command(window, base + from, base + to, std::move(each));
    if (!out) return host::EditResult<host::EditPlan>(out.error());
    if (out->restore_marks) {
      std::vector<host::InlineTemplate> kept = std::move(*out->restore_marks);
      // Checked against the edits of earlier cells; this cell's own edits join `gathered`
      // afterwards, so its marks are not measured against them.
      inline_templates::retain_outside_all(kept, as_source_edits(gathered), true);
      if (!marks) marks.emplace();
      marks->insert(marks->end(), kept.begin(), kept.end());
    }
    gathered.insert(gathered.end(), out->edits.begin(), out->edits.end());
    if (k == 0) caret = out->head;
  }
  return host::EditResult<host::EditPlan>(host::EditPlan{std::move(gathered), std::move(marks), caret, caret});
}

TablePaste plan_table_paste(const host::WindowModel& model, uint64_t caret,
                            const std::optional<view_tables::CellSelection>& cells, std::string_view text,
                            std::optional<std::string> html) {
  // `taken` stays false on the early returns, which leaves the paste to the caller along with the
  // fragment. Once it is true, `result` holds the plan or the reason for refusing.
  TablePaste step;
  step.fragment = std::move(html);
  if (!model.parsed || !model.text) return step;
  const parse::ParsedWindow& window = *model.parsed;
  auto grid = table::table_cells_at(window, caret);
  if (!grid) return step;
  const table::GridCell* caret_cell = nullptr;
  for (const auto& c : grid->cells) {
    // Both ends count, so a caret right behind the content is still in the cell.
    if (c.start <= caret && caret <= c.end) {
      caret_cell = &c;
      break;
    }
  }
  if (!caret_cell) return step;
  const view_tables::CellSelection* selection = current(model, cells);
  uint64_t anchor_row = caret_cell->row, anchor_column = caret_cell->column;
  // A selection wins over the caret, and its top-left corner is the anchor whichever way it was
  // made.
  if (selection) {
    anchor_row = std::min(selection->anchor_row, selection->head_row);
    anchor_column = std::min(selection->anchor_column, selection->head_column);
  }
  auto over_budget = [&](uint64_t pasted_rows, uint64_t pasted_columns) {
    // The table never shrinks: with 3 rows, anchor row 2 and 4 pasted rows the result has max(3, 2
    // + 4) = 6.
    const uint64_t rows = std::max(grid->rows, saturating_add(anchor_row, pasted_rows));
    const uint64_t columns = std::max(grid->columns, saturating_add(anchor_column, pasted_columns));
    return !table_limits::fits(rows, columns);
  };
  Grid pasted;
  std::optional<html_table::SemanticTable> table;
  std::string converted;
  bool lossy = false;
  if (step.fragment) {
    // Blanks around the table would keep it from reading as one table.
    converted = std::string(white_space::trim(clipboard_content::html_to_markdown(*step.fragment)));
    // The table's offsets refer to `converted`, which must stay unchanged for as long as `table`
    // is used.
    table = html_table::read_semantic_table(converted, 0, converted.size());
    if (table && table->rows > 0) {
      // Spans can name far more slots than the fragment has bytes: the size is checked before
      // any slot gets a text.
      if (over_budget(table->rows, table->columns)) {
        step.taken = true;
        step.result = EditWindowError::unsupported(kTableBudgetMessage);
        return step;
      }
      const bool merged_paste = std::any_of(table->cells.begin(), table->cells.end(), [](const html_table::SemanticCell& c) {
        return c.row_span > 1 || c.column_span > 1;
      });
      if (merged_paste || any_merged(*grid)) {
        // The merge takes the pasted cells' HTML as it is.
        step.taken = true;
        step.result = paste_into_table(window, *grid, anchor_row, anchor_column, *table, converted);
        return step;
      }
      // With no merged cells on either side, each pasted cell fills one slot and goes on as
      // Markdown text.
      pasted.assign(table->rows, std::vector<std::string>(table->columns));
      for (const auto& c : table->cells) {
        const std::string_view inner = std::string_view(converted).substr(c.content_start, c.content_end - c.content_start);
        pasted[c.row][c.column] = clipboard_content::html_to_markdown(inner);
        // A cell the conversion cannot write would be pasted empty: the clipboard's text goes instead.
        if (pasted[c.row][c.column].empty() && !c.nodes.empty()) lossy = true;
      }
    }
    // Clearing both lets the plain text below take over, with no half-read HTML grid left behind.
    if (lossy || !table || table->rows == 0) {
      table.reset();
      pasted.clear();
    }
  }
  // A tab marks a grid by itself. Line breaks alone do so only when cells are selected; with a
  // bare caret, "a<LF>b" remains an ordinary paste into one cell.
  if (!table && (text.find('\t') != std::string_view::npos || (text.find('\n') != std::string_view::npos && selection)))
    pasted = text_grid(text);
  if (pasted.empty()) return step;
  step.taken = true;
  const uint64_t pasted_columns = longest_row(pasted);
  if (over_budget(pasted.size(), pasted_columns)) {
    step.result = EditWindowError::unsupported(kTableBudgetMessage);
    return step;
  }
  const uint64_t rows = std::max(grid->rows, anchor_row + pasted.size());
  const uint64_t columns = std::max(grid->columns, anchor_column + pasted_columns);
  // Only plain text gets here with a merged target, because HTML tables took the merge route
  // above. It is written as a table first, so that one merge routine serves both.
  if (any_merged(*grid) && !table) {
    converted = grid_as_html(pasted);
    table = html_table::read_semantic_table(converted, 0, converted.size());
    if (!table) {
      step.result = EditWindowError::range();
      return step;
    }
    step.result = paste_into_table(window, *grid, anchor_row, anchor_column, *table, converted);
    return step;
  }
  step.result = paste_cell_wise(window, *grid, anchor_row, anchor_column, pasted, rows, columns);
  return step;
}

host::EditResult<host::EditPlan> paste_into_table(const parse::ParsedWindow& window, const table::TableGrid& grid,
                                                  uint64_t anchor_row, uint64_t anchor_column,
                                                  const html_table::SemanticTable& pasted, std::string_view pasted_text) {
  if (!window.text || grid.end > window.text->size() || grid.start > grid.end) return EditWindowError::range();
  const std::string_view text = *window.text;
  const uint64_t base = window.identity.window_start;
  const uint64_t limit = table_limits::kMostBytes;
  std::string table_text;
  std::vector<std::optional<std::string>> alignments;  // a pipe table's columns
  // The merge works on semantic HTML, so a pipe table is converted and the result stays HTML,
  // since pipe syntax has no merged cells. The conversion drops alignments, which are therefore
  // kept by column.
  if (grid.semantic) {
    table_text = std::string(text.substr(grid.start, grid.end - grid.start));
  } else {
    auto model = table::table_at(window, grid.start);
    if (!model) return EditWindowError::range();
    auto html = pipe_as_semantic(window, *model);
    if (!html) return html.error();
    table_text = std::move(*html);
    for (const auto& [ds, de] : model->delimiter.cells) alignments.push_back(delimiter_alignment(text.substr(ds, de - ds)));
  }
  auto table = html_table::read_semantic_table(table_text, 0, table_text.size());
  if (!table) return EditWindowError::range();
  const uint64_t rows = std::max(table->rows, saturating_add(anchor_row, pasted.rows));
  const uint64_t columns = std::max(table->columns, saturating_add(anchor_column, pasted.columns));
  if (!table_limits::fits(rows, columns)) return EditWindowError::unsupported(kTableBudgetMessage);
  // Resizing first gives every target position a slot. The base is 0 because this text stands
  // alone, outside the window.
  auto resized = html_table::apply_table_operation(*table, table_text, 0, html_table::op::Resize{rows, columns});
  if (!resized) return resized.error();
  const std::string r_text = std::move(resized->text);
  auto r = html_table::read_semantic_table(r_text, 0, r_text.size());
  if (!r) return EditWindowError::range();
  const bool converted = !grid.semantic;
  auto column_alignment = [&](uint64_t c) -> std::optional<std::string> {
    return c < alignments.size() ? alignments[c] : std::nullopt;
  };
  // Inclusive bounds, so the pasted table needs at least one row and one column: anchor row 2 with
  // 3 rows covers 2 to 4.
  const uint64_t last_row = anchor_row + pasted.rows - 1, last_column = anchor_column + pasted.columns - 1;
  // A cell's tags alone take more than eight bytes, so more cells than an eighth of the byte limit
  // could not fit. The cap stops a huge span from filling memory before a byte is written.
  const uint64_t split_limit = limit / 8;
  std::vector<MergedCell> cells;
  for (const auto& c : r->cells) {
    const std::string_view content = std::string_view(r_text).substr(c.content_start, c.content_end - c.content_start);
    const bool overlaps = spans_meet(c.row, c.row_span, anchor_row, last_row) &&
                          spans_meet(c.column, c.column_span, anchor_column, last_column);
    // A cell clear of the paste is kept whole, spans included.
    if (!overlaps) {
      MergedCell m{content, c.column_widths, c.align, c.row, c.column, c.row_span, c.column_span, c.header};
      if (converted) {
        m.header = c.row == 0;
        m.align = column_alignment(c.column);
      }
      cells.push_back(std::move(m));
      continue;
    }
    // A cell that the paste touches is split into single slots, and those under the paste are left
    // out. With a 2 x 2 cell at row 0, column 0 and one cell pasted at row 1, column 1, three
    // slots remain.
    for (uint64_t rr = c.row; rr < c.row + c.row_span; ++rr) {
      for (uint64_t cc = c.column; cc < c.column + c.column_span; ++cc) {
        if (rr >= anchor_row && rr <= last_row && cc >= anchor_column && cc <= last_column) continue;
        if (cells.size() >= split_limit) return local_budget_error();
        MergedCell m;
        // The content stays in the old top-left slot; if the paste covers that slot, the content
        // is replaced with it.
        m.content = rr == c.row && cc == c.column ? content : std::string_view("<p></p>");
        // Widths are numbered from the cell's first column: column 3 of a cell starting at column
        // 2 takes the entry at 1.
        if (!c.column_widths.empty()) m.widths = {c.column_widths[cc - c.column]};
        m.header = converted ? rr == 0 : c.header;
        m.align = converted ? column_alignment(cc) : c.align;
        m.row = rr;
        m.column = cc;
        cells.push_back(std::move(m));
      }
    }
  }
  // Pasted cells are moved by the anchor and keep their own spans, alignment and header state.
  for (const auto& c : pasted.cells) {
    MergedCell m{pasted_text.substr(c.content_start, c.content_end - c.content_start),
                 c.column_widths,
                 c.align,
                 anchor_row + c.row,
                 anchor_column + c.column,
                 c.row_span,
                 c.column_span,
                 c.header};
    cells.push_back(std::move(m));
  }
  // The writing loop passes over the cells once, so they must be in row order, and by column
  // within a row.
  std::stable_sort(cells.begin(), cells.end(), [](const MergedCell& a, const MergedCell& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  });
  std::string out = "<table data-kova-table=\"semantic\"><tbody>";
  size_t next = 0;
  for (uint64_t row = 0; row < rows; ++row) {
    // A row in which no cell starts still gets its tags, as row spans from above count on it.
    out += "<tr>";
    for (; next < cells.size() && cells[next].row == row; ++next) {
      write_cell(cells[next], out);
      if (out.size() > limit) return local_budget_error();
    }
    out += "</tr>";
  }
  out += "</tbody></table>";
  // Taken before the line ending and separator are added, so the check below reads the table
  // alone.
  const uint64_t table_length = out.size();
  const std::string_view source = text.substr(grid.start, grid.end - grid.start);
  // The old range may include its line ending, which has to return or the next line would join the
  // table. CRLF is tested first because it also ends in LF.
  std::string tail = source.ends_with("\r\n") ? "\r\n" : source.ends_with("\n") ? "\n" : "";
  out += tail;
  if (!grid.semantic) {
    // A block right after the pipe table would run into the HTML block.
    auto model = table::table_at(window, grid.start);
    if (!model) return EditWindowError::range();
    auto separator = table::html_table_separator(*model, window, tail);
    if (!separator) return separator.error();
    out += *separator;
  }
  if (out.size() > limit) return local_budget_error();
  // Reading the result back confirms that the merged cells form a proper grid and gives the
  // anchor's final offsets for the caret.
  auto back = html_table::read_semantic_table(out, 0, table_length);
  if (!back) return invalid_grid_error();
  const html_table::SemanticCell* first = nullptr;
  for (const auto& c : back->cells)
    if (c.row == anchor_row && c.column == anchor_column) first = &c;
  if (!first) return EditWindowError::range();
  // An empty cell puts the caret right behind "<p>"; otherwise it goes to where the first node
  // starts in the source. Both offsets count from the start of the new table.
  const uint64_t caret =
      base + grid.start + (first->nodes.empty() ? first->content_start + 3 : first->nodes.front().source_start);
  return host::EditPlan{{{std::move(out), base + grid.start, base + grid.end}}, std::nullopt, caret, caret};
}

}  // namespace kova::table_clipboard
