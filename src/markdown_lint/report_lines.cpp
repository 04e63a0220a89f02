/*
 * Runs the linter on one file from the command line and turns the report into JSON lines.
 * lint_command reads the arguments and the whole file, fills a report through run_lint or marks it
 * as over the budget, and report_json_lines writes it. The same text must go to both, because
 * issue lengths are measured in it from the report's byte ranges.
 */
#include "markdown_lint/report_lines.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/utf8_char.h"
#include "markdown_lint/catalogue.h"
#include "markdown_lint/lint.h"

namespace kova::markdown_lint {

namespace {
// Counts lead bytes, since continuation bytes add nothing. A lead of 0xF0 or more starts a
// four-byte character, a surrogate pair in UTF-16, so "é" (C3 A9) gives 1 and an emoji (F0 9F 98
// 80) gives 2.
uint64_t report_utf16_length(std::string_view s) {
  uint64_t n = 0;
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (!utf8::is_continuation(b)) n += b >= 0xF0 ? 2 : 1;
  }
  return n;
}
}  // namespace

std::string report_json_lines(const LintReport& report, std::string_view text, double ms) {
  using Json = nlohmann::ordered_json;
  // Invalid UTF-8 in a message becomes U+FFFD; the default handler would throw.
  const auto replace = Json::error_handler_t::replace;
  std::string out;
  for (const LintIssue& i : report.issues) {
    // A range that does not fit the text gives length 0 instead of making substr throw.
    const std::string_view range =
        i.end <= text.size() && i.start <= i.end ? text.substr(i.start, i.end - i.start) : "";
    const Json line = {{"rule", rule_identifier(i.rule)},
                       {"line", i.line},
                       {"column", i.column},
                       {"length", report_utf16_length(range)},
                       {"start", i.start},
                       {"end", i.end},
                       {"detail", i.message}};
    out += line.dump(-1, ' ', false, replace) + "\n";
  }
  const Json last = {
      {"status", report.status}, {"total", report.issue_count}, {"ms", std::round(ms * 1000) / 1000}};
  out += last.dump(-1, ' ', false, replace) + "\n";
  return out;
}

int lint_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string path;
  bool relaxed = false;
  for (const std::string& a : args) {
    if (a == "--relaxed") {
      relaxed = true;
    } else if (path.empty() && !a.starts_with("--")) {
      path = a;
    } else {
      // A second file name or an unknown option clears the path, which leads to the usage message
      // below.
      path.clear();
      break;
    }
  }
  if (path.empty()) {
    err << "usage: lint FILE [--relaxed]\n";
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err << "cannot read " << path << "\n";
    return 2;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();

  std::atomic<bool> cancel{false};
  auto report = lint_report::make(path, 0, relaxed ? 0 : 1);
  const auto started = std::chrono::steady_clock::now();
  // As the document host: a document over the source budget is not checked.
  if (text.size() > kSourceLimit) {
    report = lint_report::cleared_with_status(std::move(report), kStatusSourceBudget);
  } else if (auto r = run_lint(text, report, cancel); !r) {
    err << r.error().code << ": " << r.error().message << "\n";
    return 1;
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  out << report_json_lines(report, text, ms);
  // Issues found, or a budget status, still give 0.
  return 0;
}

}  // namespace kova::markdown_lint
