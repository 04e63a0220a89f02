// Runs of the lint over plain strings for the lint tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "markdown_lint/lint.h"

namespace kova::markdown_lint::testing {

// Runs the whole lint with a cancel flag that stays false. A failure is recorded with its code and
// message, but the report is still returned: a fatal ASSERT cannot be used in a function that
// returns a value.
inline LintReport lint_report_of(std::string_view text, uint8_t rule_set = 1) {
  std::atomic<bool> cancel{false};
  LintReport report = lint_report::make("doc", 1, rule_set);
  auto r = run_lint(text, report, cancel);
  EXPECT_TRUE(r) << (r ? "" : r.error().code + " " + r.error().message);
  return report;
}

// The rule numbers of the report's issues, in report order.
inline std::vector<uint16_t> rule_list(const LintReport& report) {
  std::vector<uint16_t> out;
  for (const auto& i : report.issues) out.push_back(i.rule);
  return out;
}

// The mirror of lint_report_of: here success is the test failure. It then returns a default error,
// so the caller's comparisons go on without reading an error that is not there.
inline text_document::SessionError lint_failure(std::string_view text, uint8_t rule_set = 1) {
  std::atomic<bool> cancel{false};
  LintReport report = lint_report::make("doc", 1, rule_set);
  auto r = run_lint(text, report, cancel);
  // Prints only the first 80 bytes, because the budget tests pass very long texts.
  EXPECT_FALSE(r) << text.substr(0, 80);
  return r ? text_document::SessionError{} : r.error();
}

// A configure-file comment line.
inline std::string configure(std::string_view json) {
  // The JSON is inserted as it is, so it must not contain the comment's closing marker. The final
  // newline puts whatever the caller appends on the next line.
  return "<!-- markdownlint-configure-file " + std::string(json) + " -->\n";
}

struct Prepared {
  text_document::Result<LintContext> ctx;
  uint8_t status = kStatusNone;
};

inline Prepared prepare(std::string_view text, uint8_t rule_set = 1) {
  // Constant and static, so preparation is never cancelled and the flag outlives each call.
  static const std::atomic<bool> never{false};
  const LintTimer timer{never, LintClock::now(), {}};
  Prepared p{LintContext{}, kStatusNone};
  p.ctx = prepare_lint_context(text, rule_set, timer, p.status);
  return p;
}

}  // namespace kova::markdown_lint::testing
