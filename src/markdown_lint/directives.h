// In-document lint directives: HTML comments "markdownlint-…" that switch rules per line and
// configure-file objects that set the rule set and rule parameters.
//
//   auto config = markdown_lint::parse_directives(ctx, report.rule_set, timer);
//   if (!config) return config.error();  // "lint-config-invalid", "lint-directive-budget", …
//   bool md013_on_line_5 = config->line_masks[4] & rule_bit(13);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markdown_lint/context.h"

namespace kova::markdown_lint {

inline constexpr size_t kConfigureBudget = 65536;  // bytes of configure-file arguments
inline constexpr size_t kDirectiveBudget = 4096;

text_document::Result<LintConfig> parse_directives(const LintContext& ctx, uint8_t rule_set,
                                                   const LintTimer& timer);

// The raw-text element a comment scan is inside ("pre", "code", …), if any.
using RawTextState = std::optional<std::string>;

// Appends the ranges of the HTML comments in text[from, to). No comment is seen inside an open
// raw-text element, which stays open into the next scan with the same state.
void find_html_comments(std::string_view text, uint64_t from, uint64_t to, RawTextState& state,
                        std::vector<ByteRange>& comments);

// Replaces the value of the entry with exactly this key, else appends one.
void upsert_config_entry(std::vector<ConfigEntry>& list, std::string_view key, Json value);

// null, false, 0, "" are false; other values, arrays and objects true.
bool json_truthy(const Json& value);

// The mask of a directive's name list; `when_empty` for an empty list.
RuleMask name_list_mask(std::string_view names, RuleMask when_empty);

text_document::SessionError config_invalid_error(const LineStarts& lines, uint64_t comment_start,
                                                 std::string_view json_error);

// Whether a configured parameter value is one the checks support; nullopt for a name the rule
// does not list (ignored).
std::optional<bool> parameter_supported(uint64_t rule, std::string_view name, const Json& value);

}  // namespace kova::markdown_lint
