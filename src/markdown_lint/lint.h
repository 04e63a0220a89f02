// Markdown lint: checks one text snapshot against the enabled rule set and fills a report.
// The rule set here is a small line-based core (trailing blanks, hard tabs, repeated blank
// lines, ATX headings without a blank, the final line break); the engine is the place where
// further rules go.
//
//   auto report = lint_report::make(owner, revision, /*rule_set=*/1);
//   if (auto r = markdown_lint::run_lint(text, report, cancel); !r) show(r.error().message);
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "markdown_lint/lint_report.h"
#include "text_document/session_error.h"

namespace kova::markdown_lint {

// Documents above this many bytes are not checked.
inline constexpr uint64_t kSourceLimit = 500000;
inline constexpr std::chrono::milliseconds kTimeLimit{3000};

// Fills `report` with its issues sorted (lint_report::sorted_copy); the report is left as it
// was on a failure: "lint-utf8" for invalid UTF-8, "lint-cancelled" when `cancel` is seen set,
// "lint-timeout" once `limit` has passed.
text_document::Result<void> run_lint(std::string_view text, LintReport& report, const std::atomic<bool>& cancel,
                                      std::chrono::milliseconds limit = kTimeLimit);

}  // namespace kova::markdown_lint
