// The lint run: reading in pieces, budgets, front matter, the parse, references, the deadline
// and the recording of issues.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "lint_fixture.h"

namespace kova::markdown_lint {
namespace {

using testing::lint_failure;
using testing::lint_report_of;
using testing::prepare;
using testing::rule_list;

// Checks the lint run from reading the text to recording its issues. `prepare` exposes the context
// made before the rules run (line table, front matter, events, references, line flags), while
// `lint_report_of` and `run_lint` show the finished report. Inputs over a budget still succeed,
// with a status and no issues, whereas bad UTF-8, a failed read, a timeout or a cancel returns an
// error. The `LintIssues` tests skip the rules and push issues straight into an `IssueSink`, to
// pin down columns, clipping, masks, the cap and message length.
TEST(LintRun, EmptyDocumentIsCheckedWithOneEmptyLine) {
  auto p = prepare("");
  ASSERT_TRUE(p.ctx);
  EXPECT_EQ(p.status, kStatusNone);
  EXPECT_EQ(p.ctx->lines.lines, (std::vector<ByteRange>{{0, 0}}));
  EXPECT_TRUE(p.ctx->events.empty());
  const LintReport r = lint_report_of("");
  EXPECT_EQ(r.status, kStatusNone);
  EXPECT_TRUE(r.issues.empty());
}

TEST(LintRun, LineTableCountsCrLfAsOneBreak) {
  auto p = prepare("a\r\nb\rc\n\nd");
  ASSERT_TRUE(p.ctx);
  // Ranges leave out the line break. "\r\n" at 1 and 2 is one break, so the second line starts at
  // 3, and the lone "\r" at 4 ends it.
  EXPECT_EQ(p.ctx->lines.lines, (std::vector<ByteRange>{{0, 1}, {3, 4}, {5, 6}, {7, 7}, {8, 9}}));
  EXPECT_EQ(p.ctx->lines.line_of(2), 0u);  // the break belongs to its line
  EXPECT_EQ(p.ctx->lines.line_of(3), 1u);
  // An offset past the text falls on the last line instead of failing.
  EXPECT_EQ(p.ctx->lines.line_of(100), 4u);
  // The end is exclusive: 3 to 5 has byte 4 as its last, which is the break of the second line, so
  // the line starting at 5 is not included. An empty range, as in the next check, gives the line
  // of its start.
  EXPECT_EQ(p.ctx->lines.last_line_of(3, 5), 1u);
  EXPECT_EQ(p.ctx->lines.last_line_of(3, 3), 1u);
  EXPECT_EQ(p.ctx->lines.last_line_of(0, 0), 0u);
  // Even a table without lines answers 0, so callers need no check for emptiness before the
  // lookup.
  EXPECT_EQ(LineStarts{}.line_of(5), 0u);
}

TEST(LintRun, LineBudget) {
  struct Case {
    const char* line;  // a tab inside and one break
    // The text after the last break is a line too, so 16383 breaks make 16384 lines, the most that
    // pass. "\r\n" must count once, or the 16383 case with it would go over.
    size_t breaks;
    uint8_t status;
  } cases[] = {
      {"a\tb\n", 16384, kStatusLineBudget},   {"a\tb\n", 16383, kStatusNone},
      {"a\tb\r\n", 16384, kStatusLineBudget}, {"a\tb\r\n", 16383, kStatusNone},
      {"a\tb\r", 16384, kStatusLineBudget},
  };
  for (const Case& c : cases) {
    std::string text;
    for (size_t i = 0; i < c.breaks; ++i) text += c.line;
    const LintReport r = lint_report_of(text);
    EXPECT_EQ(r.status, c.status) << c.breaks;
    if (c.status == kStatusNone) {
      // 16383 tab issues and one MD041 make 16384, which is `breaks + 1`. The count goes on past
      // the cap, while the stored list stops at `kIssueCap`.
      EXPECT_EQ(r.issue_count, c.breaks + 1);  // one MD010 per line and MD041 on the paragraph
      EXPECT_EQ(r.issues.size(), kIssueCap);
    } else {
      // Going over the budget drops the whole check: no partial list and no count are left behind.
      EXPECT_TRUE(r.issues.empty());
      EXPECT_EQ(r.issue_count, 0u);
    }
  }
}

TEST(LintRun, SyntaxBudget) {
  auto emphases = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += i ? " *a*" : "*a*";
    return s + "\n";
  };
  // The second paragraph holds a tab that MD010 would report. Its absence here and its presence in
  // the smaller text show that the budget stops the line checks as well as the event rules.
  const LintReport over = lint_report_of(emphases(9000) + "\nx\ty\n");
  EXPECT_EQ(over.status, kStatusSyntaxBudget);
  EXPECT_TRUE(over.issues.empty());
  const LintReport under = lint_report_of(emphases(7000) + "\nx\ty\n");
  EXPECT_EQ(under.status, kStatusNone);
  EXPECT_EQ(rule_list(under), (std::vector<uint16_t>{13, 41, 10}));  // the long line, no heading, the tab
}

TEST(LintRun, FrontMatter) {
  struct Case {
    const char* text;
    // This index is zero-based, unlike the line numbers of issues: 3 means that three lines are
    // skipped. It can be one past the last line, as when the closing "---" is the third and final
    // line of the text.
    size_t first_examined_line;
    // True only when the front matter has a `title` key, with either `:` or `=` after it.
    // Indentation and a space before the separator are accepted, and "name: a" leaves it false.
    bool title;
  } cases[] = {
      {"--- \ntitle: a\n---\nx\n", 0, false},  // "--- " opens nothing
      {"---\ntitle: a\n...\nx\n", 3, true},
      {"---\ntitle: a\n--- \t\nx\n", 3, true},  // trailing whitespace on the closing line
      {"+++\ntitle = a\n...\nx\n", 0, false},   // "+++" closes only with "+++"
      {"+++\ntitle = a\n+++\nx\n", 3, true},
      {"---\ntitle: a\n", 0, false},  // never closed
      {"\xEF\xBB\xBF---\nname: a\n---\nx\n", 3, false},
      {"\xEF\xBB\xBF\xEF\xBB\xBF---\n  title : a\n---", 3, true},  // the last line closes it
      {"---\n---\n# A\n", 2, false},
  };
  for (const Case& c : cases) {
    auto p = prepare(c.text);
    ASSERT_TRUE(p.ctx) << c.text;
    EXPECT_EQ(p.ctx->first_examined_line, c.first_examined_line) << c.text;
    EXPECT_EQ(p.ctx->front_matter_title, c.title) << c.text;
  }
  // The parse starts after the front matter; ranges index the whole text.
  auto p = prepare("---\na: 1\n---\n# A\n");
  ASSERT_TRUE(p.ctx);
  ASSERT_FALSE(p.ctx->events.empty());
  EXPECT_TRUE(p.ctx->events[0].is_start(markdown_parser::Tag::heading));
  EXPECT_EQ(p.ctx->events[0].start, 13u);
  // Lines of the front matter are not examined.
  EXPECT_TRUE(lint_report_of("---\na:\tb \n\n\n\n---\n# x\n").issues.empty());
}

TEST(LintRun, ByteOrderMarkWithoutFrontMatterIsSkippedByTheParse) {
  auto p = prepare("\xEF\xBB\xBF# A\n");
  ASSERT_TRUE(p.ctx);
  ASSERT_FALSE(p.ctx->events.empty());
  EXPECT_TRUE(p.ctx->events[0].is_start(markdown_parser::Tag::heading));
  // The mark takes three bytes and offsets still count from the start of the text, so the heading
  // begins at 3, not 0.
  EXPECT_EQ(p.ctx->events[0].start, 3u);
  EXPECT_EQ(p.ctx->first_examined_line, 0u);
}

TEST(LintRun, UndefinedReferencesAndDefinitions) {
  struct Case {
    const char* text;
    // "[x]" and "[X]" are exempt, also in the collapsed form "[x][]". Each range covers the whole
    // reference, so "[text][x]" gives 0 to 9, and offsets include any front matter: 13 bytes
    // precede the last "[y]".
    std::vector<ByteRange> undefined;
  } cases[] = {
      {"[y]\n", {{0, 3}}},      {"[x] and [X]\n", {}},
      {"[x][]\n", {}},          {"[text][x]\n", {{0, 9}}},  // a full reference to "x" is not exempt
      {"[a]\n\n[a]: /u\n", {}}, {"---\nt: 1\n---\n[y]\n", {{13, 16}}},
  };
  for (const Case& c : cases) {
    auto p = prepare(c.text);
    ASSERT_TRUE(p.ctx) << c.text;
    EXPECT_EQ(p.ctx->undefined_references, c.undefined) << c.text;
  }
  const LintReport r = lint_report_of("[y]\n");
  ASSERT_EQ(rule_list(r), (std::vector<uint16_t>{41, 52}));
  EXPECT_EQ(r.issues[1].message, "");

  auto p = prepare("[a]: /one\n[A]: /two\n[ b ]: /three\n");
  ASSERT_TRUE(p.ctx);
  // Labels are compared without regard to case, and the first definition wins, so "[A]: /two" is
  // dropped as a duplicate of "a".
  ASSERT_EQ(p.ctx->reference_definitions.size(), 2u);
  EXPECT_EQ(p.ctx->reference_definitions[0].label, "a");
  EXPECT_EQ(p.ctx->reference_definitions[0].destination, "/one");
  EXPECT_EQ(p.ctx->reference_definitions[0].start, 0u);
  EXPECT_EQ(p.ctx->reference_definitions[1].destination, "/three");
}

TEST(LintRun, LineFlags) {
  auto p = prepare("```\ncode\n```\n\n<div>\nx\n</div>\n\n| a |\n|---|\n| b |\n\n<!-- c\n-->\n");
  ASSERT_TRUE(p.ctx);
  // There is one flag per line, including the empty line after the final break, hence 15 entries.
  // The fence lines themselves are flagged along with the content.
  const std::vector<uint8_t> code = {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> html = {0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 0};
  const std::vector<uint8_t> table = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0};
  // The HTML of a block comes line by line: only the line that opens the comment is flagged.
  const std::vector<uint8_t> comment = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
  EXPECT_EQ(p.ctx->code_block_lines, code);
  EXPECT_EQ(p.ctx->html_block_lines, html);
  EXPECT_EQ(p.ctx->table_lines, table);
  EXPECT_EQ(p.ctx->comment_lines, comment);
}

TEST(LintRun, InvalidUtf8Fails) {
  // Three kinds of bad input: a byte that UTF-8 never uses, a sequence cut off by the end of the
  // text, and an encoded surrogate (U+D800).
  for (const char* text : {"\xff", "a\xC3", "\xED\xA0\x80"}) {
    const auto e = lint_failure(text);
    EXPECT_EQ(e.code, "lint-utf8") << text;
    EXPECT_EQ(e.message, "检查快照不是有效 UTF-8");
  }
}

TEST(LintRun, ReadsInPiecesOf16KiBAndPassesReadFailuresOn) {
  const std::string text(40000, 'a');
  std::vector<std::pair<uint64_t, uint64_t>> reads;
  std::atomic<bool> cancel{false};
  LintReport report = lint_report::make("doc", 1, 1);
  auto ok = run_lint_pieces(
      text.size(),
      [&](uint64_t offset, uint64_t length) -> text_document::Result<std::string> {
        reads.emplace_back(offset, length);
        return text.substr(offset, length);
      },
      report, cancel);
  ASSERT_TRUE(ok);
  // The pieces are contiguous and in order, and the last is just the rest: 40000 - 2 * 16384 =
  // 7232.
  EXPECT_EQ(reads, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 16384}, {16384, 16384}, {32768, 7232}}));
  EXPECT_EQ(rule_list(report), (std::vector<uint16_t>{13, 41, 47}));  // one long line, no heading, no final break

  LintReport untouched = lint_report::make("doc", 1, 1);
  // This copy is compared after the failed run, to show that the report was not changed.
  const LintReport made = untouched;
  auto failed = run_lint_pieces(
      text.size(),
      [&](uint64_t offset, uint64_t length) -> text_document::Result<std::string> {
        // The first piece succeeds and the second fails, so the run has already taken in text when
        // it must give up. The reader's own error code has to come back unchanged.
        if (offset > 0)
          return text_document::SessionError::make("unexpected-eof", "分段正文在 Piece 区间内提前结束");
        return text.substr(offset, length);
      },
      untouched, cancel);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "unexpected-eof");
  EXPECT_EQ(untouched, made);
}

