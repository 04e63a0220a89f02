/*
 * Feeds step_offset a table of texts and compares each stop with an exact byte offset. A row gives
 * the text, the starting offset, the unit and the direction, and the loop checks it without
 * carrying anything over. At either end of the text a step stays where it is.
 */
#include "text_layout/navigation.h"

#include <gtest/gtest.h>

namespace kova::navigation {
namespace {

TEST(NavigationTest, Steps) {
  struct Case { std::string text; uint64_t from; CaretUnit unit; bool forward; uint64_t stop; };
  const std::string flag = "\U0001F1EF\U0001F1F5";                       // two regional indicators
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // joined emoji
  const std::string couple = "\U0001F468\u200D\U0001F469";  // joined, though drawn as two pictures
  const std::vector<Case> cases = {
      {"a" + flag + "b", 1, CaretUnit::Grapheme, true, 9},
      {"a" + flag + "b", 5, CaretUnit::Grapheme, true, 9},  // from inside the flag
      {"a" + flag + "b", 9, CaretUnit::Grapheme, false, 1},
      {family + "x", 4, CaretUnit::Grapheme, true, family.size()},
      {"a " + couple + " b", 2, CaretUnit::Grapheme, true, 2 + couple.size()},
      {"a " + couple + " b", 2 + couple.size(), CaretUnit::Grapheme, false, 2},
      {"ab", 2, CaretUnit::Grapheme, true, 2},
      {"ab", 0, CaretUnit::Grapheme, false, 0},
      {"e\u0301x", 0, CaretUnit::Grapheme, true, 3},
      {"one   two", 0, CaretUnit::Word, true, 3},
      {"one   two", 3, CaretUnit::Word, true, 9},
      {"one, two", 0, CaretUnit::Word, true, 3},
      {"one, two", 3, CaretUnit::Word, true, 4},
      {"one, two", 4, CaretUnit::Word, true, 8},
      {"中文字", 0, CaretUnit::Word, true, 3},
      {"中文字", 3, CaretUnit::Word, true, 6},
      {"中文字", 9, CaretUnit::Word, false, 6},
      {"ab  \n \n", 2, CaretUnit::Word, true, 7},
      {" \n  ab", 3, CaretUnit::Word, false, 0},
      {"one   two", 6, CaretUnit::Word, false, 0},
      {"one two", 7, CaretUnit::Word, false, 4},
      {"ab\r\ncd", 1, CaretUnit::LineBoundary, true, 2},
      {"ab\r\ncd", 2, CaretUnit::LineBoundary, true, 2},
      {"ab\r\ncd", 5, CaretUnit::LineBoundary, false, 4},
      {"ab\r\ncd", 4, CaretUnit::LineBoundary, false, 4},
      {"ab\r\ncd", 1, CaretUnit::LineBoundary, false, 0},
      {"ab\ncd", 4, static_cast<CaretUnit>(7), true, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(step_offset(c.text, c.from, c.unit, c.forward), c.stop)
        << c.text << " from " << c.from << " unit " << static_cast<int>(c.unit) << (c.forward ? " fwd" : " back");
  }
}

}  // namespace
}  // namespace kova::navigation
