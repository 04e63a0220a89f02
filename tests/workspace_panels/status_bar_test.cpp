// The status cluster's rules: the count roll, the zoom pop, lint coverage and texts.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "i18n/interface_texts.h"
#include "markdown_lint/lint.h"
#include "workspace_panels/status_bar.h"

using namespace kova;
using workspace_panels::CountScope;
using workspace_panels::StatusCountReading;
using workspace_panels::StatusCountRoll;
namespace status = workspace_panels::status;

namespace {

// Test times are offsets in milliseconds from a fixed point 1,000,000 ms after the clock's epoch.
// No real clock is read: at(60) lies exactly 50 ms after at(10), whatever the speed of the test.
framework::Instant at(int64_t ms) { return framework::Instant(std::chrono::milliseconds(1000000 + ms)); }

// Words of a 1,234-word document, as a whole or with a selection of `value` words.
StatusCountReading words(uint64_t value, CountScope scope) {
  // The key stays 1 in each reading, so successive readings count as the same statistic and only
  // the value and scope differ.
  return {.key = 1, .has_value = true, .value = value, .has_document_total = true, .document_total = 1234,
          .scope = scope};
}

TEST(StatusCountRoll, RollsOnlyWhenTheScopeChanges) {
  // Words of a 1,234-word document, then a 56-word selection, then the selection cleared.
  StatusCountRoll roll;
  roll.update(words(1234, CountScope::Document), at(0));
  EXPECT_FALSE(roll.rolling(at(0)));
  // The roll starts at this update's time, so the checks below at 60 and 170 ms look 50 ms and 160
  // ms into it. By 160 ms it has ended and a single layer is left.
  roll.update(words(56, CountScope::Selection), at(10));
  ASSERT_TRUE(roll.rolling(at(10)));
  EXPECT_EQ(roll.previous_value, 1234u);
  EXPECT_EQ(roll.width, 4u);  // the document total keeps four digits
  auto mid = status::render_rolling_count(roll, "—", at(60));
  ASSERT_EQ(mid.layers.size(), 2u);
  // The sizer follows the reserved width, not the number shown: "56" is still laid out in the room
  // of four digits, because the document total 1234 needs them.
  EXPECT_EQ(mid.sizer, "0000");
  EXPECT_EQ(mid.layers[0].text, "1234");
  EXPECT_LT(mid.layers[0].offset, 0);  // out upwards
  EXPECT_EQ(mid.layers[1].text, "56");
  EXPECT_GT(mid.layers[1].offset, 0);  // in from below
  EXPECT_FALSE(roll.rolling(at(170)));
  EXPECT_EQ(status::render_rolling_count(roll, "—", at(170)).layers.size(), 1u);
  // Repeating the same scope and value starts nothing. The roll back begins with the change of
  // scope at 300 ms, and at 350 ms it is sampled 50 ms in, like the first one.
  roll.update(words(56, CountScope::Selection), at(200));
  roll.update(words(1234, CountScope::Document), at(300));
  ASSERT_TRUE(roll.rolling(at(300)));
  auto back = status::render_rolling_count(roll, "—", at(350));
  EXPECT_GT(back.layers[0].offset, 0);  // reversed
  EXPECT_LT(back.layers[1].offset, 0);
}

TEST(StatusCountRoll, NoRollCases) {
  // One reading fed to the roll. It carries no document total, so unlike in the test above the
  // width has to come from the values themselves.
  struct Step {
    uint64_t key;
    bool has;
    uint64_t value;
    CountScope scope;
    bool without_animation;
  };
  constexpr CountScope kDoc = CountScope::Document, kSel = CountScope::Selection;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // Digits reserved after the last step. Within one key the wider document number still counts:
    // 70 followed by a selection of 7 keeps two digits. A new key starts over: 5 takes one digit
    // although 1234 came before it.
    uint64_t width;
  } cases[] = {
      {"typing changes the number in one scope", {{1, true, 10, kDoc, false}, {1, true, 11, kDoc, false}}, 2},
      {"switching the statistic", {{1, true, 1234, kDoc, false}, {0, true, 5, kSel, false}}, 1},
      {"a value of 0 counts one digit", {{1, true, 0, kDoc, false}}, 1},
      {"no value before the selection", {{1, false, 0, kDoc, false}, {1, true, 3, kSel, false}}, 1},
      {"the same number on both sides", {{1, true, 7, kDoc, false}, {1, true, 7, kSel, false}}, 1},
      {"without animation", {{1, true, 70, kDoc, false}, {1, true, 7, kSel, true}}, 2},
  };
  for (const auto& c : cases) {
    StatusCountRoll roll;
    int64_t t = 0;
    for (const auto& s : c.steps) {
      // Steps are 10 ms apart, and the check after the loop uses the time of the last one, the
      // moment at which a roll begun by that step would still be running.
      roll.update({.key = s.key, .has_value = s.has, .value = s.value, .scope = s.scope,
                   .without_animation = s.without_animation},
                  at(t += 10));
    }
    EXPECT_FALSE(roll.rolling(at(t))) << c.name;
    EXPECT_EQ(roll.width, c.width) << c.name;
  }
  StatusCountRoll none;
  // With only the key given there is no number to show: the placeholder passed to the renderer
  // becomes the one layer, and the sizer stays empty.
  none.update({.key = 1}, at(0));
  auto shown = status::render_rolling_count(none, "—", at(0));
  EXPECT_TRUE(shown.sizer.isEmpty());
  EXPECT_EQ(shown.layers.at(0).text, "—");
}

