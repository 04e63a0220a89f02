// The `kova-tool lint` JSON lines of a text's issues, for tables of fixtures and the lines they
// must give.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lint_fixture.h"
#include "markdown_lint/report_lines.h"

namespace kova::markdown_lint::testing {

struct RuleLinesCase {
  std::string text;
  std::vector<std::string> lines;  // the issues' JSON lines, in report order
};

// The issue lines of `text` whose rule is one of `rules`; the closing status line is left out.
inline std::vector<std::string> rule_lines(const std::string& text, const std::set<std::string>& rules) {
  const LintReport report = lint_report_of(text);
  std::istringstream in(report_json_lines(report, text, 0));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    const auto j = nlohmann::json::parse(line);
    if (j.contains("rule") && rules.count(j["rule"].get<std::string>())) out.push_back(line);
  }
  return out;
}

// Each case's issues of `rules` are exactly its lines.
inline void check_rule_lines(const std::set<std::string>& rules, std::initializer_list<RuleLinesCase> cases) {
  for (const RuleLinesCase& c : cases) EXPECT_EQ(rule_lines(c.text, rules), c.lines) << c.text;
}

}  // namespace kova::markdown_lint::testing
