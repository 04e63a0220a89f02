/*
 * The report operations work by value: a caller moves its report in and takes the returned one in
 * its place. Cancellation is polled through a shared flag, so a job stops at its next check and
 * not at the moment the flag is set.
 */
#include "markdown_lint/lint_report.h"

#include <algorithm>
#include <tuple>

namespace kova::markdown_lint {

text_document::SessionError cancelled_error() {
  return text_document::SessionError::make("lint-cancelled", "格式检查已取消");
}

}  // namespace kova::markdown_lint

namespace kova::lint_report {

LintReport make(std::string document, uint64_t revision, uint8_t rule_set) {
  LintReport r;
  r.document = std::move(document);
  r.revision = revision;
  r.rule_set = rule_set;
  r.created = std::chrono::system_clock::now();
  return r;
}

LintReport cleared_with_status(LintReport report, uint8_t status) {
  report.issues.clear();
  report.issue_count = 0;
  report.status = status;
  return report;
}

LintReport sorted_copy(LintReport report) {
  // The rule outranks the column: on one line, rule 9 at column 80 comes before rule 10 at column
  // 1.
  std::stable_sort(report.issues.begin(), report.issues.end(), [](const auto& a, const auto& b) {
    return std::tie(a.line, a.rule, a.column) < std::tie(b.line, b.rule, b.column);
  });
  report.created = std::chrono::system_clock::now();
  return report;
}

}  // namespace kova::lint_report

namespace kova::lint_job {

text_document::Result<void> check_cancelled(const std::atomic<bool>& cancel) {
  if (cancel.load(std::memory_order_acquire)) return markdown_lint::cancelled_error();
  return {};
}

}  // namespace kova::lint_job
