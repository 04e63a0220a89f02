#include "editing/table_actions.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "document_host/projection.h"
#include "kova_mark/dialect.h"
#include "tables/table_limits.h"

namespace kova::table {

namespace {

bool action_blank(char c) {
  return c == ' ' || c == '\t';
}

// One action's work on the window text, in window offsets.
class TableEdit {
 public:
  TableEdit(const TableModel& model, std::string_view text, std::string prefix)
      : model_(model), text_(text), prefix_(std::move(prefix)) {}

  uint64_t columns() const { return model_.delimiter.cells.size(); }
  std::string_view text() const { return text_; }
  const std::string& prefix() const { return prefix_; }
  std::vector<host::Replacement>& edits() { return edits_; }

  void replace(uint64_t start, uint64_t end, std::string with) { edits_.push_back({std::move(with), start, end}); }
  void insert(uint64_t at, std::string with) { replace(at, at, std::move(with)); }
  // A new separator at p: after a backslash, which would escape it, it comes after a blank.
  std::string separator_at(uint64_t p) const { return p > 0 && text_[p - 1] == '\\' ? " |" : "|"; }

  // Every row, then the delimiter row: the order the column edits walk.
  std::vector<const TableRow*> rows_then_delimiter(uint64_t first_rows) const {
    std::vector<const TableRow*> out;
    for (uint64_t r = 0; r < std::min<uint64_t>(first_rows, model_.rows.size()); ++r) out.push_back(&model_.rows[r]);
    out.push_back(&model_.delimiter);
    return out;
  }
  bool irregular(const std::vector<const TableRow*>& rows) const {
    return std::any_of(rows.begin(), rows.end(), [&](const TableRow* r) { return r->cells.size() != columns(); });
  }

  // Never back into the line's container prefix: a list item's is made of blanks too.
  uint64_t back_over_blanks(const TableRow& row, uint64_t p) const {
    const uint64_t from = content_start(row);
    while (p > from && action_blank(text_[p - 1])) --p;
    return p;
  }
  uint64_t content_start(const TableRow& row) const {
    return content_start_after_prefix(text_, row.line_start, content_end(row), prefix_);
  }
  uint64_t forward_over_blanks(const TableRow& row, uint64_t p) const {
    while (p < row.line_end && action_blank(text_[p])) ++p;
    return p;
  }
  // The line without its line break.
  uint64_t content_end(const TableRow& row) const {
    uint64_t p = row.line_end;
    while (p > row.line_start && (text_[p - 1] == '\n' || text_[p - 1] == '\r')) --p;
    return p;
  }
  std::string_view line_break(const TableRow& row) const {
    const uint64_t e = content_end(row);
    return text_.substr(e, row.line_end - e);
  }
  // A pipe stands before the first cell / after the last one.
  bool opens_with_pipe(const TableRow& row) const {
    const uint64_t p = back_over_blanks(row, row.cells.front().first);
    return p > row.line_start && text_[p - 1] == '|';
  }
  bool closes_with_pipe(const TableRow& row) const {
    const uint64_t p = forward_over_blanks(row, row.cells.back().second);
    return p < content_end(row) && text_[p] == '|';
  }
  bool delimiter(const TableRow& row) const { return &row == &model_.delimiter; }
  std::string_view empty_cell(const TableRow& row) const { return delimiter(row) ? " --- " : "  "; }

  std::string empty_row(uint64_t cells, std::string_view nl) const {
    std::string row = "|";
    for (uint64_t c = 0; c < cells; ++c) row += "  |";
    row += nl;
    return row;
  }
  std::string_view nl_at(uint64_t p) const {
    return commands::line_ending_near(text_, std::min<uint64_t>(p, text_.size()));
  }
  bool after_line_break(uint64_t p) const { return p == 0 || text_[p - 1] == '\n'; }

