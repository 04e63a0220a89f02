// The front matter card and the HTML pieces of raw HTML blocks on the fake text system
// (ASCII 10 px at every size, wide characters 16 px): details frames and toggles,
// summaries, comments, aligned paragraphs, image tags and literal HTML.
#include <gtest/gtest.h>

#include "document_render/front_matter_card.h"
#include "fixture.h"

namespace kova::markdown_render {
namespace {

using test::Fixture;
using test::nodes_of;
using test::texts;

using test::box_with;

TEST(FrontMatterCard, MetaLine) {
  struct Case {
    std::string yaml;
    std::string meta;
  };
  const Case cases[] = {
      {"created: A\nupdated: B\na: 1\nb: 2\nc: 3\n", "创建于 A  ·  更新于 B  ·  另有 3 项属性"},
      {"updated: B\n", "更新于 B"},
      {"date: 2024-01-01\nx: 1\n", "创建于 2024-01-01  ·  另有 1 项属性"},
      {"title: T\n", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(front_matter_meta_line(front_matter::parse("---\n" + c.yaml + "---\n")), c.meta) << c.yaml;
}

TEST(FrontMatterCard, TitleOnly) {
  Fixture f;
  const RenderTree t = f.render("---\ntitle: Notes\n---\n\nBody", 400);
  const StyledRect& card = *nodes_of<StyledRect>(t).at(0);
  const float pad = 14;
  EXPECT_EQ(card.box, (Box{0, 0, 400, 2 * pad + 24}));
  EXPECT_EQ(card.border, ColorRef::role(0));
  EXPECT_EQ(card.fill, ColorRef::role(2));
  const TextBox* header = box_with(t, "▤  Notes");
  ASSERT_TRUE(header);
  EXPECT_EQ(header->x, pad);
  EXPECT_EQ(header->y, pad);
  EXPECT_TRUE(header->spans.empty());
  const Region& region = *nodes_of<Region>(t).at(0);
  EXPECT_STREQ(region.name, "front-matter");
  EXPECT_EQ(region.box, card.box);
  EXPECT_EQ(region.range_start, 0u);
  EXPECT_EQ(region.range_end, 20u);  // without the closing line feed
  EXPECT_FLOAT_EQ(nodes_of<TextBox>(t).back()->y, card.box.height + 16);
}

TEST(FrontMatterCard, StatusDatesTagsAndNotice) {
  Fixture f;
  const std::string doc =
      "---\ntitle: T\nstatus: ok\ncreated: A\nupdated: B\nowner: me\n"
      "tags: [aaaaaaaaaa, bbbbbbbbbb, cccccccccc, dddddddddd]\nweird\n---\n";
  const RenderTree t = f.render(doc, 400);
  const float pad = 14;
  // The badge: "ok" at 0.8 em is 20 px wide, its extent 34; the pill keeps 64 + pad free.
  const auto rects = nodes_of<StyledRect>(t);
  ASSERT_GE(rects.size(), 2u);
  EXPECT_EQ(rects[1]->box, (Box{400 - pad - 64 - 34, pad, 34, 0.8f * 16 * 1.5f}));
  const TextBox* badge = box_with(t, "ok");
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->x, rects[1]->box.x + pad / 2);
  const TextBox* meta = box_with(t, "创建于 A  ·  更新于 B  ·  另有 1 项属性");
  ASSERT_TRUE(meta);
  EXPECT_FLOAT_EQ(meta->y, pad + 24 + pad / 2);
  // Chips of 114 px each, 6 apart, wrap before passing 400 - pad: three in the first row.
  std::vector<Box> chips;
  for (size_t i = 2; i < rects.size(); ++i) chips.push_back(rects[i]->box);
  ASSERT_EQ(chips.size(), 4u);
  const float row = meta->y + meta->height() + pad / 2;
  const float chip_h = 0.8f * 16 * 1.5f + 4;
  EXPECT_EQ(chips[0], (Box{pad, row, 114, chip_h}));
  EXPECT_EQ(chips[2], (Box{pad + 2 * 120, row, 114, chip_h}));
  EXPECT_EQ(chips[3], (Box{pad, row + chip_h + 6, 114, chip_h}));
  const TextBox* notice = box_with(t, "部分属性包含复杂值，请在编辑时查看原文");
  ASSERT_TRUE(notice);
  EXPECT_FLOAT_EQ(notice->y, row + 2 * chip_h + 6 + 6);
  EXPECT_FLOAT_EQ(rects[0]->box.height, notice->y + notice->height() + pad);
}

TEST(FrontMatterCard, UnknownKeysOnlyAndAWideChip) {
  Fixture f;
  const RenderTree t = f.render("---\na: 1\nb: 2\ntags: [" + std::string(50, 'w') + "]\n---\n", 200);
  EXPECT_TRUE(box_with(t, "▤  文档属性"));
  EXPECT_TRUE(box_with(t, "另有 2 项属性"));
  const auto rects = nodes_of<StyledRect>(t);
  ASSERT_EQ(rects.size(), 2u);  // the card and one chip, placed though wider than the row
  EXPECT_EQ(rects[1]->box.x, 14);
}

TEST(FrontMatterCard, OnlyAtTheDocumentStart) {
  Fixture f;
  EXPECT_TRUE(nodes_of<Region>(f.render("---\ntitle: T\n---\n", 400)).size() == 1);
  f.options.window_start = 100;
  EXPECT_TRUE(nodes_of<Region>(f.render("---\ntitle: T\n---\n", 400)).empty());
}

TEST(HtmlFragments, NestedDetailsIndentAndRestore) {
  for (float zoom : {1.0f, 1.5f}) {
    Fixture f;
    f.options.zoom = zoom;
    const std::string doc =
        "<details open>\n<summary>A</summary>\n\n<details open>\n<summary>B</summary>\n\ninner\n\n</details>\n\n"
        "</details>\n\nafter";
    const RenderTree t = f.render(doc, 600);
    const float step = 18 * zoom + 0.8f * 16 * zoom;
    EXPECT_FLOAT_EQ(box_with(t, "A")->x, step);
    EXPECT_FLOAT_EQ(box_with(t, "B")->x, 2 * step);
    EXPECT_FLOAT_EQ(box_with(t, "inner")->x, 2 * step);
    EXPECT_FLOAT_EQ(box_with(t, "after")->x, 0);
    const auto frames = nodes_of<StyledRect>(t);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_FLOAT_EQ(frames[0]->box.x, 0);
    EXPECT_FLOAT_EQ(frames[0]->box.width, 600);
    EXPECT_FLOAT_EQ(frames[1]->box.x, step);
    EXPECT_FLOAT_EQ(frames[1]->box.width, 600 - step - 0.8f * 16 * zoom);
    // The inner frame closes inside the outer one, each below its last content.
    const float inner_bottom = frames[1]->box.y + frames[1]->box.height;
    EXPECT_GT(inner_bottom, box_with(t, "inner")->y);
    EXPECT_GT(frames[0]->box.y + frames[0]->box.height, inner_bottom);
    EXPECT_LT(frames[0]->box.y + frames[0]->box.height, box_with(t, "after")->y);
    const auto toggles = nodes_of<FoldToggle>(t);
    ASSERT_EQ(toggles.size(), 2u);
    EXPECT_FLOAT_EQ(toggles[0]->x, step - 18 * zoom);
    EXPECT_EQ(toggles[0]->key, 0u);
    EXPECT_EQ(toggles[1]->key, doc.find("<details open>", 1));
    // Each toggle sits in the middle of its summary line.
    const TextBox* a = box_with(t, "A");
    EXPECT_FLOAT_EQ(toggles[0]->y, a->y + (a->layout->line_height - 16 * zoom) / 2);
    // Summaries are bold in the heading colour.
    const layout::StyledRun* run = layout::run_at(a->layout->runs, 0);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->style.bold);
    EXPECT_EQ(run->style.color.tag, 1);
    EXPECT_FALSE(layout::run_at(box_with(t, "inner")->layout->runs, 0)->style.bold);
  }
}

TEST(HtmlFragments, ToggleStateFollowsTheDetailsState) {
  Fixture f;
  const std::string doc = "<details>\n<summary>S</summary>\n\ninside\n\n</details>\n\nafter";
  struct Case {
    std::optional<bool> open;
    uint8_t state;
  };
  for (const Case c : {Case{true, 1}, Case{false, 0}, Case{std::nullopt, 0}}) {
    std::map<uint64_t, bool> states;
    if (c.open) states[0] = *c.open;
    const RenderTree t = f.render(doc, 400, {}, states);
    const auto toggles = nodes_of<FoldToggle>(t);
    ASSERT_EQ(toggles.size(), 1u);
    EXPECT_EQ(toggles[0]->state, c.state);
    EXPECT_EQ(box_with(t, "after")->x, 0);
  }
}

TEST(HtmlFragments, PiecesThatShowNothingOrLiteralSource) {
  struct Case {
    std::string doc;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"<!-- toc -->", {}},
      {"</details>\n\nafter", {"after"}},  // nothing open: no change
      {"<custom>\nunknown\n</custom>", {"<custom>", "unknown", "</custom>"}},
  };
  for (const Case& c : cases) {
    Fixture f;
    const RenderTree t = f.render(c.doc, 400);
    EXPECT_EQ(texts(t), c.shown) << c.doc;
    for (const TextBox* b : nodes_of<TextBox>(t)) EXPECT_EQ(b->x, 0) << c.doc;
  }
  Fixture f;
  const RenderTree t = f.render("<custom>\nunknown\n</custom>", 400);
  const TextBox* literal = box_with(t, "<custom>");
  const layout::StyledRun* run = layout::run_at(literal->layout->runs, 0);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->style.color.tag, 2);
  EXPECT_EQ(literal->spans, (std::vector<OffsetSpan>{{0, 8, 0, 8, true}}));
}

