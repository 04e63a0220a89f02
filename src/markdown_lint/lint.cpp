/*
 * Checks a text line by line in a single pass and collects the findings of rules 9, 10, 12, 18 and
 * 47. run_lint reads the rule set from the report it is given, and rules 9 and 47 run only for
 * rule set 1. Findings gather in a local list and reach the report after the last cancel check, so
 * an error return leaves the report as it was.
 */
#include "markdown_lint/lint.h"

#include "records/engine.h"

namespace kova::markdown_lint {

using text_document::Result;
using text_document::SessionError;

namespace {

struct Line {
  uint64_t start = 0;  // document offset of the first byte
  std::string_view text;  // without its line break
  uint64_t number = 0;
};

bool is_blank(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

// UTF-16 code units of valid UTF-8: one per lead byte, two for a four-byte sequence.
uint64_t lint_utf16_length(std::string_view s) {
  // In "表a" the first character has one lead byte and two continuation bytes, so the result is 1 +
  // 1 = 2.
  uint64_t n = 0;
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b & 0xC0) != 0x80) n += b >= 0xF0 ? 2 : 1;
  }
  return n;
}

}  // namespace

Result<void> run_lint(std::string_view text, LintReport& report, const std::atomic<bool>& cancel,
                      std::chrono::milliseconds limit) {
  const auto started = std::chrono::steady_clock::now();
  // Must come first, since lint_utf16_length counts correctly only for valid UTF-8.
  if (!records::engine::valid_utf8(text))
    return SessionError::make("lint-utf8", "格式检查只支持 UTF-8 文本");
  const bool strict = report.rule_set == 1;
  std::vector<LintIssue> issues;
  // from and to are byte offsets within the line. The column is in UTF-16 units from 1, the stored
  // range in document bytes: a tab right after "表" has from = 3 and column 2.
  auto add = [&](uint16_t rule, const char* message, const Line& l, uint64_t from, uint64_t to) {
    issues.push_back({message, l.number, lint_utf16_length(l.text.substr(0, from)) + 1, l.start + from, l.start + to, rule});
  };
  Line last_line;
  bool in_fence = false;
  uint64_t blank_run = 0;
  uint64_t pos = 0, number = 0;
  while (pos < text.size()) {
    // True at the first line and every 256 lines after, which keeps clock reads rare.
    if ((number & 255) == 0) {
      if (auto c = lint_job::check_cancelled(cancel); !c) return c.error();
      if (std::chrono::steady_clock::now() - started > limit)
        return SessionError::make("lint-timeout", "格式检查超时");
    }
    size_t nl = text.find_first_of("\r\n", pos);
    if (nl == std::string_view::npos) nl = text.size();
    Line l{pos, text.substr(pos, nl - pos), ++number};
    last_line = l;
    pos = nl;
    // "\r\n" is one break and skips two bytes; a lone "\r" or "\n" skips one.
    if (pos < text.size()) pos += text.compare(pos, 2, "\r\n") == 0 ? 2 : 1;
    const std::string_view s = l.text;
    const size_t indent = s.find_first_not_of(' ');
    // Toggled before the checks below, so an opening fence line already counts as inside.
    if (indent != std::string_view::npos && indent < 4 && (s.compare(indent, 3, "```") == 0 || s.compare(indent, 3, "~~~") == 0))
      in_fence = !in_fence;
    if (is_blank(s)) {
      // Testing for exactly 2 reports a run once, at its second line.
      if (++blank_run == 2) add(12, "存在多个连续空行", l, 0, s.size());
    } else {
      blank_run = 0;
    }
    if (const size_t tab = s.find('\t'); tab != std::string_view::npos && !in_fence)
      add(10, "行内含有制表符", l, tab, tab + 1);
    const size_t last = s.find_last_not_of(' ');
    // For "ab   " last is 1, so trailing is 5 - 1 - 1 = 3.
    const size_t trailing = last == std::string_view::npos ? s.size() : s.size() - last - 1;
    // Two trailing blanks are a hard line break; strict rules flag every other count.
    if (strict && trailing > 0 && trailing != 2 && last != std::string_view::npos && !in_fence)
      add(9, "行尾有多余空格", l, s.size() - trailing, s.size());
    if (!in_fence && indent != std::string_view::npos && indent < 4 && s[indent] == '#') {
      // For a line of hashes alone the search gives npos; adding indent back yields npos again, so
      // the size test below fails and nothing is reported. "##Title" gives 2 and is reported.
      size_t hashes = s.find_first_not_of('#', indent) - indent;
      if (indent + hashes < s.size() && hashes <= 6 && s[indent + hashes] != ' ' && s[indent + hashes] != '\t')
        add(18, "标题的 # 后缺少空格", l, indent, indent + hashes);
    }
  }
  if (strict && !text.empty() && text.back() != '\n' && text.back() != '\r')
    add(47, "文件应以一个换行结束", last_line, last_line.text.size(), last_line.text.size());
  if (auto c = lint_job::check_cancelled(cancel); !c) return c.error();
  report.issues = std::move(issues);
  report.issue_count = report.issues.size();
  report = lint_report::sorted_copy(std::move(report));
  return {};
}

}  // namespace kova::markdown_lint