 private:
  const TableModel& model_;
  std::string_view text_;
  std::string prefix_;
  std::vector<host::Replacement> edits_;
};

using Outcome = commands::CommandOutcome;

EditWindowError irregular_refusal(const char* message) {
  return EditWindowError::context(message);
}

void insert_row_below(TableEdit& e, const TableModel& m, uint64_t i) {
  // Never between the header and the delimiter line.
  const uint64_t p = i == 0 ? m.delimiter.line_end : m.rows[i].line_end;
  const std::string_view nl = e.nl_at(p);
  std::string row = e.prefix() + e.empty_row(e.columns(), nl);
  if (!e.after_line_break(p)) row.insert(0, nl);  // the table's last line had no line break
  e.insert(p, std::move(row));
}

void insert_row_above(TableEdit& e, const TableModel& m, uint64_t i) {
  const std::string row = e.empty_row(e.columns(), e.nl_at(m.rows[i].line_start));
  if (i > 0) return e.insert(m.rows[i].line_start, e.prefix() + row);
  // The new empty row becomes the header and the old header the first body row. A delimiter
  // line without a line break (the table ends the text) keeps the table ending there.
  const TableRow& header = m.rows[0];
  const TableRow& rule = m.delimiter;
  const std::string_view text = e.text();
  const bool rule_breaks = !e.line_break(rule).empty();
  std::string out = row;
  out += text.substr(rule.line_start, e.content_end(rule) - rule.line_start);
  out += rule_breaks ? e.line_break(rule) : e.line_break(header);
  out += e.prefix();
  out += text.substr(m.start, e.content_end(header) - m.start);
  if (rule_breaks) out += e.line_break(header);
  e.replace(header.line_start, rule.line_end, std::move(out));
}

void delete_row(TableEdit& e, const TableModel& m, uint64_t i) {
  if (i > 0) return e.replace(m.rows[i].line_start, m.rows[i].line_end, {});
  // Row 1 becomes the header, in front of the delimiter line as it stands.
  const TableRow& first = m.rows[1];
  const TableRow& rule = m.delimiter;
  const std::string_view text = e.text();
  const uint64_t c = content_start_after_prefix(text, first.line_start, e.content_end(first), e.prefix());
  std::string out(text.substr(c, first.line_end - c));
  if (e.line_break(first).empty()) {
    // Row 1 ended the text: the delimiter line's break moves up and the table still ends there.
    out += e.line_break(rule);
    out += text.substr(rule.line_start, e.content_end(rule) - rule.line_start);
  } else {
    out += text.substr(rule.line_start, rule.line_end - rule.line_start);
  }
  e.replace(m.rows[0].line_start, first.line_end, std::move(out));
}

Outcome insert_column(TableEdit& e, const TableModel& m, uint64_t i) {
  const uint64_t C = e.columns();
  const auto rows = e.rows_then_delimiter(m.rows.size());
  if (e.irregular(rows)) return irregular_refusal(kIrregularInsertColumn);
  for (const TableRow* row : rows) {
    const std::string cell(e.empty_cell(*row));
    if (i < C) {
      const uint64_t start = row->cells[i].first;
      // A row without a leading pipe gets one: a blank first segment would not read as a cell.
      if (i == 0 && !e.opens_with_pipe(*row))
        e.insert(start, "|" + cell + "|");
      else
        e.insert(e.back_over_blanks(*row, start), cell + "|");
    } else {
      // Likewise a closing pipe after a new blank last cell.
      const uint64_t p = e.forward_over_blanks(*row, row->cells[C - 1].second);
      e.insert(p, e.separator_at(p) + cell + (e.closes_with_pipe(*row) ? "" : "|"));
    }
  }
  return host::EditPlan{};
}

Outcome delete_column(TableEdit& e, const TableModel& m, uint64_t i) {
  const uint64_t C = e.columns();
  const auto rows = e.rows_then_delimiter(m.rows.size());
  if (e.irregular(rows)) return irregular_refusal(kIrregularDeleteColumn);
  for (const TableRow* row : rows) {
    const uint64_t s = e.back_over_blanks(*row, row->cells[i].first);
    const uint64_t end = e.forward_over_blanks(*row, row->cells[i].second);
    // An outer cell of a row without its outer pipe leaves the separator next to it in place:
    // as the row's new outer pipe it keeps a blank neighbour a cell, and keeps a pipe in a row
    // of two cells (a delimiter line without one underlines a heading).
    if (i == 0 && !e.opens_with_pipe(*row))
      e.replace(row->cells[0].first, end, {});
    else if (i == C - 1 && !e.closes_with_pipe(*row))
      e.replace(s, end, {});
    else if (i < C - 1)
      e.replace(s, end + 1, {});
    else
      e.replace(s - 1, end, {});  // the separator before the cell goes, a trailing pipe stays
  }
  return host::EditPlan{};
}

Outcome resize(TableEdit& e, const TableModel& m, uint64_t R, uint64_t C2) {
  const uint64_t C = e.columns();
  const uint64_t rows = m.rows.size();
  const auto visited = e.rows_then_delimiter(R);
  if (e.irregular(visited)) return irregular_refusal(kIrregularResize);
  for (const TableRow* row : visited) {
    const uint64_t last = e.forward_over_blanks(*row, row->cells[C - 1].second);
    if (C2 < C) {
      uint64_t from = e.forward_over_blanks(*row, row->cells[C2 - 1].second);
      // Without a closing pipe the separator after the last kept cell becomes one.
      if (!e.closes_with_pipe(*row)) ++from;
      e.replace(from, last, {});
    } else if (C2 > C) {
      std::string cells = e.separator_at(last) == "|" ? "" : " ";
      for (uint64_t k = C; k < C2; ++k) cells += "|" + std::string(e.empty_cell(*row));
      if (!e.closes_with_pipe(*row)) cells += "|";
      e.insert(last, std::move(cells));
    }
  }
  if (R < rows) {
    e.replace(m.rows[R].line_start, m.end, {});
  } else if (R > rows) {
    const std::string_view nl = e.nl_at(m.end);
    std::string added = e.after_line_break(m.end) ? std::string() : std::string(nl);
    const std::string row = e.prefix() + e.empty_row(C2, nl);
    for (uint64_t k = rows; k < R; ++k) added += row;
    e.insert(m.end, std::move(added));
  }
  return host::EditPlan{};
}

}  // namespace

commands::CommandOutcome apply_table_action(const TableModel& model, const parse::ParsedWindow& window,
                                            uint64_t anchor, uint64_t head, const TableAction& action) {
  if (!window.text || model.rows.empty() || model.end > window.text->size() || model.delimiter.cells.empty())
    return EditWindowError::range();
  const uint64_t base = window.identity.window_start;
  auto prefix = table_insert::container_prefix_at(window, model.start);
  if (!prefix) return prefix.error();
  TableEdit e(model, *window.text, std::move(*prefix));
  const uint64_t rows = model.rows.size(), C = e.columns(), i = action.index;
  host::EditPlan plan;
  switch (action.kind) {
    case 0:
      if (i >= rows) return EditWindowError::range();
      insert_row_below(e, model, i);
      break;
    case 1:
      if (i >= rows) return EditWindowError::range();
      insert_row_above(e, model, i);
      break;
    case 2:
      if (i >= rows || (i == 0 && rows < 2)) return EditWindowError::range();
      // A header whose cells do not match the delimiter's would end the table.
      if (i == 0 && model.rows[1].cells.size() != C) return irregular_refusal(kIrregularResize);
      delete_row(e, model, i);
      if (i == 0) plan.anchor = plan.head = base + model.rows[0].line_start + 1;
      break;
    case 3:
      if (i > C) return EditWindowError::range();
      if (auto st = insert_column(e, model, i); !st) return st;
      break;
    case 4:
      if (C < 2 || i >= C) return EditWindowError::range();
      if (auto st = delete_column(e, model, i); !st) return st;
      break;
    case 5: {
      static constexpr const char* kMarkers[] = {":---", ":---:", "---:", "---"};
      if (i >= C || action.argument > 3) return EditWindowError::range();
      const auto [start, end] = model.delimiter.cells[i];
      e.replace(start, end, kMarkers[action.argument]);
      break;
    }
    case 6:
      // A size past the limits would be written out whole before anything else could refuse it.
      if (i == 0 || action.count == 0 || !table_limits::fits(i, action.count)) return EditWindowError::range();
      if (auto st = resize(e, model, i, action.count); !st) return st;
      break;
    case 7:
      if (action.argument == 0) return to_semantic_html(model, window);
      return host::EditPlan{{}, std::nullopt, anchor, head};
    default:
      return EditWindowError::range();
  }
  auto& edits = e.edits();
  for (auto& r : edits) {
    r.start += base;
    r.end += base;
  }
  std::stable_sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  if (!(action.kind == 2 && i == 0)) std::tie(plan.anchor, plan.head) = commands::map_range_through_edits(anchor, head, edits);
  // Two insertions at one place (new cells and new rows at the table's end) are one edit.
  for (auto& r : edits) {
    if (!plan.edits.empty() && plan.edits.back().start == r.start) {
      plan.edits.back().text += r.text;
      plan.edits.back().end = r.end;
    } else {
      plan.edits.push_back(std::move(r));
    }
  }
  return plan;
}

}  // namespace kova::table