TEST(LintDeadline, CancelWinsOverTimeout) {
  // The clock's epoch has no meaning here. Only the distance from `t0` counts, so the cases need
  // no real waiting.
  const auto t0 = LintClock::time_point{} + std::chrono::hours(1);
  using std::chrono::nanoseconds;
  struct Case {
    bool cancel;
    nanoseconds elapsed;
    const char* code;  // "" for success
  } cases[] = {
      {false, nanoseconds(0), ""},
      {false, std::chrono::seconds(3), ""},
      {false, std::chrono::seconds(3) + nanoseconds(1), "lint-timeout"},
      {true, nanoseconds(0), "lint-cancelled"},
      {true, std::chrono::seconds(10), "lint-cancelled"},
  };
  for (const Case& c : cases) {
    std::atomic<bool> cancel{c.cancel};
    auto r = check_deadline(cancel, t0, t0 + c.elapsed);
    EXPECT_EQ(r ? std::string() : r.error().code, c.code) << c.elapsed.count();
  }
  std::atomic<bool> cancel{false};
  auto late = check_deadline(cancel, t0, t0 + std::chrono::seconds(4));
  EXPECT_EQ(late.error().message, "格式检查超过 3 秒，已停止；可以手动重查");
  cancel = true;
  EXPECT_EQ(check_deadline(cancel, t0, t0).error().message, "格式检查已取消");
}

