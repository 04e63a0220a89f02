/*
 * Reads one HTML table with merged cells into a checked grid. The element tree is tested level by
 * level, from table through body and rows to cells, and each cell gets its column from a cursor
 * that steps over cells reaching down from earlier rows. Paragraph content goes through the inline
 * reader into the cell. A last pass confirms that every row is covered without gaps, which needs
 * the cells in markup order. Any failure yields nothing rather than a partial table.
 */
#include "tables/semantic_table.h"

#include <algorithm>
#include <limits>

namespace kova::html_table {

namespace {

// A decimal of at least 1 with one optional leading "+"; absent is 1.
std::optional<uint64_t> read_span(const HtmlElement& cell, std::string_view key) {
  const std::string* v = cell.attribute(key);
  if (!v) return 1;
  std::string_view s = *v;
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tests before multiplying, so n * 10 plus the digit cannot exceed 64 bits.
    if (n > (std::numeric_limits<uint64_t>::max() - (c - '0')) / 10) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n == 0) return std::nullopt;
  return n;
}

std::optional<std::vector<uint32_t>> read_widths(const HtmlElement& cell) {
  std::vector<uint32_t> out;
  const std::string* v = cell.attribute("data-colwidth");
  if (!v) return out;
  std::string_view s = *v;
  // "120,+80" gives 120 and 80; an empty item, as in "120," or an empty value, refuses the cell.
  for (;;) {
    std::size_t comma = s.find(',');
    std::string_view item = s.substr(0, comma);
    if (!item.empty() && item[0] == '+') item.remove_prefix(1);
    if (item.empty()) return std::nullopt;
    uint64_t n = 0;
    for (char c : item) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
      if (n > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    }
    out.push_back(static_cast<uint32_t>(n));
    if (comma == std::string_view::npos) return out;
    s.remove_prefix(comma + 1);
  }
}

// The children of a cell's paragraphs as its nodes; false when a paragraph is
// refused.
bool read_paragraphs(std::string_view text, const std::vector<const HtmlElement*>& paragraphs, SemanticCell& cell) {
  for (std::size_t k = 0; k < paragraphs.size(); ++k) {
    const HtmlElement& p = *paragraphs[k];
    if (p.name != "p" || !p.attributes.empty()) return false;
    // Paragraphs after the first are joined by a newline node whose source is the start tag of the
    // paragraph it opens.
    if (k > 0) cell.nodes.push_back({"\n", {}, std::nullopt, std::nullopt, p.start, p.content_start});
    if (p.children.empty()) {
      // An empty node gives an empty paragraph a source position between its tags.
      cell.nodes.push_back({"", {}, std::nullopt, std::nullopt, p.content_start, p.content_end});
      continue;
    }
    for (const HtmlElement& c : p.children) {
      if (!read_inline_html(text, c, {}, std::nullopt, cell.nodes, cell.spans)) return false;
    }
  }
  return true;
}

struct ActiveSpan {
  uint64_t first_column, end_column, end_row;
};

// Sweeps the rows downwards, keeping the cells that cover the current one. Their column intervals
// must meet end to end from 0 to the table's column count: with three columns, 0-1 and 2-3 fail
// because 2 is not the expected 1.
bool grid_is_valid(const SemanticTable& t) {
  std::vector<const SemanticCell*> covering;
  std::size_t next = 0;
  std::vector<std::pair<uint64_t, uint64_t>> intervals;
  for (uint64_t r = 0; r < t.rows; ++r) {
    std::erase_if(covering, [&](const SemanticCell* c) { return r >= c->row + c->row_span; });
    while (next < t.cells.size() && t.cells[next].row == r) covering.push_back(&t.cells[next++]);
    intervals.clear();
    for (const SemanticCell* c : covering) intervals.emplace_back(c->column, c->column + c->column_span);
    std::sort(intervals.begin(), intervals.end());
    uint64_t at = 0;
    for (auto [from, to] : intervals) {
      if (from != at) return false;
      at = to;
    }
    if (at != t.columns) return false;
  }
  return true;
}

}  // namespace

