// The basic rule pass: its shared functions, the line checks it runs and the end of document.
#include <gtest/gtest.h>

#include "lint_fixture.h"
#include "markdown_lint/rules.h"

namespace kova::markdown_lint {
namespace {

using testing::configure;
using testing::lint_report_of;
using testing::prepare;
using testing::rule_list;

// Checks the basic rules at two levels: the shared helpers are called directly on parsed events or
// raw lines, and the line checks run through a complete lint of a small document. The direct tests
// take their context from `prepare`, while the others read the issues of a finished report and
// keep just the rules under test. Expected positions are hand-counted byte offsets into the test
// text, with lines and columns counted from 1. The last two tests cover the relaxed rule set and a
// cancel that arrives late in a run.
TEST(LintRules, MatchingEnd) {
  auto p = prepare("> a *b*\n");
  ASSERT_TRUE(p.ctx);
  const auto& ev = p.ctx->events;
  const auto ends = matching_end(ev);
  ASSERT_EQ(ends.size(), ev.size());
  for (size_t i = 0; i < ev.size(); ++i) {
    if (ev[i].kind != markdown_parser::EventKind::start) {
      EXPECT_EQ(ends[i], 0u) << i;
      continue;
    }
    // The end lies strictly after its start, so index 0 can never be a real match and is free to
    // mean "no end".
    ASSERT_GT(ends[i], i);
    EXPECT_EQ(ev[ends[i]].kind, markdown_parser::EventKind::end);
    EXPECT_EQ(ev[ends[i]].tag, ev[i].tag) << i;
  }
  EXPECT_EQ(ends[0], ev.size() - 1);  // the block quote closes last
  // An End without a Start is passed over.
  std::vector<markdown_parser::Event> odd(2);
  odd[0].kind = markdown_parser::EventKind::end;
  odd[1].kind = markdown_parser::EventKind::start;
  // Neither event has a partner: the End at 0 closes nothing, and the Start at 1 is never closed.
  // Both entries stay 0, so callers must treat 0 on a Start as unmatched.
  EXPECT_EQ(matching_end(odd), (std::vector<size_t>{0, 0}));
}

TEST(LintRules, FenceMarkerAndBlockQuotePrefix) {
  struct Fence {
    const char* line;
    std::optional<char> marker;
  } fences[] = {{"```", '`'},           {"~~~~ x", '~'},    {"  > ```js", '`'},    {"``", std::nullopt},
                {"`~~~", std::nullopt}, {"", std::nullopt}, {"text", std::nullopt}};
  // A marker needs three equal characters at the front, after optional indentation and `>` signs.
  // Two backticks are too few, and in "`~~~" the leading backtick is no fence and hides the tildes
  // behind it.
  for (const Fence& f : fences) EXPECT_EQ(fence_marker(f.line), f.marker) << f.line;
  struct Prefix {
    const char* text;
    size_t end;
  } prefixes[] = {{"", 0}, {"a", 0}, {"> a", 2}, {">>", 2}, {"> > x", 4}, {">\tx", 2}, {"a>", 2}, {">\v", 1}};
  // The result is the offset after the last `>` and one following space or tab. "> > x" gives 4:
  // `>`, space, `>`, space. A vertical tab is not taken along, so ">\v" ends at 1.
  for (const Prefix& p : prefixes) EXPECT_EQ(blockquote_prefix_end(p.text), p.end) << p.text;
}

TEST(LintRules, BlankLineContext) {
  struct Case {
    const char* text;
    uint16_t rule;
    uint64_t start, end;
    std::vector<std::pair<uint64_t, std::string>> issues;  // line, detail
  } cases[] = {
      {"a\n# H\nb\n", 22, 2, 5, {{2, "Above"}, {2, "Below"}}},
      {"a\n```\nx\n```\nb\n", 31, 2, 11, {{2, "Above"}, {4, "Below"}}},
      {"a\n```\nx\n```\n\n", 31, 2, 11, {{2, "Above"}}},
      {"a\n```\nx\n```\nb\n", 22, 2, 11, {{2, "Above"}, {2, "Below"}}},  // MD022 "Below" on the first line
      {"# H\n>\n", 22, 0, 3, {}},                                        // ">" alone is blank
      {"> a\n> # H\n> b\n", 22, 6, 9, {{2, "Above"}, {2, "Below"}}},
      {"x\n\n# H\n\ny\n", 22, 3, 6, {}},
      {"---\nt: 1\n---\n# H\n", 22, 12, 15, {}},  // the first line after the front matter
  };
  for (const Case& c : cases) {
    auto p = prepare(c.text);
    ASSERT_TRUE(p.ctx);
    LintReport report = lint_report::make("doc", 1, 1);
    // The sink wants one mask per line. With every rule on, no configuration can hide an issue, so
    // the result comes from `blank_line_context` alone.
    std::vector<RuleMask> masks(p.ctx->lines.size(), ALL_RULES);
    IssueSink sink(report, p.ctx->text, p.ctx->lines, masks);
    blank_line_context(c.rule, *p.ctx, c.start, c.end, sink);
    std::vector<std::pair<uint64_t, std::string>> got;
    for (const auto& i : report.issues) got.emplace_back(i.line, i.message);
    EXPECT_EQ(got, c.issues) << c.text;
  }
}

struct Expected {
  uint16_t rule;
  uint64_t line, column, start, end;
  const char* message;
};

// `prefix` (a configuration line) goes before `text`; expected offsets count from `text`. Only
// the issues of the line checks count (MD009, MD010, MD012, MD018, MD020, MD047).
void expect_issues(std::string_view text, const std::vector<Expected>& want, const std::string& prefix = "") {
  const LintReport full = lint_report_of(prefix + std::string(text));
  std::vector<LintIssue> issues;
  for (const auto& i : full.issues) {
    if (i.rule == 9 || i.rule == 10 || i.rule == 12 || i.rule == 18 || i.rule == 20 || i.rule == 47)
      issues.push_back(i);
  }
  // The prefix must be exactly one line with its break, because it moves offsets by its byte
  // length but line numbers by just 1. Columns need no shift.
  const uint64_t shift = prefix.size(), lines = prefix.empty() ? 0 : 1;
  // The sizes must agree before the loop indexes both vectors. A failure here leaves this helper
  // only, and the calling test goes on with its next text.
  ASSERT_EQ(issues.size(), want.size()) << text;
  for (size_t i = 0; i < want.size(); ++i) {
    const auto& g = issues[i];
    const auto& w = want[i];
    EXPECT_EQ(std::make_tuple(g.rule, g.line, g.column, g.start, g.end),
              std::make_tuple(w.rule, w.line + lines, w.column, w.start + shift, w.end + shift))
        << text << " #" << i;
    EXPECT_EQ(g.message, w.message) << text << " #" << i;
  }
}

TEST(LintRules, TrailingSpaces) {
  expect_issues("a  \nb \nc   \n", {{9, 2, 2, 5, 6, "Expected: 0 or 2; Actual: 1"},
                                    {9, 3, 2, 8, 11, "Expected: 0 or 2; Actual: 3"}});
  expect_issues("a\t \n", {{10, 1, 2, 1, 2, ""}});  // a tab and a space are two characters: no MD009
  // U+3000 takes three bytes but is one character, so the range is 1 to 4 while the count is 1.
  expect_issues("a\xE3\x80\x80\n", {{9, 1, 2, 1, 4, "Expected: 0 or 2; Actual: 1"}});
  // A `br_spaces` below 2 allows no trailing space at all, which is why the message reads "0 or
  // 0".
  expect_issues("a  \n", {{9, 1, 2, 1, 3, "Expected: 0 or 0; Actual: 2"}},
                configure(R"({"MD009": {"br_spaces": 1}})"));
  // Fence lines always count; content lines only with "code_blocks".
  expect_issues("``` \nx \n```\n", {{9, 1, 4, 3, 4, "Expected: 0 or 2; Actual: 1"}});
  expect_issues(
      "``` \nx \n```\n",
      {{9, 1, 4, 3, 4, "Expected: 0 or 2; Actual: 1"}, {9, 2, 2, 6, 7, "Expected: 0 or 2; Actual: 1"}},
      configure(R"({"MD009": {"code_blocks": true}})"));
  expect_issues("    code \n", {});  // an indented block's content
  // A space after the closed comment is ordinary text and counts again: the comment fills bytes 2
  // to 12, and the space is at 12.
  expect_issues("a <!-- x --> \nb\n", {{9, 1, 13, 12, 13, "Expected: 0 or 2; Actual: 1"}});
  expect_issues("<!-- a \n--> b\n", {});  // the trailing space lies in the comment
}

TEST(LintRules, HardTabs) {
  // A line gives one issue however many tabs it holds, from the first tab to just past the last:
  // tabs at 0, 2 and 4 give 0 to 5.
  expect_issues("\ta\tb\tc\n", {{10, 1, 1, 0, 5, ""}});
  expect_issues("a\tb\n```\n\tx\n```\n", {{10, 1, 2, 1, 2, ""}, {10, 3, 1, 8, 9, ""}});
  expect_issues("```\n\tx\n```\n", {}, configure(R"({"MD010": {"code_blocks": false}})"));
  // Kept under 80 characters so the configuration line itself is no long line.
  const std::string js = configure(R"({"MD010":{"ignore_code_languages":["js"]}})");
  // Only the first word of the info string is the language, so "js {x}" matches the ignored "js".
  // The comparison is case-sensitive, as the "JS" case below shows.
  expect_issues("```js {x}\n\tx\n```\n", {}, js);
  expect_issues("```JS\n\tx\n```\n", {{10, 2, 1, 6, 7, ""}}, js);
  expect_issues("<!--\t-->\tx\n", {{10, 1, 9, 8, 9, ""}});  // tabs in a comment are not counted
}

TEST(LintRules, BlankRuns) {
  // Each blank line beyond the maximum is reported on its own with the running count, so three
  // blanks give "Actual: 2" and "Actual: 3" rather than one issue for the run.
  expect_issues("a\n\n\n\nb\n",
                {{12, 3, 1, 3, 3, "Expected: 1; Actual: 2"}, {12, 4, 1, 4, 4, "Expected: 1; Actual: 3"}});
  expect_issues("```\n\n\n\n```\n", {});
  expect_issues("a\n\n```\n```\n\n\nb\n", {{12, 6, 1, 12, 12, "Expected: 1; Actual: 2"}});
  expect_issues("a\n\n\n\nb\n", {{12, 4, 1, 4, 4, "Expected: 2; Actual: 3"}},
                configure(R"({"MD012": {"maximum": 2}})"));
  // Whitespace-only lines are blank too.
  expect_issues("a\n \n\t\n",
                {{12, 3, 1, 4, 5, "Expected: 1; Actual: 2"}, {12, 4, 1, 6, 6, "Expected: 1; Actual: 3"}},
                "<!-- markdownlint-disable MD009 MD010 -->\n");
}

TEST(LintRules, AtxSpacing) {
  struct Case {
    const char* text;
    // MD018 covers the hashes and the next whole character: "##" plus a three-byte character gives
    // 0 to 5. MD020 covers the full line and replaces MD018 when the line also has an unescaped
    // closing hash.
    std::vector<std::tuple<uint16_t, uint64_t, uint64_t>> issues;  // rule, start, end
  } cases[] = {
      {"#Title\n", {{18, 0, 2}}},
      {"#1 not a heading\n", {{18, 0, 2}}},
      {"##\xE4\xB8\xAD\n", {{18, 0, 5}}},
      {"####\n", {}},
      {"#\xEF\xB8\x8F\xE2\x83\xA3 keycap\n", {}},
      {"# Title\n", {}},
      {"# Title#\n", {{20, 0, 8}}},
      {"#Title #\n", {{20, 0, 8}}},
      {"#Title \\#\n", {{18, 0, 2}}},  // an escaped closing hash leaves the line open
      {"# Title #\n", {}},
      {"#\n", {}},
      {"```\n#x\n```\n", {}},
      {"<div>\n#x\n</div>\n", {}},
  };
  for (const Case& c : cases) {
    const LintReport r = lint_report_of(c.text);
    std::vector<std::tuple<uint16_t, uint64_t, uint64_t>> got;
    for (const auto& i : r.issues) {
      if (i.rule == 18 || i.rule == 20) got.emplace_back(i.rule, i.start, i.end);
    }
    EXPECT_EQ(got, c.issues) << c.text;
  }
}

TEST(LintRules, FinalNewline) {
  expect_issues("a\n", {});
  expect_issues("", {});
  // The issue marks the last character of the text, here "c" at byte 3, not the empty spot after
  // it.
  expect_issues("a\nbc", {{47, 2, 2, 3, 4, ""}});
  // The last character is three bytes long, so the range is 4 to 7. The column is 2 because the
  // two-byte character before it counts as one.
  expect_issues("x\n\xC3\xA9\xE4\xB8\xAD", {{47, 2, 2, 4, 7, ""}});
  // A last line of only `>` counts as blank, so no final newline is asked for.
  expect_issues("a\n>", {});
  expect_issues("a\r\n", {});
}

TEST(LintRules, RelaxedSetKeepsOnlyItsRules) {
  const std::string text = "#Title\na\t \n\n\n\nend";
  // The order is by line, then by rule. The trailing tab and space are two characters, so MD009
  // stays quiet, and the three blank lines give MD012 twice.
  EXPECT_EQ(rule_list(lint_report_of(text, 1)), (std::vector<uint16_t>{18, 41, 10, 12, 12, 47}));
  EXPECT_EQ(rule_list(lint_report_of(text, 0)), (std::vector<uint16_t>{18, 47}));
}

TEST(LintRules, CancelDuringTheEventWalkFails) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "*a* `b` [c](d)\n\n";
  // Count the clock's readings of a whole run, then cancel near its end: in the event walk.
  int readings = 0;
  {
    std::atomic<bool> cancel{false};
    LintReport report = lint_report::make("doc", 1, 1);
    ASSERT_TRUE(run_lint(text, report, cancel, {[&] {
                           ++readings;
                           return LintClock::now();
                         }}));
  }
  std::atomic<bool> cancel{false};
  int n = 0;
  LintReport report = lint_report::make("doc", 1, 1);
  auto r = run_lint(text, report, cancel, {[&] {
                      // The flag is raised from inside the clock, which still returns the real
                      // time, so the run ends by cancellation and not by timeout. The same text
                      // gives the same number of readings, which makes this point repeatable.
                      if (++n == readings - 50) cancel = true;
                      return LintClock::now();
                    }});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "lint-cancelled");
}

}  // namespace
}  // namespace kova::markdown_lint
