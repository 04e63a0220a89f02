/*
 * Checks that bullet markers, table pipes and thematic breaks keep one style, and that table rows
 * have equal cell counts. Each style has an expected value that is either preset from the
 * configuration or left empty and filled by the first occurrence, against which later ones are
 * compared. The parameters must therefore be read before the first check, and events passed in
 * document order. This state outlives a single list or table, so the first table also sets the
 * pipe style for the next.
 */
#include "markdown_lint/rules_lists_tables.h"

#include "markdown_lint/rules.h"
#include "markdown_lint/text.h"
#include "common/syntax.h"

namespace kova::markdown_lint {

using markdown_parser::Event;

std::optional<char32_t> bullet_marker(std::optional<char32_t> c) {
  if (c && (*c == U'-' || *c == U'+' || *c == U'*')) return c;
  return std::nullopt;
}

// Counts unescaped pipes and takes off the outer ones: "| a | b |" has 3 pipes and "a | b" has 1,
// and both give 2 cells. Quote markers are stripped from later lines only, since the first is
// passed from the table's start.
TableRowFacts table_row_facts(std::string_view row, bool first_line) {
  if (!first_line) {
    row = trim_start_unicode(row);
    while (row.starts_with('>')) row = trim_start_unicode(row.substr(1));
  }
  row = syntax::trim_unicode_space(row);
  TableRowFacts f;
  size_t pipes = 0;
  size_t backslashes = 0;
  for (size_t i = 0; i < row.size(); ++i) {
    // An even run of backslashes escapes only itself: the pipe in "\|" is text, the one in "\\|"
    // is a separator.
    if (row[i] == '|' && backslashes % 2 == 0) {
      ++pipes;
      if (i == 0) f.leading = true;
      if (i + 1 == row.size()) f.trailing = true;
    }
    backslashes = row[i] == '\\' ? backslashes + 1 : 0;
  }
  f.cells = pipes - f.leading - f.trailing + 1;
  return f;
}

// A style that matches no name leaves its expected value empty, which is how "consistent" works.
void ListTableChecks::read_parameters() {
  const LintConfig& config = ctx_.config;
  const std::string marker_style = config.string_param(4, "style", "consistent");
  sublist_ = marker_style == "sublist";
  if (marker_style == "dash") expected_marker_ = U'-';
  if (marker_style == "plus") expected_marker_ = U'+';
  if (marker_style == "asterisk") expected_marker_ = U'*';
  const std::string pipe_style = config.string_param(55, "style", "consistent");
  if (pipe_style == "leading_only") expected_pipes_ = {true, false};
  if (pipe_style == "trailing_only") expected_pipes_ = {false, true};
  if (pipe_style == "leading_and_trailing") expected_pipes_ = {true, true};
  if (pipe_style == "no_leading_or_trailing") expected_pipes_ = {false, false};
  const std::string break_style = config.string_param(35, "style", "consistent");
  // The setting is the literal text of the break, such as "***", not a style name.
  if (break_style != "consistent") expected_break_ = break_style;
}

// MD004
void ListTableChecks::check_list_item(const Event& e, const std::vector<bool>& open_lists) {
  // Only the innermost list counts, so a bullet list inside an ordered one is still checked.
  if (open_lists.empty() || open_lists.back()) return;
  std::optional<char32_t> first;
  if (e.start < e.end) {
    size_t length = 0;
    first = code_point_at(ctx_.text, e.start, &length);
  }
  const auto marker = bullet_marker(first);
  if (!marker) return;
  // Points at the one shared marker, or in sublist mode at that of the item's depth, so the
  // comparison below serves both.
  std::optional<char32_t>* expected = &expected_marker_;
  if (sublist_) {
    const size_t depth = open_lists.size();
    // Levels are kept when a list closes, so a later list of the same depth is held to the same
    // marker.
    if (level_markers_.size() < depth) level_markers_.resize(depth);
    const bool parent_same = depth > 1 && level_markers_[depth - 2] == marker;
    auto& level = level_markers_[depth - 1];
    if (!level) {
      static constexpr char32_t kCycle[] = {U'-', U'+', U'*', U'-'};
      level = marker;
      // A level that repeats its parent's marker is given the next one instead: "-" under "-"
      // expects "+", so this very item is reported.
      if (parent_same) level = *marker == U'-' ? kCycle[1] : *marker == U'+' ? kCycle[2] : kCycle[3];
    }
    expected = &level;
  }
  if (!*expected) {
    *expected = marker;
  } else if (**expected != *marker) {
    push_issue_str(sink_, 4, e.start, e.start + 1, "");
  }
}

void ListTableChecks::check_table(const Event& e) {
  // MD058
  blank_line_context(58, ctx_, e.start, e.end, sink_);
  const size_t first = ctx_.lines.line_of(e.start);
  const size_t last = ctx_.lines.last_line_of(e.start, e.end);
  size_t expected_cells = 0;
  for (size_t line = first; line <= last; ++line) {
    const ByteRange r = ctx_.lines[line];
    const TableRowFacts f = line == first
                                ? table_row_facts(ctx_.text.substr(e.start, r.second - e.start), true)
                                : table_row_facts(line_text_of(ctx_, line), false);
    // MD055
    if (!expected_pipes_) {
      expected_pipes_ = {f.leading, f.trailing};
    } else {
      if (f.leading != expected_pipes_->first) push_issue_str(sink_, 55, r.first, r.second, "Leading pipe");
      if (f.trailing != expected_pipes_->second)
        push_issue_str(sink_, 55, r.first, r.second, "Trailing pipe");
    }
    // MD056
    if (line == first) {
      // The first row sets the number of cells for this table only.
      expected_cells = f.cells;
    } else if (f.cells != expected_cells) {
      push_issue(sink_, 56, r.first, r.second,
                 "Expected: " + std::to_string(expected_cells) + "; Actual: " + std::to_string(f.cells));
    }
  }
}

// MD035
void ListTableChecks::check_thematic_break(const Event& e) {
  // Trailing space is dropped before comparing, so "--- " equals "---", while "- - -" does not.
  const std::string_view text = trim_end_unicode(ctx_.text.substr(e.start, e.end - e.start));
  if (!expected_break_) {
    expected_break_ = std::string(text);
  } else if (text != *expected_break_) {
    push_issue_str(sink_, 35, e.start, e.end, "");
  }
}

}  // namespace kova::markdown_lint
