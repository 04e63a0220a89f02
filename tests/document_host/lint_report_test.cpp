// The lint report record: made, cleared, sorted stably; the job's cancel check; the scanner's
// columns and its sorted, status-free result.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "markdown_lint/lint.h"
#include "markdown_lint/lint_report.h"

namespace kova::host {
namespace {

using markdown_lint::LintIssue;
using markdown_lint::LintReport;

LintIssue lint_issue_at(uint64_t line, uint16_t rule, uint64_t column, std::string message) {
  return {std::move(message), line, column, line * 100 + column, line * 100 + column + 1, rule};
}

TEST(LintReport, MadeEmptyWithoutStatus) {
  const auto before = std::chrono::system_clock::now();
  const LintReport r = lint_report::make("owner-1", 7, 1);
  EXPECT_EQ(r.document, "owner-1");
  EXPECT_EQ(r.revision, 7u);
  EXPECT_EQ(r.rule_set, 1);
  EXPECT_TRUE(r.issues.empty());
  EXPECT_EQ(r.issue_count, 0u);
  EXPECT_EQ(r.status, 255);
  EXPECT_GE(r.created, before);
  EXPECT_LE(r.created, std::chrono::system_clock::now());
}

TEST(LintReport, ClearingKeepsWhoseReportItIs) {
  LintReport r = lint_report::make("owner-1", 7, 0);
  r.issues = {lint_issue_at(1, 9, 1, "a"), lint_issue_at(2, 10, 3, "b")};
  r.issue_count = 240;  // more found than held
  r.created = std::chrono::system_clock::time_point(std::chrono::seconds(1000));
  const LintReport cleared = lint_report::cleared_with_status(r, markdown_lint::kStatusSyntaxBudget);
  LintReport want = r;
  want.issues.clear();
  want.issue_count = 0;
  want.status = 2;
  EXPECT_EQ(cleared, want);
}

TEST(LintReport, SortsByLineRuleColumnAndKeepsTiesInOrder) {
  LintReport r = lint_report::make("o", 1, 1);
  r.created = std::chrono::system_clock::time_point(std::chrono::seconds(1000));
  r.issues = {lint_issue_at(2, 9, 5, "a"), lint_issue_at(2, 9, 1, "b"), lint_issue_at(1, 10, 1, "c"),
              lint_issue_at(1, 9, 7, "d"), lint_issue_at(2, 9, 1, "e"), lint_issue_at(1, 9, 7, "f")};
  const LintReport sorted = lint_report::sorted_copy(r);
  std::string order;
  for (const auto& i : sorted.issues) order += i.message;
  EXPECT_EQ(order, "dfcbea");
  EXPECT_GT(sorted.created, r.created);  // made now
  EXPECT_EQ(sorted.document, r.document);
  EXPECT_EQ(sorted.issue_count, r.issue_count);
  EXPECT_EQ(sorted.status, r.status);

  // Many issues over few keys: ties keep the order they had, whatever the sort does for size.
  std::mt19937 rng(38);
  LintReport big = lint_report::make("o", 1, 1);
  for (int i = 0; i < 5000; ++i)
    big.issues.push_back(lint_issue_at(rng() % 4, static_cast<uint16_t>(rng() % 3), rng() % 3, std::to_string(i)));
  const LintReport got = lint_report::sorted_copy(big);
  ASSERT_EQ(got.issues.size(), big.issues.size());
  auto key = [](const LintIssue& i) { return std::tie(i.line, i.rule, i.column); };
  for (size_t k = 1; k < got.issues.size(); ++k) {
    const auto& a = got.issues[k - 1];
    const auto& b = got.issues[k];
    ASSERT_LE(key(a), key(b)) << k;
    if (key(a) == key(b)) ASSERT_LT(std::stoi(a.message), std::stoi(b.message)) << k;
  }
}

TEST(LintReport, CancelledJobFailsAndMakesNoReport) {
  std::atomic<bool> cancel{false};
  EXPECT_TRUE(lint_job::check_cancelled(cancel));
  cancel = true;
  const auto c = lint_job::check_cancelled(cancel);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().code, "lint-cancelled");
  EXPECT_EQ(c.error().message, "格式检查已取消");
  // The scanner stops at its first check and leaves the report as it was made.
  LintReport r = lint_report::make("o", 1, 1);
  const LintReport made = r;
  const auto run = markdown_lint::run_lint("a\t\n#b\n", r, cancel);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().code, "lint-cancelled");
  EXPECT_EQ(r, made);
}

TEST(LintReport, ScannerGivesUtf16ColumnsSortedWithoutStatus) {
  struct Case {
    const char* text;
    std::vector<std::pair<uint16_t, uint64_t>> rule_columns;  // in report order
  } cases[] = {
      // Each text also begins without a heading (rule 41 at column 1).
      {"中文\tx\n", {{10, 3}, {41, 1}}},
      {"\xF0\x9F\x98\x80\tx\n", {{10, 3}, {41, 1}}},  // an emoji is two UTF-16 units
      {"a\tb \n", {{9, 4}, {10, 2}, {41, 1}}},        // found tab first; rules sort by number
      {"ab", {{41, 1}, {47, 2}}},                     // the last character of a last line without a break
      {"x\n\xC3\xA9t", {{41, 1}, {47, 2}}},
  };
  std::atomic<bool> cancel{false};
  for (const auto& c : cases) {
    LintReport r = lint_report::make("o", 1, 1);
    r.created = {};
    ASSERT_TRUE(markdown_lint::run_lint(c.text, r, cancel)) << c.text;
    std::vector<std::pair<uint16_t, uint64_t>> got;
    for (const auto& i : r.issues) got.emplace_back(i.rule, i.column);
    EXPECT_EQ(got, c.rule_columns) << c.text;
    EXPECT_EQ(r.status, markdown_lint::kStatusNone) << c.text;
    EXPECT_EQ(r.issue_count, r.issues.size()) << c.text;
    EXPECT_NE(r.created, std::chrono::system_clock::time_point{}) << c.text;  // sorted now
  }
}

}  // namespace
}  // namespace kova::host
