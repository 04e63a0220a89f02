// Markdown lint: checks one document snapshot against the lint rule set and fills a report.
// The snapshot is read in 16 KiB pieces, validated, split into lines, parsed, its directives
// read, and the rule passes run; budgets end a run with a status, failures with a session error.
//
//   auto report = lint_report::make(owner, revision, /*rule_set=*/1);
//   if (auto r = markdown_lint::run_lint(tree, report, cancel); !r) show(r.error().message);
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "markdown_lint/context.h"
#include "markdown_lint/lint_report.h"
#include "text_document/piece_tree.h"
#include "text_document/session_error.h"

namespace kova::markdown_lint {

// Documents above this many bytes are not checked (the caller's budget, status 0).
inline constexpr uint64_t kSourceLimit = 500000;
inline constexpr uint64_t kReadPiece = 16384;
inline constexpr uint64_t kLineBudget = 16384;  // line breaks
inline constexpr size_t kEventBudget = 32768;
inline constexpr size_t kUndefinedReferenceBudget = 32768;

// Reads `length` bytes from `offset` of the snapshot.
using PieceReader = std::function<text_document::Result<std::string>(uint64_t offset, uint64_t length)>;

struct LintRunOptions {
  std::function<LintClock::time_point()> now;  // the monotonic clock unless a test sets one
};

// Fills `report` with its issues sorted (lint_report::sorted_copy) or with a budget status; the
// report is left as it was on a failure ("lint-utf8", "lint-cancelled", "lint-timeout", a read
// failure, or a directive failure).
text_document::Result<void> run_lint(const text_document::PieceTree& snapshot, LintReport& report,
                                     const std::atomic<bool>& cancel, const LintRunOptions& options = {});
text_document::Result<void> run_lint(std::string_view text, LintReport& report,
                                     const std::atomic<bool>& cancel, const LintRunOptions& options = {});
text_document::Result<void> run_lint_pieces(uint64_t length, const PieceReader& read, LintReport& report,
                                            const std::atomic<bool>& cancel,
                                            const LintRunOptions& options = {});

// The checked document before the rule passes: lines, front matter, events, line flags and the
// configuration its directives give. A budget leaves `status` set (1 or 2) and the context empty.
text_document::Result<LintContext> prepare_lint_context(std::string_view text, uint8_t rule_set,
                                                        const LintTimer& timer, uint8_t& status);

}  // namespace kova::markdown_lint
