/*
 * Compares the label and the HTML of inline objects as whole strings, so a change in wording,
 * attributes or escaping fails here.
 */
#include <gtest/gtest.h>

#include "objects/link_display.h"

namespace kova {
namespace {

using namespace link_display;

TEST(LinkDisplay, ObjectLabels) {
  EXPECT_EQ(object_label(inline_object::Image{"a.png", "猫", std::nullopt, std::nullopt}), "[图片：猫]");
  EXPECT_EQ(object_label(inline_object::Image{"a.png", "", std::nullopt, std::nullopt}), "[图片：]");
  EXPECT_EQ(object_label(inline_object::MathInline{"x^2"}), "x^2");
  // The comment's own text stays out of its label.
  EXPECT_EQ(object_label(inline_object::Comment{"hidden text"}), "注释");
  EXPECT_EQ(object_label(inline_object::FootnoteRef{"note-1"}), "[note-1]");
}

TEST(LinkDisplay, InlineObjectHtmlEscapesAttributeAndText) {
  EXPECT_EQ(inline_object_html(InlineObjectKind::Image, "a.png"), std::nullopt);
  // The source lands twice, in the attribute and in the element's text: double quotes are escaped
  // in the attribute alone, the ampersand and the less-than sign in both.
  EXPECT_EQ(inline_object_html(InlineObjectKind::MathInline, "a<b & \"c\""),
            "<span class=\"math-inline\" data-tex=\"a&lt;b &amp; &quot;c&quot;\">$a&lt;b &amp; \"c\"$</span>");
  EXPECT_EQ(inline_object_html(InlineObjectKind::Comment, "it's \"x\" > y"),
            "<span class=\"comment-inline\" data-comment=\"it's &quot;x&quot; &gt; y\"></span>");
  EXPECT_EQ(inline_object_html(InlineObjectKind::FootnoteRef, "a&b"),
            "<sup class=\"footnote-ref\" data-footnote-id=\"a&amp;b\">a&amp;b</sup>");
}

}  // namespace
}  // namespace kova
