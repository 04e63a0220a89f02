// The fixed catalogue of lint rules: numbers, identifiers, names, aliases and tags. A rule's
// number is its bit in every rule mask and the `rule` of every issue.
//
//   markdown_lint::rule_mask("LINE_LENGTH") == markdown_lint::rule_bit(13)
//   markdown_lint::rule_identifier(7) == "MD007"
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kova::markdown_lint {

// Bit n stands for rule n.
using RuleMask = uint64_t;

struct LintRule {
  uint64_t number = 0;
  // The identifier, the rule's name, then its aliases and tags; unused slots stay empty.
  std::array<std::string_view, 6> name_slots{};

  constexpr std::span<const std::string_view> names() const {
    size_t n = 0;
    while (n < name_slots.size() && !name_slots[n].empty()) ++n;
    return {name_slots.data(), n};
  }
  constexpr std::string_view identifier() const { return name_slots[0]; }
};

inline constexpr std::array<LintRule, 53> LINT_RULES = {{
    {1, {"MD001", "heading-increment", "headings"}},
    {3, {"MD003", "heading-style", "headings"}},
    {4, {"MD004", "ul-style", "bullet", "ul"}},
    {5, {"MD005", "list-indent", "bullet", "indentation", "ul"}},
    {7, {"MD007", "ul-indent", "bullet", "indentation", "ul"}},
    {9, {"MD009", "no-trailing-spaces", "whitespace"}},
    {10, {"MD010", "no-hard-tabs", "hard_tab", "whitespace"}},
    {11, {"MD011", "no-reversed-links", "links"}},
    {12, {"MD012", "no-multiple-blanks", "blank_lines", "whitespace"}},
    {13, {"MD013", "line-length", "line_length"}},
    {14, {"MD014", "commands-show-output", "code"}},
    {18, {"MD018", "no-missing-space-atx", "atx", "headings", "spaces"}},
    {19, {"MD019", "no-multiple-space-atx", "atx", "headings", "spaces"}},
    {20, {"MD020", "no-missing-space-closed-atx", "atx_closed", "headings", "spaces"}},
    {21, {"MD021", "no-multiple-space-closed-atx", "atx_closed", "headings", "spaces"}},
    {22, {"MD022", "blanks-around-headings", "blank_lines", "headings"}},
    {23, {"MD023", "heading-start-left", "headings", "spaces"}},
    {24, {"MD024", "no-duplicate-heading", "headings"}},
    {25, {"MD025", "single-h1", "single-title", "headings"}},
    {26, {"MD026", "no-trailing-punctuation", "headings"}},
    {27, {"MD027", "no-multiple-space-blockquote", "blockquote", "indentation", "whitespace"}},
    {28, {"MD028", "no-blanks-blockquote", "blockquote", "whitespace"}},
    {29, {"MD029", "ol-prefix", "ol"}},
    {30, {"MD030", "list-marker-space", "ol", "ul", "whitespace"}},
    {31, {"MD031", "blanks-around-fences", "blank_lines", "code"}},
    {32, {"MD032", "blanks-around-lists", "blank_lines", "bullet", "ol", "ul"}},
    {33, {"MD033", "no-inline-html", "html"}},
    {34, {"MD034", "no-bare-urls", "links", "url"}},
    {35, {"MD035", "hr-style", "hr"}},
    {36, {"MD036", "no-emphasis-as-heading", "emphasis", "headings"}},
    {37, {"MD037", "no-space-in-emphasis", "emphasis", "whitespace"}},
    {38, {"MD038", "no-space-in-code", "code", "whitespace"}},
    {39, {"MD039", "no-space-in-links", "links", "whitespace"}},
    {40, {"MD040", "fenced-code-language", "code", "language"}},
    {41, {"MD041", "first-line-h1", "first-line-heading", "headings"}},
    {42, {"MD042", "no-empty-links", "links"}},
    {43, {"MD043", "required-headings", "headings"}},
    {44, {"MD044", "proper-names", "spelling"}},
    {45, {"MD045", "no-alt-text", "accessibility", "images"}},
    {46, {"MD046", "code-block-style", "code"}},
    {47, {"MD047", "single-trailing-newline", "blank_lines"}},
    {48, {"MD048", "code-fence-style", "code"}},
    {49, {"MD049", "emphasis-style", "emphasis"}},
    {50, {"MD050", "strong-style", "emphasis"}},
    {51, {"MD051", "link-fragments", "links"}},
    {52, {"MD052", "reference-links-images", "images", "links"}},
    {53, {"MD053", "link-image-reference-definitions", "images", "links"}},
    {54, {"MD054", "link-image-style", "images", "links"}},
    {55, {"MD055", "table-pipe-style", "table"}},
    {56, {"MD056", "table-column-count", "table"}},
    {58, {"MD058", "blanks-around-tables", "table"}},
    {59, {"MD059", "descriptive-link-text", "accessibility", "links"}},
    {60, {"MD060", "table-column-style", "table"}},
}};

constexpr RuleMask rule_bit(uint64_t number) {
  return number < 64 ? RuleMask{1} << number : 0;
}

inline constexpr RuleMask ALL_RULES = [] {
  RuleMask m = 0;
  for (const LintRule& r : LINT_RULES) m |= rule_bit(r.number);
  return m;
}();

// The rules the relaxed rule set switches off, in catalogue order.
inline constexpr std::array<uint64_t, 15> RELAXED_OFF = {7,  9,  10, 12, 13, 27, 28, 30,
                                                         33, 34, 37, 38, 39, 40, 41};

// "MD" and the number in three digits.
std::string rule_identifier(uint64_t number);
// The catalogue row of a number, or null for a number without a rule.
const LintRule* find_rule(uint64_t number);
// Every rule one of whose names equals `name`, ASCII letters compared without case; empty for
// an unknown name.
RuleMask rule_mask(std::string_view name);
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace kova::markdown_lint
