// The records one lint run builds and every rule check reads: the line table, the parsed
// document (`LintContext`), the configuration read from its directives (`LintConfig`), the sink
// issues go into (`IssueSink`) and the deadline that bounds the run.
//
//   IssueSink sink(report, ctx.text, ctx.lines, ctx.config.line_masks);
//   markdown_lint::push_issue_str(sink, 10, tab, tab + 1, "");   // kept when MD010 is on there
//   if (auto d = timer.check(); !d) return d.error();              // cancelled or over 3 s
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "markdown_lint/catalogue.h"
#include "markdown_lint/lint_report.h"
#include "markdown_parser/markdown_parser.h"
#include "text_document/session_error.h"

namespace kova::markdown_lint {

using Json = nlohmann::ordered_json;
using ByteRange = std::pair<uint64_t, uint64_t>;
using LintClock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds kDeadline{3};

// "lint-cancelled" when the flag is set (it wins), "lint-timeout" when more than 3 s passed
// between `start` and `now`.
text_document::Result<void> check_deadline(const std::atomic<bool>& cancel, LintClock::time_point start,
                                           LintClock::time_point now = LintClock::now());

// The cancel flag and start of one run, with the clock it reads (tests hand in their own).
struct LintTimer {
  const std::atomic<bool>& cancel;
  LintClock::time_point start;
  std::function<LintClock::time_point()> now;

  text_document::Result<void> check() const {
    return check_deadline(cancel, start, now ? now() : LintClock::now());
  }
};

// Start and end byte of every line, the break excluded. A text ending with a break has a final
// empty line; an empty text has one empty line.
struct LineStarts {
  std::vector<ByteRange> lines;

  size_t size() const { return lines.size(); }
  const ByteRange& operator[](size_t i) const { return lines[i]; }
  // The last line whose start is not above `offset` (0 for an empty table).
  size_t line_of(uint64_t offset) const;
  // line_of(max(end - 1, start)).
  size_t last_line_of(uint64_t start, uint64_t end) const;
};

struct Directive {
  std::string name;      // after "markdownlint-", as written
  std::string argument;  // trimmed
  size_t line = 0;       // of the comment's first byte
};

struct ConfigEntry {
  std::string key;
  Json value;
};

struct LintConfig {
  std::vector<RuleMask> line_masks;          // one per line
  std::vector<ByteRange> comment_ranges;     // sorted by start, "<!--" to "-->" inclusive
  std::map<uint64_t, Json> rule_parameters;  // rule number to an object of its parameters

  // The value when it is a JSON number of the non-negative integer kind, else `fallback`.
  uint64_t int_param(uint64_t rule, std::string_view name, uint64_t fallback) const;
  std::string string_param(uint64_t rule, std::string_view name, std::string_view fallback) const;
  bool bool_param(uint64_t rule, std::string_view name, bool fallback) const;
  // The string elements of an array value in order; nullopt when the value is no array.
  std::optional<std::vector<std::string>> string_list_param(uint64_t rule, std::string_view name) const;
  bool in_comment_range(uint64_t offset) const;

 private:
  const Json* param(uint64_t rule, std::string_view name) const;
};

struct DefinitionEntry {
  std::string label;  // as written
  std::string destination;
  uint64_t start = 0;
  uint64_t end = 0;
};

struct LintContext {
  LineStarts lines;
  // Ranges index the whole text (front matter and byte-order mark included).
  std::vector<markdown_parser::Event> events;
  std::vector<uint8_t> code_block_lines;
  std::vector<uint8_t> html_block_lines;
  std::vector<uint8_t> table_lines;
  std::vector<uint8_t> comment_lines;
  std::vector<ByteRange> undefined_references;
  std::vector<DefinitionEntry> reference_definitions;  // the first definition of each label
  LintConfig config;
  std::string_view text;
  size_t first_examined_line = 0;
  bool front_matter_title = false;
  // Owns what the events' texts point into.
  std::unique_ptr<markdown_parser::Parser> parser;
};

// Where issues go: the report being filled and the per-line masks that decide what is kept.
struct IssueSink {
  IssueSink(LintReport& report, std::string_view text, const LineStarts& lines,
            const std::vector<RuleMask>& masks)
      : report(report), text(text), lines(lines), masks(masks) {}

  LintReport& report;
  std::string_view text;
  const LineStarts& lines;
  const std::vector<RuleMask>& masks;
  // Column cache: line index, byte offset and UTF-16 units from the line start to it.
  std::optional<std::tuple<size_t, uint64_t, uint64_t>> column_cache;
};

inline constexpr size_t kIssueCap = 200;
inline constexpr size_t kMessageCap = 512;
inline constexpr uint64_t kIssueRangeCap = 4096;

void push_issue(IssueSink& sink, uint16_t rule, uint64_t start, uint64_t end, std::string message);
void push_issue_str(IssueSink& sink, uint16_t rule, uint64_t start, uint64_t end, std::string_view message);

}  // namespace kova::markdown_lint
