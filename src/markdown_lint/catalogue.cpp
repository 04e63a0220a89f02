/*
 * Answers lookups in the fixed rule table by scanning its rows, from a number to its row or from a
 * name, alias or tag to a mask.
 */
#include "markdown_lint/catalogue.h"

#include <cstdio>

namespace kova::markdown_lint {

std::string rule_identifier(uint64_t number) {
  char buf[24];
  // Pads to three digits but never cuts: 7 gives "MD007".
  std::snprintf(buf, sizeof buf, "MD%03llu", static_cast<unsigned long long>(number));
  return buf;
}

const LintRule* find_rule(uint64_t number) {
  for (const LintRule& r : LINT_RULES) {
    if (r.number == number) return &r;
  }
  return nullptr;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

RuleMask rule_mask(std::string_view name) {
  RuleMask m = 0;
  for (const LintRule& r : LINT_RULES) {
    for (std::string_view n : r.names()) {
      if (ascii_iequals(n, name)) {
        m |= rule_bit(r.number);
        // Leaves only this row's names; later rows may share the tag, as "atx_closed" yields bits
        // 20 and 21.
        break;
      }
    }
  }
  return m;
}

}  // namespace kova::markdown_lint
