// The rule catalogue: numbers, names, masks, the relaxed set and the rule titles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/interface_texts.h"
#include "markdown_lint/catalogue.h"

namespace kova::markdown_lint {
namespace {

// Expands a mask into ascending rule numbers by testing bits 0 to 63, so the cases below compare
// plain lists and a mismatch prints readable numbers. An empty mask gives an empty list, which is
// what an unknown name must produce.
std::vector<uint64_t> rules_of(RuleMask m) {
  std::vector<uint64_t> out;
  for (uint64_t n = 0; n < 64; ++n) {
    if (m & rule_bit(n)) out.push_back(n);
  }
  return out;
}

TEST(LintCatalogue, FiftyThreeRulesInOrderWithTheirIdentifiers) {
  ASSERT_EQ(LINT_RULES.size(), 53u);
  // Starting at 0 with a strict comparison makes the loop reject rule number 0 and duplicates as
  // well as wrong order.
  uint64_t previous = 0;
  for (const LintRule& r : LINT_RULES) {
    EXPECT_GT(r.number, previous);
    previous = r.number;
    EXPECT_EQ(r.identifier(), rule_identifier(r.number));
    EXPECT_GE(r.names().size(), 3u) << r.identifier();  // identifier, name, at least one tag
    // Compares addresses: the lookup must return the entry inside LINT_RULES itself, not an equal
    // copy.
    EXPECT_EQ(find_rule(r.number), &r);
  }
  // Covers 0, gaps inside the numbering such as 15 to 17, and 61, which lies past the last rule.
  for (uint64_t missing : {0, 2, 6, 8, 15, 16, 17, 57, 61}) EXPECT_EQ(find_rule(missing), nullptr) << missing;
  EXPECT_EQ(rules_of(ALL_RULES).size(), 53u);
  EXPECT_EQ(ALL_RULES & (rule_bit(2) | rule_bit(57) | rule_bit(0)), 0u);
  EXPECT_EQ(rule_identifier(7), "MD007");
  EXPECT_EQ(rule_identifier(60), "MD060");
}

// Each name must give exactly the listed rules, so a tag that gains or loses a rule fails here.
// Hyphen and underscore count as equal ("LINE_LENGTH" gives 13), but a trailing space or a
// non-ASCII hyphen matches nothing. "default" selects no rule because it is a configuration key,
// not a rule name.
TEST(LintCatalogue, NamesSelectRulesInAnyAsciiCase) {
  struct Case {
    const char* name;
    std::vector<uint64_t> rules;
  } cases[] = {
      {"MD013", {13}},
      {"md013", {13}},
      {"line-length", {13}},
      {"LINE_LENGTH", {13}},
      {"ul", {4, 5, 7, 30, 32}},
      {"bullet", {4, 5, 7, 32}},
      {"ol", {29, 30, 32}},
      {"headings", {1, 3, 18, 19, 20, 21, 22, 23, 24, 25, 26, 36, 41, 43}},
      {"whitespace", {9, 10, 12, 27, 28, 30, 37, 38, 39}},
      {"single-title", {25}},
      {"Single-H1", {25}},
      {"first-line-heading", {41}},
      {"first-line-h1", {41}},
      {"hard_tab", {10}},
      {"MD002", {}},
      {"MD057", {}},
      {"MD999", {}},
      {"default", {}},
      {"", {}},
      {"line-length ", {}},  // other characters must be equal
      {"line\xE2\x80\x90length", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(rules_of(rule_mask(c.name)), c.rules) << c.name;
}

TEST(LintCatalogue, RelaxedSetSwitchesOffFifteenRules) {
  const std::vector<uint64_t> want = {7, 9, 10, 12, 13, 27, 28, 30, 33, 34, 37, 38, 39, 40, 41};
  // The comparison is order-sensitive, so RELAXED_OFF has to stay in ascending order.
  EXPECT_EQ(std::vector<uint64_t>(RELAXED_OFF.begin(), RELAXED_OFF.end()), want);
  for (uint64_t r : RELAXED_OFF) EXPECT_NE(find_rule(r), nullptr) << r;
}

TEST(LintCatalogue, EveryRuleHasATitleInFourLanguages) {
  for (const char* language : {"en-US", "zh-CN", "zh-TW", "ja-JP"}) {
    for (const LintRule& r : LINT_RULES) {
      // Titles are looked up by identifier and an empty text counts as missing, so a rule added to
      // LINT_RULES needs a title in all four languages.
      EXPECT_FALSE(i18n::markdown_lint_text(language, r.identifier()).empty())
          << language << r.identifier();
    }
  }
  struct Case {
    const char* language;
    const char* id;
    const char* title;
  } cases[] = {
      {"en-US", "MD001", "Heading levels should only increment by one level at a time"},
      {"en-US", "MD060", "Table column style"},
      {"zh-CN", "MD013", "行长度"},
      {"zh-TW", "MD010", "硬定位字元"},
      {"zh-TW", "MD055", "表格豎線樣式"},
      {"ja-JP", "MD001", "見出しレベルは一度に 1 段階だけ上げる"},
      {"ja-JP", "MD050", "強調表示のスタイル"},
      {"ja-JP", "MD053", "不要な参照定義"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(i18n::markdown_lint_text(c.language, c.id), c.title) << c.language << c.id;
}

}  // namespace
}  // namespace kova::markdown_lint
