// The basic rule pass: the advanced pass first, then the line checks, one walk over the parser's
// events dispatching to the checks of each group, and the checks of the whole document; and
// the functions several checks share.
//
//   if (auto r = markdown_lint::check_rules(ctx, sink, timer); !r) return r.error();
//   markdown_lint::blank_line_context(31, ctx, block.start, block.end, sink);  // "Above"/"Below"
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "markdown_lint/context.h"

namespace kova::markdown_lint {

// For a Start event the index of the End that closes it; 0 for other events.
std::vector<size_t> matching_end(const std::vector<markdown_parser::Event>& events);

text_document::Result<void> check_rules(const LintContext& ctx, IssueSink& sink, const LintTimer& timer);

// Reports `rule` "Above" when the line before the block is not blank, "Below" when the line
// after its last non-blank line is not blank. ">" alone counts as blank.
void blank_line_context(uint16_t rule, const LintContext& ctx, uint64_t start, uint64_t end, IssueSink& sink);

// '`' or '~' when the line holds a run of three or more of the first of them found.
std::optional<char> fence_marker(std::string_view line);

// Bytes up to and including the last ">" and one ASCII whitespace byte after it; 0 without ">".
size_t blockquote_prefix_end(std::string_view text);

// Space, tab, LF, form feed and CR (vertical tab is not).
bool is_ascii_whitespace(char c);

// Empty after removing Unicode whitespace and ">" from both ends.
bool is_blank_line(std::string_view line);

// ---- Shared by the heading, whitespace, code, list and table checks ----
// The text of a line, its break excluded.
std::string_view line_text_of(const LintContext& ctx, size_t line);

}  // namespace kova::markdown_lint
