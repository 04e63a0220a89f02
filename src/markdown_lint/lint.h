// Markdown lint: checks one text snapshot against the enabled rule set and fills a report.
// The rule set here is a small line-based core (trailing blanks, hard tabs, repeated blank
// lines, ATX headings without a blank, the final line break); the engine is the place where
// further rules go.
//
//   auto report = markdown_lint::new_report(owner, revision, /*default_rules=*/true);
//   if (auto r = markdown_lint::run_lint(text, report, cancel); !r) show(r.error().message);
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text_document/session_error.h"

namespace kova::markdown_lint {

struct LintIssue {
  std::string rule;     // "MD009"
  std::string message;
  uint64_t line = 0;    // 1-based
  uint64_t start = 0;   // document byte range
  uint64_t end = 0;
  bool operator==(const LintIssue&) const = default;
};

struct LintReport {
  std::string source;  // the owner key of the host that asked
  std::vector<LintIssue> issues;
  uint64_t revision = 0;
  uint64_t issue_count = 0;
  int64_t created_seconds = 0;
  uint32_t created_nanos = 0;
  uint8_t default_rules = 0;
  uint8_t status = 255;  // 255 unset, 0 not checked: the document is too large
  bool operator==(const LintReport&) const = default;
};

// Documents above this many bytes are not checked.
inline constexpr uint64_t kSourceLimit = 500000;
inline constexpr std::chrono::milliseconds kTimeLimit{3000};

LintReport new_report(std::string source, uint64_t revision, bool default_rules);
// The report with its issues emptied and `status` set.
void clear_with_status(LintReport& report, uint8_t status);

text_document::SessionError cancelled_error();  // "lint-cancelled"

// "lint-utf8" for invalid UTF-8, "lint-cancelled" when `cancel` is seen set, "lint-timeout"
// once `limit` has passed.
text_document::Result<void> run_lint(std::string_view text, LintReport& report, const std::atomic<bool>& cancel,
                                      std::chrono::milliseconds limit = kTimeLimit);

}  // namespace kova::markdown_lint
