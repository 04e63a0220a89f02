#include <gtest/gtest.h>

#include "structure_index/heading_slug.h"
#include "structure_index/store.h"

namespace kova {
namespace {

TEST(HeadingSlug, FilterCharsTable) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"Hello, World! 你好", "Hello World 你好"},
      {"a-b_c.d", "a-bcd"},
      {"Ⅻ ٣ x²", "Ⅻ ٣ x²"},  // numerals of other scripts are digits
      {"\t\u3000tab", "\t\u3000tab"},
      {"!?", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(heading_slug::filter_chars(c.in), c.want) << c.in;
  EXPECT_EQ(heading_slug::filter_chars_limited("a,b c", 3), "ab ");
  EXPECT_EQ(heading_slug::filter_chars_limited("中文标题", 2), "中文");
  EXPECT_EQ(heading_slug::filter_chars_limited("abc", 0), "");
  // The index's base slug keeps the same characters.
  EXPECT_EQ(structure_index::base_slug("Hello, World! 你好"), "hello-world-你好");
}

}  // namespace
}  // namespace kova
