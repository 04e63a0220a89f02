/*
 * Checks fenced and indented code blocks and inline code spans, and sends what it finds to the
 * shared sink as byte ranges of the document. The parameters must be read before the first block,
 * since they can fix the block style and the fence character in advance; where they don't, the
 * first block or fence sets what the later ones are compared with. Fenced blocks also get the
 * blank line, language and fence character checks, while the shell prompt check runs on both
 * kinds. Code spans are judged one at a time and leave no state behind.
 */
#include "markdown_lint/rules_code.h"

#include <algorithm>
#include <string_view>

#include "markdown_lint/rules.h"
#include "markdown_lint/text.h"
#include "common/syntax.h"

namespace kova::markdown_lint {

using markdown_parser::Event;
using markdown_parser::EventKind;

void CodeChecks::read_parameters() {
  const LintConfig& config = ctx_.config;
  // A value other than the two compared below, the default included, leaves the optional empty, so
  // the first block seen decides.
  const std::string block_style = config.string_param(46, "style", "consistent");
  if (block_style == "fenced") expected_fenced_ = true;
  if (block_style == "indented") expected_fenced_ = false;
  const std::string fence_style = config.string_param(48, "style", "consistent");
  if (fence_style == "backtick") expected_fence_ = '`';
  if (fence_style == "tilde") expected_fence_ = '~';
  fences_in_lists_ = config.bool_param(31, "list_items", true);
  allowed_languages_ = config.string_list_param(40, "allowed_languages");
  language_only_ = config.bool_param(40, "language_only", false);
}

void CodeChecks::check_code_block(const std::vector<size_t>& matching_end, size_t index, bool list_open) {
  const Event& e = ctx_.events[index];
  // MD046
  if (!expected_fenced_) {
    expected_fenced_ = e.fenced();
  } else if (*expected_fenced_ != e.fenced()) {
    push_issue_str(sink_, 46, e.start, e.end, "");
  }
  if (e.fenced()) {
    // MD031
    if (!list_open || fences_in_lists_) blank_line_context(31, ctx_, e.start, e.end, sink_);
    // MD040 and MD048 report the opening line alone, not the whole block.
    const ByteRange opening = ctx_.lines[ctx_.lines.line_of(e.start)];
    check_language(e, opening);
    // MD048
    const auto marker = fence_marker(ctx_.text.substr(opening.first, opening.second - opening.first));
    // A line in which no marker is found neither sets the expected character nor breaks it.
    if (marker) {
      if (!expected_fence_) {
        expected_fence_ = marker;
      } else if (*expected_fence_ != *marker) {
        push_issue_str(sink_, 48, opening.first, opening.second, "");
      }
    }
  }
  check_commands(matching_end, index);
}

// MD040
void CodeChecks::check_language(const Event& e, ByteRange opening_line) {
  const auto words = split_unicode_space(e.text);
  // An absent or empty list allows any language. The comparison is exact, so "Python" does not
  // match an entry "python".
  const bool listed = words.empty() || !allowed_languages_ || allowed_languages_->empty() ||
                      std::find(allowed_languages_->begin(), allowed_languages_->end(), words[0]) !=
                          allowed_languages_->end();
  if (words.empty() || !listed) push_issue_str(sink_, 40, opening_line.first, opening_line.second, "");
  // For "rust ignore" the trimmed string differs from the first word "rust", so the line is
  // reported. This comes on top of the report for a language that is not listed.
  if (language_only_ && !words.empty() && syntax::trim_unicode_space(e.text) != words[0])
    push_issue_str(sink_, 40, opening_line.first, opening_line.second,
                   "Info string contains more than language");
}

// MD014: every non-blank line of the block is a "$ " command, so the output is missing.
void CodeChecks::check_commands(const std::vector<size_t>& matching_end, size_t index) {
  // The max keeps both loops empty when the recorded end lies before the block's own index.
  const size_t end = std::max(matching_end[index], index);
  bool any = false;
  for (size_t i = index + 1; i < end; ++i) {
    const Event& t = ctx_.events[i];
    if (t.kind != EventKind::text) continue;
    std::string_view rest = t.text;
    while (!rest.empty()) {
      const size_t lf = rest.find('\n');
      const std::string_view line = rest.substr(0, lf);
      rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
      if (syntax::trim_unicode_space(line).empty()) continue;
      // A single line without the prompt clears the whole block, as it may be output.
      if (!trim_start_unicode(line).starts_with("$ ")) return;
      any = true;
    }
  }
  if (!any) return;
  // Reporting waits for this second pass because a late line can still clear the block. It reads
  // source lines instead of event text to get document offsets: "  $ ls" starting at byte 100 is
  // reported as 102 to 104.
  for (size_t i = index + 1; i < end; ++i) {
    const Event& t = ctx_.events[i];
    if (t.kind != EventKind::text) continue;
    const size_t last = ctx_.lines.last_line_of(t.start, t.end);
    for (size_t line = ctx_.lines.line_of(t.start); line <= last; ++line) {
      const size_t at = line_text_of(ctx_, line).find("$ ");
      if (at == std::string_view::npos) continue;
      const uint64_t dollar = ctx_.lines[line].first + at;
      push_issue_str(sink_, 14, dollar, dollar + 2, "");
    }
  }
}

// MD038
void CodeChecks::check_code_span(const Event& e) {
  const std::string_view span = ctx_.text.substr(e.start, e.end - e.start);
  size_t k = 0;
  while (k < span.size() && span[k] == '`') ++k;
  // Stops when there are no backticks or nothing is left between them, which also keeps the
  // subtraction below from wrapping.
  if (k == 0 || 2 * k >= span.size()) return;
  const std::string_view inner = span.substr(k, span.size() - 2 * k);
  const std::string_view after_lead = trim_start_unicode(inner);
  if (after_lead.empty()) return;
  const std::string_view before_trail = trim_end_unicode(inner);
  const size_t lead = inner.size() - after_lead.size();
  const size_t trail = inner.size() - before_trail.size();
  const bool padded = lead > 0 && trail > 0;
  // One byte of space is fine on both sides together, or on one side next to a backtick in the
  // content. So "` a `" passes, "` a`" has its leading space reported, and "`  a `" has both
  // leading spaces reported.
  const size_t lead_allowed = padded || after_lead.starts_with('`') ? 1 : 0;
  const size_t trail_allowed = padded || before_trail.ends_with('`') ? 1 : 0;
  const uint64_t from = e.start + k;
  const uint64_t to = e.end - k;
  if (lead > lead_allowed) push_issue_str(sink_, 38, from, from + lead, "");
  if (trail > trail_allowed) push_issue_str(sink_, 38, to - trail, to, "");
}

}  // namespace kova::markdown_lint
