#include <gtest/gtest.h>

#include "document_host/harness.h"
#include "document_host/lint.h"
#include "host_fixture.h"

namespace kova::host {
namespace {

using testing::HostFile;

TEST(HostLint, TwoEditsApartStartOneJob500MsAfterTheSecond) {
  HostFile f("# a\n\ntext\n");
  ASSERT_TRUE(f->ok()) << f->error();
  f->settings().set_value("markdownLintEnabled", Json(true), false);
  f.host().schedule_lint(false);  // switching lint on runs at once
  ASSERT_TRUE(f->wait());
  ASSERT_TRUE(f.host().lint_state().lint_report);
  const uint64_t jobs = lint_jobs_run();
  ASSERT_TRUE(f->view().select(9, 9));
  ASSERT_TRUE(f->view().type("1"));
  ASSERT_TRUE(f->wait());
  // An edit drops the report at once.
  EXPECT_FALSE(f.host().lint_state().lint_report);
  ASSERT_TRUE(f->advance(200));
  ASSERT_TRUE(f->view().type("2"));
  ASSERT_TRUE(f->wait());
  ASSERT_TRUE(f->advance(499));
  EXPECT_EQ(lint_jobs_run(), jobs);
  EXPECT_TRUE(f.host().lint_state().lint_running);
  ASSERT_TRUE(f->advance(1));
  EXPECT_EQ(lint_jobs_run(), jobs + 1);
  ASSERT_TRUE(f->advance(1000));
  EXPECT_EQ(lint_jobs_run(), jobs + 1);
  ASSERT_TRUE(f.host().lint_state().lint_report);
  EXPECT_EQ(f.host().lint_state().lint_report->revision, f.host().revision());
  // The same revision and rule set again: nothing; forced: a new job at once.
  f.host().schedule_lint(false);
  ASSERT_TRUE(f->wait());
  EXPECT_EQ(lint_jobs_run(), jobs + 1);
  f.host().schedule_lint(true);
  ASSERT_TRUE(f->wait());
  EXPECT_EQ(lint_jobs_run(), jobs + 2);
}

TEST(HostLint, DocumentsAbove500000BytesGetTheEmptyReport) {
  for (uint64_t size : {500000u, 500001u}) {
    std::string text(size, 'a');
    for (uint64_t i = 79; i < size; i += 80) text[i] = '\n';
    text[100] = '\t';  // one issue when checked
    text.replace(0, 5, "# h\n\n");  // a first heading, so only the tab is reported
    HostFile f(text);
    ASSERT_TRUE(f->ok()) << f->error();
    f->settings().set_value("markdownLintEnabled", Json(true), false);
    f->settings().set_value("markdownLintRuleSet", Json("default"), false);  // tabs are checked
    f.host().schedule_lint(true);
    ASSERT_TRUE(f->wait());
    const auto& report = f.host().lint_state().lint_report;
    ASSERT_TRUE(report) << size;
    // A checked report has no status; status 1 would read as the line budget.
    EXPECT_EQ(report->status, size == 500000 ? markdown_lint::kStatusNone : markdown_lint::kStatusSourceBudget) << size;
    EXPECT_EQ(report->issues.size(), size == 500000 ? 1u : 0u) << size;
  }
}

TEST(HostLint, RevealTakesOnlyTheHeldReport) {
  HostFile f("# a\n\nline\twith a tab\n");
  ASSERT_TRUE(f->ok()) << f->error();
  f->settings().set_value("markdownLintEnabled", Json(true), false);
  f->settings().set_value("markdownLintRuleSet", Json("default"), false);
  f.host().schedule_lint(true);
  ASSERT_TRUE(f->wait());
  auto held = f.host().lint_state().lint_report;
  ASSERT_TRUE(held);
  ASSERT_EQ(held->issues.size(), 1u);
  auto copy = std::make_shared<const markdown_lint::LintReport>(*held);
  EXPECT_FALSE(f.host().reveal_lint_issue(copy, 0));
  EXPECT_FALSE(f.host().reveal_lint_issue(held, 1));
  ASSERT_TRUE(f.host().reveal_lint_issue(held, 0));
  ASSERT_TRUE(f->wait());
  EXPECT_EQ(f.host().primary_selection(), (Selection{held->issues[0].start, held->issues[0].end}));
  EXPECT_EQ(held->issues[0].start, 9u);  // the tab
  // Switching lint off clears the report with one status event.
  const size_t before = f.events(4).size();
  f->settings().set_value("markdownLintEnabled", Json(false), false);
  f.host().schedule_lint(false);
  EXPECT_FALSE(f.host().lint_state().lint_report);
  EXPECT_EQ(f.events(4).size(), before + 1);
  f.host().schedule_lint(false);
  EXPECT_EQ(f.events(4).size(), before + 1);
}

TEST(LintSlot, GrantsInRequestOrderAndSkipsCancelledWaiters) {
  LintSlot slot;
  std::vector<std::string> log;
  auto request = [&](const std::string& name, Token token) {
    slot.acquire(
        std::move(token), [&log, name] { log.push_back(name); },
        [&log, name](text_document::SessionError e) { log.push_back(name + ":" + e.code); });
  };
  request("a", new_token());
  Token c = new_token();
  request("b", new_token());
  request("c", c);
  request("d", new_token());
  // Waiting requests run nothing: no thread waits for the permit.
  EXPECT_EQ(log, std::vector<std::string>{"a"});
  EXPECT_EQ(slot.waiting(), 3u);
  set_token(c);
  slot.release();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  slot.release();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c:lint-cancelled", "d"}));
  slot.release();
  EXPECT_FALSE(slot.held());
  request("e", new_token());
  EXPECT_EQ(log.back(), "e");
  slot.close();
  request("f", new_token());
  EXPECT_EQ(log.back(), "f:lint-closed");
}

TEST(MarkdownLint, RuleSetsAndErrors) {
  struct Case {
    const char* text;
    bool default_rules;
    std::vector<uint16_t> rules;
  } cases[] = {
      {"#Title\n", false, {18}},
      {"a\n\n\n\nb\n", false, {}},  // the relaxed set leaves blank runs alone
      // The default set also asks for a first heading (41).
      {"a\n\n\n\nb\n", true, {41, 12, 12}},
      {"a \nb  \n", true, {9, 41}},  // two blanks are a line break
      {"a \nb", true, {9, 41, 47}},
      {"a \nb", false, {47}},  // the relaxed set keeps the final line break
      {"```\n\tcode\n```\n", false, {}},
  };
  std::atomic<bool> cancel{false};
  for (const auto& c : cases) {
    auto report = lint_report::make("o", 1, c.default_rules ? 1 : 0);
    ASSERT_TRUE(markdown_lint::run_lint(c.text, report, cancel)) << c.text;
    std::vector<uint16_t> got;
    for (const auto& i : report.issues) got.push_back(i.rule);
    EXPECT_EQ(got, c.rules) << c.text;
  }
  auto report = lint_report::make("o", 1, 1);
  EXPECT_EQ(markdown_lint::run_lint("\xff", report, cancel).error().code, "lint-utf8");
  cancel = true;
  EXPECT_EQ(markdown_lint::run_lint("a\n", report, cancel).error().code, "lint-cancelled");
  std::atomic<bool> clear{false};
  int readings = 0;
  const markdown_lint::LintRunOptions late{[&readings] {
    return markdown_lint::LintClock::time_point{} + std::chrono::seconds(readings++ ? 4 : 0);
  }};
  EXPECT_EQ(markdown_lint::run_lint("a\n", report, clear, late).error().code, "lint-timeout");
}

}  // namespace
}  // namespace kova::host
