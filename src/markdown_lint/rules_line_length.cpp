// MD013: lines longer than their limit, measured in UTF-16 units.
#include "markdown_lint/advanced_state.h"
#include "markdown_lint/text.h"

namespace kova::markdown_lint {

// The kind of line picks the limit, exempt kinds return early, and the issue covers the part of
// the line past the limit.
void check_line_length(AdvancedState& st, size_t l) {
  const LintConfig& c = st.ctx.config;
  const auto limit_of = [&](std::string_view name, uint64_t base) {
    // A parameter set to 0 acts like one left unset and gives the base.
    const uint64_t v = c.int_param(13, name, 0);
    return v == 0 ? base : v;
  };
  const uint64_t line_limit = limit_of("line_length", 80);
  const bool code = st.ctx.code_block_lines[l] != 0;
  const bool heading = st.heading_lines[l] != 0;
  // Code is tested before heading, and both fall back to the general limit: line_length 100 alone
  // gives 100 for all three kinds.
  const uint64_t limit = code      ? limit_of("code_block_line_length", line_limit)
                         : heading ? limit_of("heading_line_length", line_limit)
                                   : line_limit;
  const bool strict = c.bool_param(13, "strict", false);
  const bool stern = c.bool_param(13, "stern", false);
  const std::string_view text = st.line_text(l);
  if (st.definition_lines[l]) return;
  if (code && !c.bool_param(13, "code_blocks", true)) return;
  if (st.ctx.table_lines[l] && !c.bool_param(13, "tables", true)) return;
  if (heading && !c.bool_param(13, "headings", true)) return;
  if (!strict) {
    // Stern passes a line that is a single word after its leading marks, as it has no space to
    // break at; strict skips these exemptions.
    if (stern) {
      const size_t lead = text.find_first_not_of(" \t#>");
      const auto words = split_unicode_space(lead == std::string_view::npos ? std::string_view{} : text.substr(lead));
      if (words.size() < 2) return;
    }
    if (st.link_lines[l] && !st.prose_lines[l]) return;
  }
  const uint64_t measured = utf16_length(strict || stern ? text : trim_end_unicode(text));
  if (measured <= limit) return;
  // The first character whose column reaches the limit.
  uint64_t column = 0;
  size_t at = 0;
  // The range starts after the character that reaches the limit. A four-byte character takes two
  // units, so with limit 80 and 79 units behind, it brings the column to 81.
  while (at < text.size() && column < limit) {
    size_t n = 0;
    code_point_at(text, at, &n);
    column += n == 4 ? 2 : 1;
    at += n;
  }
  const uint64_t start = st.ctx.lines[l].first;
  push_issue(st.sink, 13, start + at, start + text.size(),
             "Expected: " + std::to_string(limit) + "; Actual: " + std::to_string(utf16_length(text)));
}

}  // namespace kova::markdown_lint
