// MD032 at an outermost list, MD007 and MD030 at each item, MD005 and MD029 when a list ends.
#include <limits>

#include "markdown_lint/advanced_state.h"
#include "markdown_lint/rules.h"

namespace kova::markdown_lint {

using markdown_parser::Event;

// Reads the marker at the offset, past any spaces or tabs. For "12. a" the number is 12 and the
// width 3, delimiter included. The column counts UTF-16 units from the start of the line, so a
// quote prefix is part of it.
std::optional<ListMarker> list_marker_at(const LintContext& ctx, uint64_t offset) {
  if (ctx.lines.size() == 0 || offset > ctx.text.size()) return std::nullopt;
  const ByteRange& line = ctx.lines[ctx.lines.line_of(offset)];
  uint64_t s = std::max(offset, line.first);
  while (s < line.second && (ctx.text[s] == ' ' || ctx.text[s] == '\t')) ++s;
  // Also covers an offset inside the line break, which belongs to the line before it.
  if (s >= line.second) return std::nullopt;
  ListMarker m;
  const char c = ctx.text[s];
  if (c >= '0' && c <= '9') {
    uint64_t k = 0, value = 0;
    bool overflow = false;
    while (s + k < line.second && ctx.text[s + k] >= '0' && ctx.text[s + k] <= '9') {
      const uint64_t digit = static_cast<uint64_t>(ctx.text[s + k] - '0');
      // Tested before the multiplication, so the value never wraps. The remaining digits are still
      // consumed to reach the delimiter.
      if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) overflow = true;
      else value = value * 10 + digit;
      ++k;
    }
    if (s + k >= line.second || (ctx.text[s + k] != '.' && ctx.text[s + k] != ')')) return std::nullopt;
    if (overflow) return std::nullopt;
    m.number = value;
    m.width = k + 1;
  } else if (c == '-' || c == '+' || c == '*') {
    m.width = 1;
  } else {
    return std::nullopt;
  }
  m.column = utf16_length(ctx.text.substr(line.first, s - line.first));
  m.start = s;
  m.end = s + m.width;
  return m;
}

// The blank line check must run before the push, while an empty stack still means that this list
// is outermost. The quote depth is stored so that items can tell which outer lists share their
// quote.
void list_started(AdvancedState& st, size_t index) {
  const Event& e = st.ctx.events[index];
  if (st.lists.empty()) blank_line_context(32, st.ctx, e.start, e.end, st.sink);
  st.lists.push_back(OpenList{{}, st.quote_depth, e.ordered()});
}

namespace {

// Indents come from the configuration and may be huge; sticking at the maximum keeps the expected
// value from wrapping to a small one.
uint64_t list_saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

uint64_t list_saturating_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}

}  // namespace

// Needs the item's list on the stack already. The marker is checked here for indent and spacing
// and then stored, because alignment and numbering can only be judged once the whole list is
// known.
void item_started(AdvancedState& st, size_t index) {
  const Event& e = st.ctx.events[index];
  const auto marker = list_marker_at(st.ctx, e.start);
  if (!marker || st.lists.empty()) return;
  const LintConfig& config = st.ctx.config;
  // MD007: bullets of a run of bullet lists at the same quote depth.
  if (!st.lists.back().ordered) {
    size_t run = 0;
    bool ordered_in_run = false;
    // Walks from the innermost list outwards and stops where the quote depth changes. One ordered
    // list in the run switches the indent check off, as its marker width would shift the bullets.
    for (auto it = st.lists.rbegin(); it != st.lists.rend() && it->quote_depth == st.quote_depth; ++it) {
      ++run;
      ordered_in_run = ordered_in_run || it->ordered;
    }
    if (!ordered_in_run && run > 0) {
      const uint64_t indent = config.int_param(7, "indent", 2);
      const uint64_t start =
          config.bool_param(7, "start_indented", false) ? config.int_param(7, "start_indent", indent) : 0;
      // The outermost level adds no indent: with indent 2, start 0 and a run of 3, the third level
      // is expected at 4.
      uint64_t expected = list_saturating_add(start, list_saturating_mul(indent, run - 1));
      if (st.footnote_depth > 0) expected = list_saturating_add(expected, 4);
      const ByteRange& line = st.ctx.lines[st.first_line(marker->start)];
      std::string_view before = st.ctx.text.substr(line.first, marker->start - line.first);
      // The indent is measured inside the quote, so its prefix is cut off first.
      before.remove_prefix(blockquote_prefix_end(before));
      const uint64_t actual = utf16_length(before);
      if (expected != actual)
        push_issue(st.sink, 7, marker->start, marker->end,
                   "Expected: " + std::to_string(expected) + "; Actual: " + std::to_string(actual));
    }
  }
  // MD030
  const ByteRange& line = st.ctx.lines[st.first_line(marker->start)];
  const std::string_view rest = st.ctx.text.substr(marker->end, line.second - marker->end);
  const size_t n = count_spaces_tabs(rest);
  // One space is right, and five or more make the content start with indented code, so only 2 to 4
  // are reported. An item with no text on its line is exempt.
  if (n >= 2 && n <= 4 && !is_blank_text(rest))
    push_issue(st.sink, 30, marker->end, marker->end + n, "Expected: 1; Actual: " + std::to_string(n));
  st.lists.back().markers.push_back(*marker);
}

// Takes the innermost list off the stack, then compares its stored markers with the first one for
// column and with a running count for number.
void list_ended(AdvancedState& st) {
  if (st.lists.empty()) return;
  const OpenList list = std::move(st.lists.back());
  st.lists.pop_back();
  if (list.markers.empty()) return;
  const ListMarker& first = list.markers.front();
  const std::string style = st.ctx.config.string_param(29, "style", "one_or_ordered");
  // Step 0 with 1 expected means that every item is numbered 1; this stays in force for a style
  // not matched below.
  uint64_t step = 0, expected = 1;
  const auto ordered_mode = [&] {
    step = 1;
    expected = first.number == 0 ? 0 : 1;
  };
  if (style == "ordered") {
    ordered_mode();
  } else if (style == "one_or_ordered") {
    // The second marker decides: 1, 1, 1 keeps all ones, while 1, 2, 3 and 0, 1, 2 count up. A
    // single item stays with 1 expected.
    if (list.markers.size() >= 2 && !(list.markers[1].number == 1 && first.number != 0)) ordered_mode();
  } else if (style == "zero") {
    expected = 0;
  }
  bool right_aligned = false;
  for (const ListMarker& m : list.markers) {
    // MD005
    if (m.column == first.column && !right_aligned) {
    } else if (list.ordered && m.column + m.width == first.column + first.width) {
      // Numbers may line up at their right edge: " 9." at column 1 and "10." at column 0 both end
      // at column 3. Once this is seen, later markers must end there too.
      right_aligned = true;
    } else {
      push_issue(st.sink, 5, m.start, m.end,
                 "Expected: " + std::to_string(first.column) + "; Actual: " + std::to_string(m.column));
    }
    // MD029
    if (list.ordered) {
      if (m.number != expected)
        push_issue(st.sink, 29, m.start, m.end,
                   "Expected: " + std::to_string(expected) + "; Actual: " + std::to_string(m.number));
      // Counts positions, not the numbers found, so 1, 3, 3 gives one issue, for the second item.
      expected += step;
    }
  }
}

}  // namespace kova::markdown_lint