// A clock that jumps 10 s ahead at its n-th reading, optionally setting the cancel flag then.
struct JumpingClock {
  int readings = 0;
  int jump_at = 0;
  std::atomic<bool>* cancel_then = nullptr;
  LintClock::time_point now() {
    const auto base = LintClock::time_point{} + std::chrono::hours(1);
    // Readings are counted before the comparison: with `jump_at` 20, readings 1 to 19 return the
    // base time, and the 20th and all later ones are 10 seconds ahead.
    if (++readings < jump_at) return base;
    // The flag is set before the late time is returned, so the check that sees the timeout also
    // sees the cancel and has to choose between them.
    if (cancel_then) cancel_then->store(true);
    return base + std::chrono::seconds(10);
  }
};

TEST(LintDeadline, RunsStopAtTheirNextCheck) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "para *x* `y`\n\n";
  for (const bool also_cancel : {false, true}) {
    // The jump lands in the event loop: past the start reading and the first read.
    std::atomic<bool> cancel{false};
    JumpingClock clock{0, 20, also_cancel ? &cancel : nullptr};
    LintReport report = lint_report::make("doc", 1, 1);
    const LintReport made = report;
    // The lambda refers to `clock` instead of copying it, so its reading count carries on through
    // the run.
    auto r = run_lint(text, report, cancel, {[&] { return clock.now(); }});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, also_cancel ? "lint-cancelled" : "lint-timeout");
    // A failed run leaves the report as it was made, even though it stopped in the middle of the
    // rules.
    EXPECT_EQ(report, made);
  }
  std::atomic<bool> cancel{true};
  LintReport report = lint_report::make("doc", 1, 1);
  // A flag set before the start also stops the run, however short the text.
  EXPECT_EQ(run_lint("a\n", report, cancel).error().code, "lint-cancelled");
}

