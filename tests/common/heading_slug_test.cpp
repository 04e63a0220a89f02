/*
 * Checks the filter that reduces heading text to the characters a slug keeps: letters, digits,
 * hyphens and whitespace stay as written, punctuation and emoji go, and underscores go unless the
 * caller keeps them.
 */
#include "common/heading_slug.h"

#include <gtest/gtest.h>

namespace kova {
namespace {

TEST(HeadingSlug, FilterCharsTable) {
  using heading_slug::Underscores;
  struct Case {
    const char* in;
    const char* want;
    const char* want_with_underscores;  // the Markdown hosts' style
  };
  // Whitespace is neither trimmed nor collapsed: when the dash in the sixth row goes, both spaces
  // around it stay.
  const Case cases[] = {
      {"Hello, World! 你好", "Hello World 你好", "Hello World 你好"},
      {"a-b_c.d", "a-bcd", "a-b_cd"},
      {"snake_case __init__", "snakecase init", "snake_case __init__"},
      {"Ⅻ ٣ x²", "Ⅻ ٣ x²", "Ⅻ ٣ x²"},  // numerals of other scripts are digits
      {"\t\u3000tab", "\t\u3000tab", "\t\u3000tab"},
      {"foo — bar", "foo  bar", "foo  bar"},
      {"🎉 emoji", " emoji", " emoji"},
      {"!?", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(heading_slug::filter_chars(c.in), c.want) << c.in;
    // The largest limit stands for no limit, so only the underscore choice differs from the call
    // above.
    EXPECT_EQ(heading_slug::filter_chars_limited(c.in, UINT64_MAX, Underscores::keep), c.want_with_underscores) << c.in;
  }
  // Only kept characters count toward the limit: the comma is skipped for free, then a, b and the
  // space make three.
  EXPECT_EQ(heading_slug::filter_chars_limited("a,b c", 3), "ab ");
  // The limit counts characters, not bytes; these two take six bytes in UTF-8.
  EXPECT_EQ(heading_slug::filter_chars_limited("中文标题", 2), "中文");
  EXPECT_EQ(heading_slug::filter_chars_limited("abc", 0), "");
  // An underscore kept counts toward the limit.
  EXPECT_EQ(heading_slug::filter_chars_limited("a_b_c", 3, Underscores::keep), "a_b");
}

}  // namespace
}  // namespace kova
