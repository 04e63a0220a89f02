// Stepping to character starts over UTF-8 bytes, valid or not.
#include <gtest/gtest.h>

#include <string_view>

#include "common/utf8_char.h"

namespace kova {
namespace {

TEST(Utf8Steps, StartsAtOrBeforeAndAfterAByte) {
  // "a", "é" (2 bytes), "中" (3), "😀" (4), "b": starts at 0, 1, 3, 6, 10; 11 bytes.
  const std::string_view text =
      "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"
      "b";
  // A text opening with stray continuation bytes, and one of nothing else.
  const std::string_view stray =
      "\x80\x80"
      "a";
  const std::string_view only = "\x80\xBF\x80";
  struct Case {
    std::string_view s;
    size_t at, before, after;
  } cases[] = {
      {text, 0, 0, 0},    {text, 1, 1, 1},  {text, 2, 1, 3},    {text, 3, 3, 3},    {text, 5, 3, 6},
      {text, 7, 6, 10},   {text, 9, 6, 10}, {text, 10, 10, 10}, {text, 11, 11, 11},  // the end
      {text, 12, 12, 12},                                                            // past it
      {stray, 0, 0, 2},   {stray, 1, 0, 2}, {only, 2, 0, 3},    {"", 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::start_at_or_before(c.s, c.at), c.before) << c.at;
    EXPECT_EQ(utf8::start_at_or_after(c.s, c.at), c.after) << c.at;
  }
}

TEST(Utf8Lossy, EachByteStartingNoCharacterBecomesOneReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string_view raw;
    std::string text;
  } cases[] = {
      {"plain.md", "plain.md"},
      {"\xE4\xB8\xAD.md", "\xE4\xB8\xAD.md"},          // whole characters stay
      {"a\xFF" "b", "a" + r + "b"},                         // a byte that is no lead
      {"\x80\x80", r + r},                                 // stray continuation bytes
      {"\xE4\xB8", r + r},                                 // a cut character at the end
      {"\xC0\xAF", r + r},                                 // an overlong form
      {"\xED\xA0\x80", r + r + r},                        // a surrogate
      {"\xF4\x90\x80\x80" "x", r + r + r + r + "x"},     // above U+10FFFF
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::lossy_text(c.raw), c.text) << c.raw;
}

}  // namespace
}  // namespace kova