// A sink over a text with every rule on.
struct SinkFixture {
  // Members are initialised in the order declared here, and each needs the ones above it: the
  // context is built from `text`, the masks take their size from the context's lines, and the sink
  // is given all of them. Moving `sink` or `ctx` up would use members that do not exist yet.
  std::string text;
  LintContext ctx;
  LintReport report = lint_report::make("doc", 1, 1);
  std::vector<RuleMask> masks;
  IssueSink sink;

  explicit SinkFixture(std::string t, RuleMask mask = ALL_RULES)
      : text(std::move(t)),
        ctx(context_for(text)),
        masks(ctx.lines.size(), mask),
        sink(report, text, ctx.lines, masks) {}

  // Static because it runs in the initialiser list, before the fixture is complete. It uses
  // `EXPECT_TRUE` since gtest's `ASSERT` macros cannot be used in a function that returns a value.
  static LintContext context_for(const std::string& text) {
    auto p = prepare(text);
    EXPECT_TRUE(p.ctx);
    return std::move(*p.ctx);
  }
};

TEST(LintIssues, ColumnsCountUtf16Units) {
  // Byte layout: "ab" at 0, the emoji at 2 to 5, "x" at 6, the CJK character at 7 to 9, "y" at 10,
  // the break at 11. The second line starts at 12, and offset 100 is moved to the empty third
  // line.
  SinkFixture f("ab\xF0\x9F\x98\x80x\xE4\xB8\xADy\n\xF0\x9F\x98\x80z\n");
  struct Case {
    uint64_t start;
    uint64_t line;
    uint64_t column;
  } cases[] = {
      {0, 1, 1},   {2, 1, 3},  {6, 1, 5},   // after the emoji: +2
      {7, 1, 6},   {10, 1, 7},              // after the CJK character: +1
      {5, 1, 3},                            // inside the emoji: moved back to its start
      {2, 1, 3},   {12, 2, 1}, {16, 2, 3},  // a cache of a later offset is not used for an earlier one
      {100, 3, 1},
  };
  for (const Case& c : cases) {
    // Only the issues are cleared. The sink is kept from case to case, so whatever it remembers
    // about earlier columns is put to the test by the order of the offsets.
    f.report.issues.clear();
    push_issue_str(f.sink, 10, c.start, c.start + 1, "");
    ASSERT_EQ(f.report.issues.size(), 1u);
    EXPECT_EQ(f.report.issues[0].line, c.line) << c.start;
    EXPECT_EQ(f.report.issues[0].column, c.column) << c.start;
  }
}

