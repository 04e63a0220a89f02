// MD028 between two block quotes of one container; MD027 extra spacing after ">".
#include <algorithm>
#include <limits>

#include "markdown_lint/advanced_state.h"
#include "markdown_lint/text.h"

namespace kova::markdown_lint {

using markdown_parser::Event;
using markdown_parser::EventKind;
using markdown_parser::Tag;

// Remembers the latest quote for each parent element, so quotes in different containers are never
// compared. The maximum index stands for the top level.
void quote_started(AdvancedState& st, size_t index) {
  const Event& e = st.ctx.events[index];
  const size_t parent = st.open_elements.empty() ? std::numeric_limits<size_t>::max() : st.open_elements.back();
  const auto found = st.last_quote.find(parent);
  std::optional<ByteRange> previous;
  if (found != st.last_quote.end()) previous = found->second;
  // Stored before the early returns, so the next quote is compared with this one whatever comes of
  // it.
  st.last_quote[parent] = ByteRange{e.start, e.end};
  if (!previous) return;
  const size_t first = st.last_line(previous->first, previous->second) + 1;
  const size_t stop = st.first_line(e.start);
  if (first >= stop) return;
  for (size_t l = first; l < stop; ++l)
    if (!is_blank_text(st.line_text(l))) return;
  // A second loop, because lines may be reported only once all of them are known to be blank.
  for (size_t l = first; l < stop; ++l)
    push_issue_str(st.sink, 28, st.ctx.lines[l].first, st.ctx.lines[l].second, "");
}

// The first pass marks quoted lines and records where list content begins on each; the second
// measures the space after each ">" against that column.
text_document::Result<void> check_quote_spacing(AdvancedState& st) {
  const LintContext& ctx = st.ctx;
  std::vector<uint8_t> quote_lines(ctx.lines.size(), 0);
  std::vector<uint64_t> item_columns(ctx.lines.size(), 0);
  for (const Event& e : ctx.events) {
    if (auto d = st.timer.check(); !d) return d.error();
    if (e.is_start(Tag::block_quote)) {
      st.mark(quote_lines, e.start, e.end);
    } else if (e.is_start(Tag::item)) {
      const auto m = list_marker_at(ctx, e.start);
      if (!m) continue;
      const size_t first = st.first_line(m->start);
      const ByteRange& line = ctx.lines[first];
      const uint64_t n = count_spaces_tabs(ctx.text.substr(m->end, line.second - m->end));
      // Five or more spaces start indented code, and then the content begins one space after the
      // marker.
      const uint64_t spacing = n >= 1 && n <= 4 ? n : 1;
      const uint64_t content = m->column + m->width + spacing;
      const size_t last = st.last_line(e.start, e.end);
      // The marker's own line is left out. The maximum lets the deepest nested item win.
      for (size_t l = first + 1; l <= last && l < item_columns.size(); ++l)
        item_columns[l] = std::max(item_columns[l], content);
    }
  }
  for (size_t l = ctx.first_examined_line; l < ctx.lines.size(); ++l) {
    if (auto d = st.timer.check(); !d) return d.error();
    if (!quote_lines[l] || ctx.code_block_lines[l]) continue;
    const std::string_view text = st.line_text(l);
    size_t pos = 0;
    while (pos < text.size()) {
      pos += count_spaces_tabs(text.substr(pos));
      if (pos >= text.size() || text[pos] != '>') break;
      const size_t a = pos + 1;
      const std::string_view rest = text.substr(a);
      const size_t w = count_spaces_tabs(rest);
      uint64_t allowed;
      // Spaces that indent list content are allowed: after "> - a" the content column is 4, so on
      // the next line ">" at 0 gives a = 1 and 3 spaces. A fourth is reported alone.
      if (trim_start_unicode(rest).starts_with(">")) allowed = 1;
      else allowed = item_columns[l] > a ? item_columns[l] - a : 1;
      if (allowed < w && !is_blank_text(rest))
        push_issue_str(st.sink, 27, ctx.lines[l].first + a + allowed, ctx.lines[l].first + a + w, "");
      // Goes on to a nested ">" if one follows; other text ends the loop.
      pos = a + w;
    }
  }
  return {};
}

}  // namespace kova::markdown_lint
