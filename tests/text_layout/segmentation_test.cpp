// The word rules without the ideograph dictionary, and their start-up check.
#include "text_layout/segmentation.h"

#include <gtest/gtest.h>

namespace kova::layout {
namespace {

// Runs against the ICU library the test is linked with, since the edit depends on how that library
// spells its rules.
TEST(WordRulesTest, ThisIcusRulesTakeTheEdit) {
  EXPECT_EQ(check_word_rule_edit(), "");
  EXPECT_EQ(check_word_rules(), "");
  // Each ideograph is a word of its own; Latin words stay whole.
  EXPECT_EQ(boundaries("中文字", Segments::Words), (std::vector<size_t>{0, 3, 6, 9}));
  // The space is a segment too, from 2 to 3, so callers looking for words must skip it.
  EXPECT_EQ(boundaries("ab cd", Segments::Words), (std::vector<size_t>{0, 2, 3, 5}));
}

TEST(WordRulesTest, RulesSpelledOtherwiseAreAnError) {
  const std::u16string good = u"$a=[x];\n$dictionary=[$ComplexContext$dictionaryCJK];\n$KanaKanji$KanaKanji{400};\n";
  std::string error;
  // Only the CJK part leaves the dictionary set; the KanaKanji rule goes but its newline stays,
  // hence the two at the end.
  EXPECT_EQ(dictionary_free_word_rules(good, &error), u"$a=[x];\n$dictionary=[$ComplexContext];\n\n");
  EXPECT_EQ(error, "");
  struct Case {
    std::u16string rules;
    std::string error;
  };
  // Matching is exact, spaces included. Empty rules lack both texts, and the error names the
  // dictionary one.
  const Case cases[] = {
      {u"$dictionary = [$ComplexContext $dictionaryCJK];\n$KanaKanji$KanaKanji{400};",
       "the word rules have no \"$dictionary=[$ComplexContext$dictionaryCJK];\""},
      {u"$dictionary=[$ComplexContext$dictionaryCJK];\n$KanaKanji $KanaKanji {400};",
       "the word rules have no \"$KanaKanji$KanaKanji{400};\""},
      {u"", "the word rules have no \"$dictionary=[$ComplexContext$dictionaryCJK];\""},
  };
  for (const Case& c : cases) {
    // The string is shared by the cases, so an earlier message must not remain.
    error.clear();
    EXPECT_EQ(dictionary_free_word_rules(c.rules, &error), u"");
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace kova::layout