TEST(LintIssues, RangesAreClippedToTheirLine) {
  std::string long_line(5000, 'a');
  SinkFixture f("abc\ndef\n" + long_line + "\n");
  struct Case {
    uint64_t start, end;
    uint64_t want_start, want_end;
  } cases[] = {
      {1, 6, 1, 3},  // crosses the line end
      {2, 1, 2, 2},  // end before start
      {8, 8 + 4096, 8, 8 + 4096},
      {8, 8 + 4097, 8, 8},       // longer than 4096 bytes on its line: empty
      {9000, 9999, 5009, 5009},  // beyond the text
  };
  for (const Case& c : cases) {
    f.report.issues.clear();
    push_issue_str(f.sink, 9, c.start, c.end, "");
    ASSERT_EQ(f.report.issues.size(), 1u);
    EXPECT_EQ(f.report.issues[0].start, c.want_start) << c.start;
    EXPECT_EQ(f.report.issues[0].end, c.want_end) << c.start;
  }
}

TEST(LintIssues, MasksDropIssuesWithoutCounting) {
  SinkFixture f("a\nb\n", rule_bit(9));
  push_issue_str(f.sink, 10, 0, 1, "");
  EXPECT_EQ(f.report.issue_count, 0u);
  push_issue_str(f.sink, 9, 0, 1, "");
  EXPECT_EQ(f.report.issue_count, 1u);
  // The sink looks at the mask when an issue is pushed, so a change after its construction takes
  // effect. Byte 2 is on the second line, whose index is 1.
  f.masks[1] = 0;
  push_issue_str(f.sink, 9, 2, 3, "");
  EXPECT_EQ(f.report.issue_count, 1u);
  EXPECT_EQ(f.report.issues.size(), 1u);
}

