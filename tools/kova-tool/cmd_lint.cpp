// kova-tool lint FILE [--relaxed]: the lint report of a file, one JSON line per issue (column and
// length in UTF-16 units) and a last line with the status, the total and the run's milliseconds.
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "markdown_lint/catalogue.h"
#include "markdown_lint/lint.h"
#include "tool.h"

namespace {

uint64_t lint_tool_utf16_length(std::string_view s) {
  uint64_t n = 0;
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b & 0xC0) != 0x80) n += b >= 0xF0 ? 2 : 1;
  }
  return n;
}

int run_lint_command(const std::vector<std::string>& args) {
  namespace ml = kova::markdown_lint;
  std::string path;
  bool relaxed = false;
  for (const std::string& a : args) {
    if (a == "--relaxed") {
      relaxed = true;
    } else if (path.empty() && !a.starts_with("--")) {
      path = a;
    } else {
      path.clear();
      break;
    }
  }
  if (path.empty()) {
    std::cerr << "usage: kova-tool lint FILE [--relaxed]\n";
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << path << "\n";
    return 2;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();

  std::atomic<bool> cancel{false};
  auto report = kova::lint_report::make(path, 0, relaxed ? 0 : 1);
  const auto started = std::chrono::steady_clock::now();
  // As the document host: a document over the source budget is not checked.
  if (text.size() > ml::kSourceLimit) {
    report = kova::lint_report::cleared_with_status(std::move(report), ml::kStatusSourceBudget);
  } else if (auto r = ml::run_lint(text, report, cancel); !r) {
    std::cerr << r.error().code << ": " << r.error().message << "\n";
    return 1;
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  using Json = nlohmann::ordered_json;
  const auto replace = Json::error_handler_t::replace;
  for (const ml::LintIssue& i : report.issues) {
    Json line = {{"rule", ml::rule_identifier(i.rule)},
                 {"line", i.line},
                 {"column", i.column},
                 {"length", lint_tool_utf16_length(std::string_view(text).substr(i.start, i.end - i.start))},
                 {"start", i.start},
                 {"end", i.end},
                 {"detail", i.message}};
    std::cout << line.dump(-1, ' ', false, replace) << "\n";
  }
  Json last = {{"status", report.status}, {"total", report.issue_count}, {"ms", std::round(ms * 1000) / 1000}};
  std::cout << last.dump(-1, ' ', false, replace) << "\n";
  return 0;
}

const kova::tool::Registration lint_reg{"lint", "FILE [--relaxed]  the lint issues of a Markdown file as JSON lines",
                                        run_lint_command};

}  // namespace
