#include "markdown_lint/lint.h"

#include "records/engine.h"

namespace kova::markdown_lint {

using text_document::Result;
using text_document::SessionError;

LintReport new_report(std::string source, uint64_t revision, bool default_rules) {
  LintReport r;
  r.source = std::move(source);
  r.revision = revision;
  r.default_rules = default_rules ? 1 : 0;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  r.created_seconds = ns / 1000000000;
  r.created_nanos = static_cast<uint32_t>(ns % 1000000000);
  return r;
}

void clear_with_status(LintReport& report, uint8_t status) {
  report.issues.clear();
  report.issue_count = 0;
  report.status = status;
}

SessionError cancelled_error() { return SessionError::make("lint-cancelled", "格式检查已取消"); }

namespace {

struct Line {
  uint64_t start = 0;  // document offset of the first byte
  std::string_view text;  // without its line break
  uint64_t number = 0;
};

bool is_blank(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

Result<void> run_lint(std::string_view text, LintReport& report, const std::atomic<bool>& cancel,
                      std::chrono::milliseconds limit) {
  const auto started = std::chrono::steady_clock::now();
  if (!records::engine::valid_utf8(text))
    return SessionError::make("lint-utf8", "格式检查只支持 UTF-8 文本");
  const bool strict = report.default_rules == 1;
  std::vector<LintIssue> issues;
  auto add = [&](const char* rule, const char* message, const Line& l, uint64_t from, uint64_t to) {
    issues.push_back({rule, message, l.number, l.start + from, l.start + to});
  };
  bool in_fence = false;
  uint64_t blank_run = 0;
  uint64_t pos = 0, number = 0;
  while (pos < text.size()) {
    if ((number & 255) == 0) {
      if (cancel.load(std::memory_order_relaxed)) return cancelled_error();
      if (std::chrono::steady_clock::now() - started > limit)
        return SessionError::make("lint-timeout", "格式检查超时");
    }
    size_t nl = text.find_first_of("\r\n", pos);
    if (nl == std::string_view::npos) nl = text.size();
    Line l{pos, text.substr(pos, nl - pos), ++number};
    pos = nl;
    if (pos < text.size()) pos += text.compare(pos, 2, "\r\n") == 0 ? 2 : 1;
    const std::string_view s = l.text;
    const size_t indent = s.find_first_not_of(' ');
    if (indent != std::string_view::npos && indent < 4 && (s.compare(indent, 3, "```") == 0 || s.compare(indent, 3, "~~~") == 0))
      in_fence = !in_fence;
    if (is_blank(s)) {
      if (++blank_run == 2) add("MD012", "存在多个连续空行", l, 0, s.size());
    } else {
      blank_run = 0;
    }
    if (const size_t tab = s.find('\t'); tab != std::string_view::npos && !in_fence)
      add("MD010", "行内含有制表符", l, tab, tab + 1);
    const size_t last = s.find_last_not_of(' ');
    const size_t trailing = last == std::string_view::npos ? s.size() : s.size() - last - 1;
    // Two trailing blanks are a hard line break; strict rules flag every other count.
    if (strict && trailing > 0 && trailing != 2 && last != std::string_view::npos && !in_fence)
      add("MD009", "行尾有多余空格", l, s.size() - trailing, s.size());
    if (!in_fence && indent != std::string_view::npos && indent < 4 && s[indent] == '#') {
      size_t hashes = s.find_first_not_of('#', indent) - indent;
      if (indent + hashes < s.size() && hashes <= 6 && s[indent + hashes] != ' ' && s[indent + hashes] != '\t')
        add("MD018", "标题的 # 后缺少空格", l, indent, indent + hashes);
    }
  }
  if (strict && !text.empty() && text.back() != '\n' && text.back() != '\r') {
    Line l{text.size(), {}, number};
    add("MD047", "文件应以一个换行结束", l, 0, 0);
  }
  if (cancel.load(std::memory_order_relaxed)) return cancelled_error();
  report.issues = std::move(issues);
  report.issue_count = report.issues.size();
  report.status = 1;
  return {};
}

}  // namespace kova::markdown_lint