std::optional<SemanticTable> read_semantic_table(std::string_view text, uint64_t start, uint64_t end) {
  if (start > end || end > text.size() || !is_char_boundary(text, start) || !is_char_boundary(text, end)) {
    return std::nullopt;
  }
  // Taken from the whole text before it is cut; the limit bounds spans and so keeps the cursor
  // arithmetic from overflowing.
  const uint64_t column_limit = std::max<uint64_t>(text.size(), 1);
  text = text.substr(0, end);  // the table must end within the range
  uint64_t at = skip_white_space(text, start, end);
  auto table = parse_element(text, at);
  if (!table || table->end > end || !is_white_space_only(text.substr(table->end, end - table->end))) {
    return std::nullopt;
  }
  const std::string* marker = table->attribute("data-kova-table");
  if (table->name != "table" || !marker || *marker != "semantic" || table->attributes.size() != 1) return std::nullopt;
  auto bodies = element_children(table->children, text);
  if (!bodies || bodies->size() != 1 || (*bodies)[0]->name != "tbody" || !(*bodies)[0]->attributes.empty()) {
    return std::nullopt;
  }
  auto rows = element_children((*bodies)[0]->children, text);
  if (!rows || rows->empty()) return std::nullopt;
  // Comments survive element_children, so one between rows is refused here by its name.
  for (const HtmlElement* tr : *rows) {
    if (tr->name != "tr" || !tr->attributes.empty()) return std::nullopt;
  }
  SemanticTable out;
  out.rows = rows->size();
  out.start = table->start;
  out.end = table->end;
  std::vector<ActiveSpan> active;
  for (uint64_t r = 0; r < out.rows; ++r) {
    std::erase_if(active, [&](const ActiveSpan& s) { return s.end_row <= r; });
    auto cells = element_children((*rows)[r]->children, text);
    if (!cells) return std::nullopt;
    uint64_t cursor = 0;
    for (const HtmlElement* el : *cells) {
      if ((el->name != "th" && el->name != "td") ||
          !attributes_within(*el, {"rowspan", "colspan", "data-colwidth", "data-align"})) {
        return std::nullopt;
      }
      for (std::size_t k = 0; k < active.size(); ++k) {
        if (active[k].first_column <= cursor && cursor < active[k].end_column) {
          cursor = active[k].end_column;
          // Moving the cursor may put it inside a span already passed. With active columns 2-3
          // then 0-2, cursor 0 moves to 2, and only a new scan takes it on to 3. The loop's
          // increment wraps k back to 0.
          k = static_cast<std::size_t>(-1);  // scan again from the start
        }
      }
      auto row_span = read_span(*el, "rowspan");
      auto column_span = read_span(*el, "colspan");
      if (!row_span || !column_span) return std::nullopt;
      // A rowspan must end within the table: at r = 1 of 3 rows, a span of 3 exceeds the 2 rows
      // left. The order of the tests keeps column_limit - *column_span from wrapping.
      if (*row_span > out.rows - r || *column_span > column_limit || cursor > column_limit - *column_span) {
        return std::nullopt;
      }
      const uint64_t cell_end = cursor + *column_span;
      for (const ActiveSpan& s : active) {
        // The cursor itself is free, but a wide cell may still run into a span further right, such
        // as colspan 2 at column 0 with column 1 taken.
        if (cursor < s.end_column && s.first_column < cell_end) return std::nullopt;
      }
      SemanticCell cell;
      auto widths = read_widths(*el);
      if (!widths || (!widths->empty() && widths->size() != *column_span)) return std::nullopt;
      cell.column_widths = std::move(*widths);
      if (const std::string* a = el->attribute("data-align")) {
        if (invalid_align(*a)) return std::nullopt;
        cell.align = *a;
      }
      auto paragraphs = element_children(el->children, text);
      if (!paragraphs || paragraphs->empty() || !read_paragraphs(text, *paragraphs, cell)) return std::nullopt;
      cell.element_start = el->start;
      cell.element_end = el->end;
      cell.content_start = el->content_start;
      cell.content_end = el->content_end;
      cell.row = r;
      cell.column = cursor;
      cell.row_span = *row_span;
      cell.column_span = *column_span;
      cell.header = el->name == "th";
      out.cells.push_back(std::move(cell));
      if (*row_span > 1) active.push_back({cursor, cell_end, r + *row_span});
      out.columns = std::max(out.columns, cell_end);
      cursor = cell_end;
    }
  }
  // Overlaps were refused above; this catches rows that fall short, which shows only once the
  // column count is final.
  if (!grid_is_valid(out)) return std::nullopt;
  return out;
}

}  // namespace kova::html_table
