// HTML blocks and runs of them.
#include <gtest/gtest.h>

#include "tables/html_block.h"

namespace ht = kova::html_table;

namespace {

std::optional<ht::HtmlBlock> block(const std::string& text) { return ht::parse_html_block(text, text.size()); }

// "[content range]align:text|text" per item.
std::string items(const std::string& text) {
  auto b = block(text);
  if (!b) return "none";
  std::string out;
  // For "<p>hello</p>" the content runs from byte 3 to 8, which gives "[3,8)hello| ". An absent
  // align prints nothing, while an empty one would still print its colon.
  for (const auto& item : b->items) {
    out += "[" + std::to_string(item.content_start) + "," + std::to_string(item.content_end) + ")";
    if (item.align) out += *item.align + ":";
    for (const auto& n : item.nodes) out += n.text + "|";
    out += " ";
  }
  // Tables are counted apart from the items, so a div that holds just a table gives "1t" with no
  // item before it.
  return out + std::to_string(b->tables.size()) + "t";
}

// The marker attribute matters: the same table without it makes the surrounding div unreadable in
// the Items cases.
const std::string kTable = "<table data-kova-table=\"semantic\"><tbody><tr><td><p>x</p></td></tr></tbody></table>";

// Loose text in a div becomes an item of its own: in the second case "mid" sits at [13,16) between
// two paragraphs. A child takes the container's align unless it has one itself. Tables are
// accepted inside div and section but not inside p or summary, and an empty div still yields one
// empty item at [5,5). For the lone image the range [3,22) still covers the white space, though
// the only node is the image.
TEST(HtmlBlock, Items) {
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {"<p>hello</p>", "[3,8)hello| 0t"},
      {"<div><p>a</p>mid<p>b</p></div>", "[8,9)a| [13,16)mid| [19,20)b| 0t"},
      {"<div>\n<p>a</p>\n</div>", "[9,10)a| 0t"},  // a blank run is dropped
      {"<div align=center><p>a</p><p align=left>b</p></div>", "[21,22)center:a| [40,41)left:b| 0t"},
      {"<section><div><p>a</p></div></section>", "[17,18)a| 0t"},
      {"<div>" + kTable + "</div>", "1t"},
      {"<section><p>a</p>" + kTable + "</section>", "[12,13)a| 1t"},
      {"<p>" + kTable + "</p>", "none"},
      {"<summary><p>a</p>" + kTable + "</summary>", "none"},
      {"<div><table><tbody><tr><td><p>x</p></td></tr></tbody></table></div>", "none"},
      {"<div style=\"x\"><p>a</p></div>", "none"},
      {"<div><p style=\"x\">a</p></div>", "none"},
      {"<details><summary>s</summary></details>", "none"},
      {"<ul><li>a</li></ul>", "none"},
      {"<p>\n <img src=a.png> \n</p>", "[3,22)[图片：]| 0t"},  // a lone image keeps only itself
      {"<p>a <img src=a.png></p>", "[3,20)a |[图片：]| 0t"},
      {"<p><b> </b><img src=a.png></p>", "[3,26) |[图片：]| 0t"},
      {"<div></div>", "[5,5) 0t"},
      {"  <p>x</p>\n ", "[5,6)x| 0t"},
      {"<p>x</p> y", "none"},
      {"<p>x</p><p>y</p>", "none"},  // exactly one block
  };
  for (const Case& c : cases) EXPECT_EQ(items(c.text), c.expected) << c.text;
}

// The label is the tag, then the class with a dot, then the id with a hash; an empty class adds
// nothing. Both the name and the value of ALIGN are matched without regard to case, and the value
// is stored in lower case.
TEST(HtmlBlock, LabelHeadingAndContainer) {
  auto b = block("<h2 class=\"big\" id=\"top\" ALIGN=\"CENTER\">T</h2>");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->label, "<h2> .big #top");
  EXPECT_EQ(b->heading_level, 2);
  EXPECT_FALSE(b->container);
  ASSERT_EQ(b->items.size(), 1u);
  EXPECT_EQ(b->items[0].align, "center");
  b = block("<section class=\"\"><p>a</p></section>");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->label, "<section>");
  EXPECT_TRUE(b->container);
  EXPECT_FALSE(b->heading_level);
}

// Neighbouring inline pieces gather into one item: the paragraph covers [5,13) and the run
// "<b>x</b> y" covers [13,23). A run has no tags of its own, so its content starts where its
// element does.
TEST(HtmlBlock, ItemFieldsOfARun) {
  std::string text = "<div><p>a</p><b>x</b> y</div>";
  auto b = block(text);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->items.size(), 2u);
  const auto& run = b->items[1];
  EXPECT_EQ(text.substr(run.element_start, run.element_end - run.element_start), "<b>x</b> y");
  EXPECT_EQ(run.content_start, run.element_start);
  EXPECT_EQ(run.row, 1u);
  EXPECT_EQ(run.spans.size(), 1u);
  EXPECT_EQ(b->items[0].row, 0u);
  EXPECT_EQ(text.substr(b->items[0].element_start, b->items[0].element_end - b->items[0].element_start), "<p>a</p>");
}

TEST(TagRun, Runs) {
  struct Case {
    std::string text;
    std::size_t blocks;  // 0: none
  };
  const Case cases[] = {
      {"<p>a</p>\n\n<h1>b</h1>\n", 2},
      {"<p>a</p> x <p>b</p>", 0},  // a non-space character between two blocks
      {"  \n\t ", 0},              // only white space
      {"", 0},
      {"<p>a</p><ul></ul>", 0},
      {"<p>a</p>\n<p>b", 0},
      {kTable, 0},  // a bare table is no block element
  };
  for (const Case& c : cases) {
    auto run = ht::parse_tag_run(c.text, 0, c.text.size());
    // A refused text counts as 0, the same as an empty run would.
    EXPECT_EQ(run ? run->size() : 0u, c.blocks) << c.text;
  }
  // The range bounds the run.
  std::string text = "x<p>a</p><p>b</p>";
  // The first paragraph covers [1,9), so an end of 9 yields exactly that block. An end of 8 cuts
  // its closing tag and an end past the text is out of range; both are refused. Positions in the
  // result count from the start of the whole text, not of the range.
  auto run = ht::parse_tag_run(text, 1, 9);
  ASSERT_TRUE(run);
  ASSERT_EQ(run->size(), 1u);
  EXPECT_EQ((*run)[0].start, 1u);
  EXPECT_EQ((*run)[0].end, 9u);
  EXPECT_FALSE(ht::parse_tag_run(text, 1, 8));
  EXPECT_FALSE(ht::parse_tag_run(text, 0, text.size() + 1));
}

// The title is plain text: the reference is decoded, bold leaves no trace and br becomes a line
// feed.
TEST(TagRun, HeadingTitleText) {
  std::string text = "<h3>A &amp; <b>B</b><br>C</h3>";
  auto run = ht::parse_tag_run(text, 0, text.size());
  ASSERT_TRUE(run);
  EXPECT_EQ(kova::collect_node_text((*run)[0].items[0].nodes), "A & B\nC");
}

}  // namespace