TEST(LintIssues, TheCapKeepsTheSmallest200WhateverTheOrder) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "abcde\n";
  std::vector<std::tuple<uint16_t, uint64_t>> all;  // rule, start
  for (uint64_t line = 0; line < 50; ++line) {
    for (uint64_t col = 0; col < 5; ++col)
      all.emplace_back(static_cast<uint16_t>(9 + col % 2), line * 6 + col);
  }
  ASSERT_EQ(all.size(), 250u);
  std::vector<std::tuple<uint64_t, uint16_t, uint64_t>> want;
  for (auto [rule, start] : all) want.emplace_back(start / 6 + 1, rule, start % 6 + 1);
  // Smallest means by line, then rule, then column. With five issues on each line, the 200 kept
  // are those of the first 40 lines.
  std::sort(want.begin(), want.end());
  want.resize(200);
  // The fixed seed makes the shuffled round the same on every run.
  std::mt19937 rng(7);
  for (int round = 0; round < 3; ++round) {
    SinkFixture f(text);
    // In reverse order the largest issues come first and fill the cap, so later, smaller ones must
    // push them out.
    if (round == 1) std::reverse(all.begin(), all.end());
    if (round == 2) std::shuffle(all.begin(), all.end(), rng);
    for (auto [rule, start] : all) push_issue_str(f.sink, rule, start, start + 1, "");
    EXPECT_EQ(f.report.issue_count, 250u);
    ASSERT_EQ(f.report.issues.size(), 200u);
    std::vector<std::tuple<uint64_t, uint16_t, uint64_t>> got;
    for (const auto& i : f.report.issues) got.emplace_back(i.line, i.rule, i.column);
    // Only which issues are kept is checked, not the order in which the sink stores them.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << round;
  }
}

TEST(LintIssues, LongMessagesAreCutAtACharacterBoundary) {
  SinkFixture f("a\n");
  struct Case {
    std::string message;
    std::string want;
  } cases[] = {
      {std::string(600, 'm'), std::string(509, 'm') + "\xE2\x80\xA6"},
      {std::string(512, 'm'), std::string(512, 'm')},
      {std::string(513, 'm'), std::string(509, 'm') + "\xE2\x80\xA6"},
      // A three-byte character over byte 509 goes whole.
      {std::string(508, 'm') + "\xE4\xB8\xAD" + std::string(100, 'n'),
       std::string(508, 'm') + "\xE2\x80\xA6"},
  };
  for (const Case& c : cases) {
    f.report.issues.clear();
    push_issue(f.sink, 9, 0, 1, c.message);
    ASSERT_EQ(f.report.issues.size(), 1u);
    EXPECT_EQ(f.report.issues[0].message, c.want) << c.message.size();
  }
}

TEST(LintRun, LinearTimeInputsFinish) {
  // No timing here: these inputs must simply come back, checked, within the run's own budget.
  std::string tags;
  while (tags.size() < 400000) tags += "<a ";
  const LintReport a = lint_report_of(tags + "\n");
  EXPECT_EQ(a.status, kStatusNone);
  // Openers that are never closed would take quadratic time if each one searched the rest of the
  // text again.
  const LintReport b = lint_report_of(std::string(30000, '[') + "\n");
  EXPECT_EQ(b.status, kStatusNone);
}

}  // namespace
}  // namespace kova::markdown_lint

namespace kova::markdown_lint {
namespace {

TEST(LintRun, UndefinedReferenceBudget) {
  auto refs = [](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "[y] ";
    return s + "\n";
  };
  auto under = prepare(refs(32768));
  ASSERT_TRUE(under.ctx);
  EXPECT_EQ(under.status, kStatusNone);
  EXPECT_EQ(under.ctx->undefined_references.size(), 32768u);
  // Undefined references stay plain text, so even 32768 of them yield few events.
  EXPECT_LT(under.ctx->events.size(), 100u);  // the budget met here is the references', not the events'
  auto over = prepare(refs(32769));
  // The context is still delivered when the budget is exceeded, so success has to be read from the
  // status and not from the presence of `ctx`.
  ASSERT_TRUE(over.ctx);
  EXPECT_EQ(over.status, kStatusSyntaxBudget);
  EXPECT_EQ(lint_report_of(refs(32769)).status, kStatusSyntaxBudget);
}

}  // namespace
}  // namespace kova::markdown_lint
