// The lint report: the one record the host's lint job makes, the scanner fills and the status
// bar reads, with its operations and the job's cancel check. A report is made and filled on the
// job's thread and handed back whole.
//
//   auto report = lint_report::make(owner, revision, rule_set);
//   if (auto c = lint_job::check_cancelled(*cancel); !c) return c.error();  // "lint-cancelled"
//   return lint_report::sorted_copy(std::move(report));
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "text_document/session_error.h"

namespace kova::markdown_lint {

struct LintIssue {
  std::string message;  // may be empty
  uint64_t line = 0;    // 1-based
  uint64_t column = 0;  // 1-based, in UTF-16 code units from the start of the line
  uint64_t start = 0;   // document byte range
  uint64_t end = 0;
  uint16_t rule = 0;  // 9 for MD009
  bool operator==(const LintIssue&) const = default;
};

// Why a report holds no issues although the document was not checked whole.
inline constexpr uint8_t kStatusSourceBudget = 0, kStatusLineBudget = 1, kStatusSyntaxBudget = 2,
                         kStatusInlineConfiguration = 3, kStatusNone = 255;

struct LintReport {
  std::string document;  // the owner key of the host that asked
  std::vector<LintIssue> issues;
  uint64_t revision = 0;
  uint64_t issue_count = 0;  // issues found, including any the list does not hold
  std::chrono::system_clock::time_point created;
  uint8_t rule_set = 0;  // 1: the "default" rule set, 0: relaxed
  uint8_t status = kStatusNone;
  bool operator==(const LintReport&) const = default;
};

// "lint-cancelled" "格式检查已取消"
text_document::SessionError cancelled_error();

}  // namespace kova::markdown_lint

namespace kova::lint_report {

using markdown_lint::LintReport;

// An empty report made now, with no status.
LintReport make(std::string document, uint64_t revision, uint8_t rule_set);
// The report with every issue dropped, the count 0 and `status` set; the rest is kept.
LintReport cleared_with_status(LintReport report, uint8_t status);
// The issues sorted stably by line, then rule, then column; `created` becomes now.
LintReport sorted_copy(LintReport report);

}  // namespace kova::lint_report

namespace kova::lint_job {

// "lint-cancelled" once the job's cancel flag is set.
text_document::Result<void> check_cancelled(const std::atomic<bool>& cancel);

}  // namespace kova::lint_job