TEST(StatusZoomPop, ScaleAndLength) {
  // The pop starts below full size, at 0.94 or at 0.98 with reduced motion, and is back at 1 after
  // 0.12 s or 0.08 s. The 0.2 s row lies beyond the end, where the scale has to stay at 1.
  struct Case {
    double seconds;
    bool reduced;
    float scale;
  } cases[] = {{0, false, 0.94f}, {0, true, 0.98f}, {0.12, false, 1.0f}, {0.08, true, 1.0f}, {0.2, false, 1.0f}};
  for (const auto& c : cases) EXPECT_NEAR(status::zoom_pop_scale(c.seconds, c.reduced), c.scale, 1e-4) << c.seconds;
  // The overshoot passes 1 before settling.
  EXPECT_GT(status::zoom_pop_scale(0.09, false), 1.0f);
  EXPECT_DOUBLE_EQ(status::zoom_pop_duration(true), 0.08);
}

TEST(StatusLint, CoverageIdsAndTexts) {
  EXPECT_EQ(status::lint_rule_count(true), 53u);
  EXPECT_EQ(status::lint_rule_count(false), 38u);
  EXPECT_EQ(status::lint_rule_id(1), "MD001");
  // Ids are padded to three digits. The number in an id is no index below the rule count: 60 is
  // valid although at most 53 rules are counted above.
  EXPECT_EQ(status::lint_rule_id(60), "MD060");
  // Placeholders come back unfilled, and their order belongs to the language: Japanese puts the
  // total first. French gets the English coverage text, and an unknown key gives "Markdown" rather
  // than an empty string.
  struct Case {
    const char* language;
    const char* key;
    const char* text;
  } cases[] = {
      {"ja-JP", "coverage", "{total} 個中 {supported} 個のルールをチェック"},
      {"fr-FR", "coverage", "{supported}/{total} rules checked"},
      {"en-US", "no-such-key", "Markdown"},
      {"zh-CN", "title", "Markdown 格式检查"},
  };
  for (const auto& c : cases) EXPECT_EQ(i18n::markdown_lint_text(c.language, c.key), c.text) << c.key;
  EXPECT_EQ(status::lint_trigger_key(nullptr), "title");
  EXPECT_EQ(status::metric_index("visibleChars"), 2);
  // An unknown metric name falls back to index 1 instead of failing.
  EXPECT_EQ(status::metric_index("bogus"), 1);
}

// The blank-line rules say on which side the blank line is missing; the popup shows that side in
// the interface language, and any other detail as the rule wrote it.
TEST(StatusLint, BlankLineSidesAreTranslated) {
  // Never set, so the lint run goes through to its end.
  std::atomic<bool> cancel{false};
  auto report = lint_report::make("doc", 1, 1);
  // The heading touches text on both sides, so one rule reports twice, first for the missing line
  // above and then for the one below.
  ASSERT_TRUE(markdown_lint::run_lint("text\n# Heading\nmore\n", report, cancel));
  std::vector<std::string> details;
  // Only rule 22 matters here; issues that other rules may raise for this text are left out.
  for (const auto& issue : report.issues)
    if (issue.rule == 22) details.push_back(issue.message);
  ASSERT_EQ(details, (std::vector<std::string>{"Above", "Below"}));
  // The detail is matched as a whole and by case: "Above" is translated, while "above", an empty
  // detail and the "Expected" text come back unchanged.
  struct Case {
    const char* language;
    const char* detail;
    const char* shown;
  } cases[] = {
      {"zh-CN", "Above", "上方"}, {"zh-CN", "Below", "下方"}, {"zh-TW", "Above", "上方"},
      {"zh-TW", "Below", "下方"}, {"en-US", "Above", "Above"}, {"en-US", "Below", "Below"},
      {"ja-JP", "Above", "上側"}, {"ja-JP", "Below", "下側"}, {"zh-CN", "", ""},
      {"zh-CN", "Expected: 2; Actual: 3", "Expected: 2; Actual: 3"}, {"zh-CN", "above", "above"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(status::lint_issue_detail(c.language, c.detail), c.shown) << c.language << " " << c.detail;
}

}  // namespace
