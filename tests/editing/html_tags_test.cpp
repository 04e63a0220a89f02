/*
 * Checks two readers of raw HTML tags against tables of literal strings: one finds an image tag
 * inside a byte range, the other reads the align value of a leading tag. A failing row prints its
 * input text, since the loops carry no row number. Offsets are half-open byte positions into the
 * case's own text, and an absent answer is std::nullopt, which the align table keeps apart from an
 * empty value.
 */
#include <gtest/gtest.h>

#include "editing/editing_rules.h"
#include "editing/html_tags.h"

namespace kova {
namespace {

TEST(EditingRules, FindImgTagTable) {
  struct Case {
    std::string text;
    uint64_t start, end;
    std::optional<std::pair<uint64_t, uint64_t>> want;
    const char* src = "";
  };
  // The opening p tag takes 18 bytes and the image tag 29, hence the range 18 to 47. The
  // upper-case names also show that matching ignores case.
  const std::string p = "<p align=\"center\"><IMG SRC=\"a.png\" width=\"50%\"></p>";
  const Case cases[] = {
      {p, 0, p.size(), std::pair<uint64_t, uint64_t>{18, 47}, "a.png"},
      {"<img alt=\"x\">", 0, 13, std::nullopt},                             // no src
      {"<img src=a.png>", 0, 14, std::nullopt},                             // ends past the range
      {"<img src=a.png>", 0, 15, std::pair<uint64_t, uint64_t>{0, 15}, "a.png"},
      {"x <img src='&amp;.png' />", 0, 25, std::pair<uint64_t, uint64_t>{2, 25}, "&.png"},
      {"<img <img src=b.png>", 0, 20, std::nullopt},                        // only the first is looked at
      {"<imgx src=a>", 0, 12, std::nullopt},
      {"</img src=a>", 0, 12, std::nullopt},
      {"<img src=a.png><img src=b.png>", 15, 30, std::pair<uint64_t, uint64_t>{15, 30}, "b.png"},
      {"<im", 0, 3, std::nullopt},
      {"<img src=a>", 5, 2, std::nullopt},
      {"<img src=a>", 0, 99, std::pair<uint64_t, uint64_t>{0, 11}, "a"},  // end clamped to the text
  };
  for (const auto& c : cases) {
    const auto got = editing_rules::find_img_tag(c.text, c.start, c.end);
    // Stops the test on a mismatch, so the dereference of c.want below happens only when it holds
    // a value.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(std::pair(got->start, got->end), *c.want) << c.text;
      // The key is lower case even where the source says SRC, and the value has its entities
      // decoded, so &amp;.png reads as &.png.
      EXPECT_EQ(got->attributes.at("src"), c.src) << c.text;
    }
  }
}

TEST(HtmlTags, AlignAttribute) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"<p align=\"center\">text</p>", "center"},
      {"\n  <P ALIGN=right>", "right"},
      {"<img src=a align=\"\">", ""},
      {"<p>x</p>", std::nullopt},
      {"text <p align=left>", std::nullopt},
      {"<p align=\"left\"", std::nullopt},  // no tag: it never closes
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(html_tags::align_attribute(text), want) << text;
  }
}

}  // namespace
}  // namespace kova