TEST(HtmlFragments, AlignedParagraphs) {
  Fixture f;
  // Lines between the tag and "</p>" are centred; after "</p>" alignment ends.
  const RenderTree t = f.render("<p align=\"center\">\nmid\n</p>\n<div>\n\nafter", 400);
  EXPECT_FLOAT_EQ(box_with(t, "mid")->x, (400 - 30) / 2.0f);
  EXPECT_FLOAT_EQ(box_with(t, "<div>")->x, 0);
  // With "</p>" on the tag's line only that line is aligned.
  const RenderTree one = f.render("<p align=\"right\">end</p>\n<div>", 400);
  EXPECT_FLOAT_EQ(box_with(one, "end")->x, 400 - 30);
  EXPECT_FLOAT_EQ(box_with(one, "<div>")->x, 0);
}

TEST(HtmlFragments, ImageTagsWithWidthAndAlignment) {
  struct Case {
    std::string tag;
    float width;
    float x;
  };
  const Case cases[] = {
      {"<img src=\"p.png\" width=\"120px\">", 120, 0},
      {"<img src=\"p.png\" width=\"120\">", 120, 0},
      {"<img src=\"p.png\" width=\"150%\">", 200, 0},  // unreadable: the natural 200 px
      {"<img src=\"p.png\" width=\"wide\">", 200, 0},
      {"<img src=\"p.png\" width=\"50%\" align=\"center\">", 300, 150},
      // A stray line keeps the block from parsing as elements: its pieces arrive raw.
      {"<p align=\"right\"><img src=\"p.png\" width=\"50%\"></p>\nstray", 300, 300},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.options.document_folder = "/docs";
    f.options.image_lookup = [](const ImageSource& s) -> std::optional<ImageSize> {
      if (s.text() == "/docs/p.png") return ImageSize{200, 100};
      return std::nullopt;
    };
    const RenderTree t = f.render(c.tag, 600);
    const auto images = nodes_of<ImageBox>(t);
    ASSERT_EQ(images.size(), 1u) << c.tag;
    EXPECT_FLOAT_EQ(images[0]->box.width, c.width) << c.tag;
    EXPECT_FLOAT_EQ(images[0]->box.height, c.width / 2) << c.tag;
    EXPECT_FLOAT_EQ(images[0]->box.x, c.x) << c.tag;
    const size_t start = c.tag.find("<img");
    EXPECT_EQ(images[0]->range_start, start) << c.tag;
    EXPECT_EQ(images[0]->range_end, c.tag.find('>', start) + 1) << c.tag;
  }
}

TEST(HtmlFragments, CommentsInHtmlBlocks) {
  Fixture f;
  // One line inside an HTML block: a chip in the running text.
  const RenderTree chip = f.render("<custom>\n<!-- note -->\n</custom>", 400);
  EXPECT_EQ(chip.inline_chip_boxes().size(), 1u);
  // The same comment over three lines: a card whose body is the middle line.
  const RenderTree card = f.render("<!--\nnote\n-->", 400);
  EXPECT_TRUE(box_with(card, "note"));
  EXPECT_STREQ(nodes_of<Region>(card).at(0)->name, "comment");
}

}  // namespace
}  // namespace kova::markdown_render
