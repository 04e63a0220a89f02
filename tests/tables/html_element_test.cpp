// The strict HTML element reader.
#include <gtest/gtest.h>

#include "tables/html_element.h"

namespace ht = kova::html_table;

namespace {

// "name[start,end){children}" for a tree, or "none".
std::string shape(const ht::HtmlElement& e) {
  std::string out = (e.is_text() ? "text" : e.name) + "[" + std::to_string(e.start) + "," + std::to_string(e.end) + ")";
  if (!e.children.empty()) {
    out += "{";
    for (const auto& c : e.children) out += shape(c) + " ";
    // The last child leaves a trailing space, which the closing brace replaces.
    out.back() = '}';
  }
  return out;
}

// parse_element moves the position it is given, so this works on its own copy and the caller's
// value stays put.
std::string read(const std::string& text, uint64_t at = 0) {
  auto e = ht::parse_element(text, at);
  return e ? shape(*e) : "none";
}

// In the first case the p spans all 16 bytes, its text is byte 3 and b covers [4,12) with its own
// text at byte 7. Only void elements such as br and img may do without an end tag, and "/>" on p
// or span is refused. One stray "<" refuses the whole element rather than turning into text.
TEST(HtmlElement, ReadsOrRefuses) {
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {"<p>a<b>x</b></p>", "p[0,16){text[3,4) b[4,12){text[7,8)}}"},
      {"<p>a", "none"},                      // never closed
      {"<p>a</div>", "none"},                // end tag of another element
      {"</p>", "none"},                      // stray end tag
      {"<p/>", "none"},                      // self-closing p
      {"<span/>", "none"},
      {"<br>", "br[0,4)"},                   // void with or without "/>"
      {"<br/>", "br[0,5)"},
      {"<img src=x>", "img[0,11)"},
      {"<IMG SRC=x />", "img[0,13)"},
      {"<p>a<br>b</p>", "p[0,13){text[3,4) br[4,8) text[8,9)}"},
      {"<p>a < b</p>", "none"},              // a "<" that is no tag
      {"text", "none"},                      // a text run needs a following "<"
      {"<p>x</p", "none"},
      {"<!--x-->", "#comment[0,8)"},
      {"<!--x", "none"},
      {"<p><!--c--></p>", "p[0,15){#comment[3,11)}"},
      {"<p>x</P >", "p[0,9){text[3,4)}"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

// Names are folded to lower case, but the value "Center" keeps its case. After a successful read
// the position stands just past the element. The opening tag is 23 bytes long, so the content is
// [23,24).
TEST(HtmlElement, NamesAndAttributesAreCaseInsensitive) {
  uint64_t at = 0;
  std::string text = "<P ALIGN=\"Center\" id=a>x</p>";
  auto e = ht::parse_element(text, at);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name, "p");
  ASSERT_TRUE(e->attribute("align"));
  EXPECT_EQ(*e->attribute("align"), "Center");
  EXPECT_EQ(at, text.size());
  EXPECT_EQ(e->content_start, 23u);
  EXPECT_EQ(e->content_end, 24u);
}

// The content leaves out the four bytes of the opening mark and the three of the closing one.
TEST(HtmlElement, CommentContentCoversItsText) {
  std::string text = "<!--x-->";
  uint64_t at = 0;
  auto e = ht::parse_element(text, at);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name, "#comment");
  EXPECT_EQ(text.substr(e->content_start, e->content_end - e->content_start), "x");
}

TEST(HtmlElement, DepthIsBounded) {
  auto nested = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += "<span>";
    s += "x";
    for (int i = 0; i < levels; ++i) s += "</span>";
    return s;
  };
  // The outermost element is read at depth 0; one nested at depth 129 is refused.
  EXPECT_NE(read(nested(129)), "none");
  // With 130 levels the innermost span is at depth 129, one more than is accepted.
  EXPECT_EQ(read(nested(130)), "none");
  // Such deep input has to come back as a refusal; recursion without a bound could exhaust the
  // stack.
  EXPECT_EQ(read(nested(100000)), "none");
}

// The first character takes three bytes in UTF-8, so 1 falls inside it and 3 is where the p
// starts. The end of the text holds no element to read.
TEST(HtmlElement, PositionMustBeACharacterBoundaryInsideTheText) {
  std::string text = "中<p>x</p>";
  EXPECT_EQ(read(text, 1), "none");
  EXPECT_EQ(read(text, text.size()), "none");
  EXPECT_EQ(read(text, 3), "p[3,11){text[6,7)}");
}

// The line feed, the space and U+3000 all count as blank and are dropped, while the comment is
// kept as a child. A single "x" between the tags makes the whole list fail.
TEST(HtmlElement, ElementChildrenRefuseNonBlankText) {
  std::string blank = "<tr>\n <td></td>\u3000<!--c--></tr>";
  uint64_t at = 0;
  auto e = ht::parse_element(blank, at);
  ASSERT_TRUE(e);
  auto kids = ht::element_children(e->children, blank);
  ASSERT_TRUE(kids);
  ASSERT_EQ(kids->size(), 2u);
  EXPECT_EQ((*kids)[0]->name, "td");
  EXPECT_EQ((*kids)[1]->name, "#comment");

  std::string text = "<tr>x<td></td></tr>";
  // The first parse moved the position to the end of the other text, so it must be reset.
  at = 0;
  e = ht::parse_element(text, at);
  ASSERT_TRUE(e);
  EXPECT_FALSE(ht::element_children(e->children, text));
}

// The list is an upper limit: "title" may be missing from the element, but a class that is not
// listed fails the check.
TEST(HtmlElement, AttributesWithin) {
  std::string text = "<p id=a class=b>x</p>";
  uint64_t at = 0;
  auto e = ht::parse_element(text, at);
  ASSERT_TRUE(e);
  EXPECT_TRUE(ht::attributes_within(*e, {"id", "class", "title"}));
  EXPECT_FALSE(ht::attributes_within(*e, {"id"}));
}

}  // namespace
