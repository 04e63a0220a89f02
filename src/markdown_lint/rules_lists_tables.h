// The bullet list, table and thematic break checks of the basic pass's event walk: bullet
// markers, blank lines around tables, table pipes and cell counts, and thematic break texts.
//
//   ListTableChecks lists(ctx, sink);
//   lists.read_parameters();
//   lists.check_list_item(event, open_lists);  // each Start list item; true entries are ordered
//   lists.check_table(event);                  // each Start table
//   lists.check_thematic_break(event);         // each thematic break
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "markdown_lint/context.h"

namespace kova::markdown_lint {

// "-", "+" and "*" are bullet markers; anything else (and none) is not.
std::optional<char32_t> bullet_marker(std::optional<char32_t> c);

// What the pipe and cell checks read of one table line.
struct TableRowFacts {
  bool leading = false;
  bool trailing = false;
  size_t cells = 1;
};

// `row` is the line's text from the table's start (first line) or the whole line (later ones).
TableRowFacts table_row_facts(std::string_view row, bool first_line);

class ListTableChecks {
 public:
  ListTableChecks(const LintContext& ctx, IssueSink& sink) : ctx_(ctx), sink_(sink) {}

  void read_parameters();
  void check_list_item(const markdown_parser::Event& e, const std::vector<bool>& open_lists);
  void check_table(const markdown_parser::Event& e);
  void check_thematic_break(const markdown_parser::Event& e);

 private:
  const LintContext& ctx_;
  IssueSink& sink_;
  bool sublist_ = false;
  std::optional<char32_t> expected_marker_;              // MD004
  std::vector<std::optional<char32_t>> level_markers_;   // MD004 "sublist", by depth
  std::optional<std::pair<bool, bool>> expected_pipes_;  // MD055 (leading, trailing)
  std::optional<std::string> expected_break_;            // MD035
};

}  // namespace kova::markdown_lint
