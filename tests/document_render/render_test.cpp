// Rendering whole windows on the fake text system: block constructs, spacing, markers,
// the table of contents, images and their placeholders, comment cards and faults.
#include <gtest/gtest.h>

#include "fixture.h"

namespace kova::markdown_render {
namespace {

using test::box_with;
using test::Fixture;
using test::nodes_of;
using test::texts;

// With no blocks the tree has no nodes but still a height of 1. The three queries must cope with
// that: no caret rectangle, no offset under a point, and an empty list of selection rectangles.
TEST(Render, EmptyWindowHasNoNodes) {
  Fixture f;
  const RenderTree t = render_blocks("", 400, f.options, f.window, {}, BlockInputs{});
  EXPECT_TRUE(t.nodes.empty());
  EXPECT_EQ(t.height, 1.0f);
  EXPECT_FALSE(t.caret_rect(0, false));
  EXPECT_FALSE(t.offset_at_point(10, 10));
  EXPECT_TRUE(t.selection_rects(0, 10, 0, 100).empty());
}

TEST(Render, ParagraphSpacing) {
  Fixture f;
  // Two paragraphs: the second one em lower than the first's bottom; no margin after the last.
  const RenderTree t = f.render("aa\n\nbb", 400);
  const auto boxes = nodes_of<TextBox>(t);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0]->y, 0);
  // The first paragraph is one 24 px line and the margin is one em of 16, so the second starts at
  // 40. The tree then ends at 40 + 24 = 64, which shows that no margin follows the last block.
  EXPECT_EQ(boxes[1]->y, 24 + 16);
  EXPECT_EQ(t.height, 64);
}

// Neighbouring margins do not add up: the larger of the one below a block and the one above the
// next is used. The expected positions below are running sums of line heights and these winning
// margins.
TEST(Render, HeadingSizesAndMargins) {
  Fixture f;
  const RenderTree t = f.render("p\n\n# H1\n\n## H2\n\np", 400);
  const auto boxes = nodes_of<TextBox>(t);
  ASSERT_EQ(boxes.size(), 4u);
  // h1: 32 px, lines 43.2; the paragraph margin (16) loses to nothing bigger than 8 k? No: 16 > 8.
  EXPECT_FLOAT_EQ(boxes[1]->y, 24 + 16);
  EXPECT_FLOAT_EQ(boxes[1]->layout->font_size, 32);
  // A heading line is 1.35 times its font size: 32 * 1.35 = 43.2.
  EXPECT_FLOAT_EQ(boxes[1]->height(), 43.2f);
  // after h1: 22 k, before h2: 30 k; the larger wins.
  EXPECT_FLOAT_EQ(boxes[2]->y, 40 + 43.2f + 30);
  EXPECT_FLOAT_EQ(boxes[2]->layout->font_size, 26);
  // The h2 starts at 40 + 43.2 + 30 = 113.2 and its line is 26 * 1.35 = 35.1 high. With 20 below
  // it, the last paragraph starts at 168.3.
  EXPECT_FLOAT_EQ(boxes[3]->y, boxes[2]->y + 26 * 1.35f + 20);
}

TEST(Render, HeadingSizesByLevel) {
  Fixture f;
  // Indexed by level - 1. The table is not a plain scale of the 16 px body: level 5 equals the
  // body size and level 6 is smaller than it.
  const float sizes[] = {32, 26, 21, 18, 16, 14.5f};
  for (int level = 1; level <= 6; ++level) {
    // Each level is rendered as a document of its own, so the heading is always the first node and
    // its top margin must be dropped.
    const RenderTree t = f.render(std::string(static_cast<size_t>(level), '#') + " h", 400);
    const auto boxes = nodes_of<TextBox>(t);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FLOAT_EQ(boxes[0]->layout->font_size, sizes[level - 1]) << level;
    EXPECT_EQ(boxes[0]->y, 0) << "no margin above the first node";
  }
}

// Three bullet glyphs are used in turn, so the fourth level takes the first one again. Marker and
// text are separate boxes, and they alternate in the tree: even indices hold markers, odd ones the
// item's text.
TEST(Render, BulletsCycleByDepth) {
  Fixture f;
  const RenderTree t = f.render("- a\n  - b\n    - c\n      - d\n", 400);
  const std::vector<std::string> expected = {"•", "a", "◦", "b", "▪", "c", "•", "d"};
  EXPECT_EQ(texts(t), expected);
  const auto boxes = nodes_of<TextBox>(t);
  // markers stand 8 px left of their text column; columns step by 28 k.
  for (size_t i = 0; i < boxes.size(); i += 2) {
    // i / 2 + 1 is the nesting depth, so the text columns stand at 28, 56, 84 and 112.
    EXPECT_FLOAT_EQ(boxes[i + 1]->x, 28.0f * static_cast<float>(i / 2 + 1));
    // The marker is placed from its right edge: its x depends on its own width, while the gap of 8
    // to the text stays the same.
    EXPECT_FLOAT_EQ(boxes[i]->x + boxes[i]->width() + 8, boxes[i + 1]->x);
  }
}

TEST(Render, OrderedAndTaskItems) {
  Fixture f;
  const RenderTree t = f.render("3. a\n4. b\n\n- [ ] x\n- [x] y\n", 400);
  const auto s = texts(t);
  // The number comes from the source, so a list that begins at 3 does not restart at 1. Markers
  // and texts alternate here too, which puts the second marker at index 2.
  EXPECT_EQ(s[0], "3.");
  EXPECT_EQ(s[2], "4.");
  const auto boxes = nodes_of<TaskCheckbox>(t);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0]->checked, 0);
  EXPECT_EQ(boxes[1]->checked, 1);
  // The box starts at 6 and is 15 wide, so it ends at 21, which leaves 7 px before the text column
  // at 28.
  EXPECT_FLOAT_EQ(boxes[0]->x, 28 - 22);
  EXPECT_FLOAT_EQ(boxes[0]->size, 15);
  // The ordered list and the blank line take 5 + 5 + 1 = 11 bytes, then "- " takes two more, so
  // the bracket is at 13.
  EXPECT_EQ(boxes[0]->offset, 13u);  // the "[" of the marker
  // Only the checked box gets the mark.
  EXPECT_EQ(std::count(s.begin(), s.end(), "✓"), 1);
}

// An item without text has nothing to map the caret to, so its line needs a zero-length span.
// Without that span the user could not place the caret in a freshly started item.
TEST(Render, EmptyItemGetsACaretStopAfterItsMarker) {
  Fixture f;
  for (const std::string doc : {"- a\n-\n", "- a\n- [ ] \n"}) {
    const RenderTree t = f.render(doc, 400);
    // Both documents end in a newline, so size - 1 is the offset just before it and right behind
    // the marker: 5 in the first document, 10 in the second, where the space after the brackets
    // counts as part of the marker.
    const uint64_t after_marker = doc.size() - 1;
    bool found = false;
    // Both ends of the span must equal the offset. A span that merely touches it would not prove a
    // caret stop there.
    for (const TextBox* b : nodes_of<TextBox>(t))
      for (const OffsetSpan& s : b->spans) found |= s.source_start == after_marker && s.source_end == after_marker;
    EXPECT_TRUE(found) << doc;
  }
}

// A callout and a plain quote both draw a bar and colour their text, but take the colour from
// different places: the callout a token by its kind, the quote a fixed role. Their indents differ
// as well, 12 against 16.
TEST(Render, QuoteAndCallout) {
  Fixture f;
  const RenderTree t = f.render("> [!NOTE]\n> body\n\n> plain\n", 400);
  const auto icons = nodes_of<CalloutIcon>(t);
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0]->icon, 0);
  EXPECT_EQ(icons[0]->icon_color, 22u);
  const auto boxes = nodes_of<TextBox>(t);
  // The "[!NOTE]" line is not shown as written; a title in the page's language stands in its
  // place.
  EXPECT_EQ(boxes[0]->layout->text, "提醒");
  // The title is moved 22 px to the right of the callout's content column to leave room for the
  // icon. The body line below goes back to 12.
  EXPECT_FLOAT_EQ(boxes[0]->x, 12 + 22);
  EXPECT_EQ(boxes[1]->layout->text, "body");
  EXPECT_FLOAT_EQ(boxes[1]->x, 12);
  EXPECT_EQ(boxes[1]->layout->runs[0].style.color.tag, 22);  // the callout's colour
  const auto bars = nodes_of<StyledRect>(t);
  // One bar for each container, in document order: the callout's first, then the quote's.
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0]->fill, ColorRef::token(22));
  EXPECT_EQ(bars[1]->fill, ColorRef::role(5));
  EXPECT_EQ(boxes[2]->layout->runs[0].style.color.tag, 5);
  EXPECT_FLOAT_EQ(boxes[2]->x, 16);
}

TEST(Render, EmptyQuoteDrawsAZeroBar) {
  Fixture f;
  const RenderTree t = f.render(">\n", 400);
  const auto bars = nodes_of<StyledRect>(t);
  ASSERT_EQ(bars.size(), 1u);
  // There is no content to measure the bar against, so the check is that its height does not come
  // out negative.
  EXPECT_GE(bars[0]->box.height, 0);
}

// The label holds a percent sign to check two things at once: the link back must encode it, while
// the badge is measured on the label as written.
TEST(Render, FootnoteDefinition) {
  Fixture f;
  const std::string doc = "x[^a%b]\n\n[^a%b]: note";
  const RenderTree t = f.render(doc, 400);
  const auto links = nodes_of<LinkArea>(t);
  ASSERT_EQ(links.size(), 1u);
  // "%" becomes "%25" in the target, so that decoding the fragment gives the label "a%b" again.
  EXPECT_EQ(links[0]->target, "#fnref-a%25b");
  const auto boxes = nodes_of<TextBox>(t);
  // badge label 10 px wide per letter at 12 px: "a%b" = 30 -> badge 38
  EXPECT_FLOAT_EQ(links[0]->box.width, 38);
  EXPECT_EQ(boxes.back()->layout->text, "note");
  // The note starts 10 px after the badge, which is 38 wide, so its column depends on the length
  // of the label.
  EXPECT_FLOAT_EQ(boxes.back()->x, 38 + 10);
  EXPECT_FLOAT_EQ(boxes.back()->layout->font_size, 0.9f * 16);
}

TEST(Render, RuleIsOneSelectableBand) {
  Fixture f;
  const RenderTree t = f.render("a\n\n---\n\nb", 400);
  const auto regions = nodes_of<Region>(t);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_STREQ(regions[0]->name, "rule");
  // The band spans the whole column. It starts after the first paragraph and its margin, 24 + 16 =
  // 40, and the next paragraph follows at 40 + 25 + 16 = 81.
  EXPECT_EQ(regions[0]->box, (Box{0, 40, 400, 25}));
  const auto boxes = nodes_of<TextBox>(t);
  EXPECT_FLOAT_EQ(boxes[1]->y, 40 + 25 + 16);
  // The document is 9 bytes long, so a selection up to 10 reaches past its end. The rule has no
  // text to highlight, hence it must answer with its whole band.
  const auto rects = t.selection_rects(0, 10, 0, 1000);
  EXPECT_NE(std::find(rects.begin(), rects.end(), Rect{0, 40, 400, 25}), rects.end());
}

TEST(Render, DisplayMathPlaceholderPendingFailedReady) {
  Fixture f;
  const RenderTree empty = f.render("$$  $$", 400);
  ASSERT_EQ(texts(empty), std::vector<std::string>{"输入公式…"});
  // The placeholder is five characters of three bytes each, 15 in the layout, and maps to the two
  // blanks between the dollar signs, source bytes 2 to 4. The last field is false because the
  // shown bytes do not match the source one to one.
  EXPECT_EQ(nodes_of<TextBox>(empty)[0]->spans[0], (OffsetSpan{0, 15, 2, 4, false}));

  // The stub picks its answer by a substring of the formula, first match wins. What matches
  // nothing is ready at 100 x 30 if it is a display formula and pending otherwise.
  f.options.embed_lookup = [](EmbedKind k, const std::string& tex) {
    if (tex.find("bad") != std::string::npos) return EmbedLookup{1, EmbedLookup::State::Failed, 0, 0, 0, "oops"};
    if (tex.find("\\foo") != std::string::npos)
      return EmbedLookup{4, EmbedLookup::State::Failed, 0, 0, 0, "公式解析失败：unknown command \\foo"};
    if (tex.find("wide") != std::string::npos) return EmbedLookup{2, EmbedLookup::State::Ready, 500, 30, 0, {}};
    return EmbedLookup{3, k.display ? EmbedLookup::State::Ready : EmbedLookup::State::Pending, 100, 30, 0, {}};
  };
  const RenderTree failed = f.render("$$bad$$", 400);
  // A failed formula shows its source and, in a text of its own, the reason given by the lookup.
  EXPECT_EQ(texts(failed), (std::vector<std::string>{"bad", "oops"}));
  EXPECT_EQ(nodes_of<StyledRect>(failed).size(), 1u);
  // The renderer's Chinese failure reads in the page's language.
  EXPECT_EQ(texts(f.render("$$\\foo$$", 400)),
            (std::vector<std::string>{"\\foo", "公式解析失败：unknown command \\foo"}));
  // The lookup goes on answering in Chinese. Only the leading phrase is translated when the
  // message is shown; the detail after it, "unknown command \foo", is passed through unchanged.
  f.options.language = "en-US";
  EXPECT_EQ(texts(f.render("$$\\foo$$", 400)),
            (std::vector<std::string>{"\\foo", "Could not read the formula: unknown command \\foo"}));
  f.options.language = "zh-CN";

  const RenderTree ready = f.render("$$x$$", 400);
  const auto embeds = nodes_of<EmbedBox>(ready);
  ASSERT_EQ(embeds.size(), 1u);
  // The formula is centred: (400 - 100) / 2 = 150. It has 8 px above and below, so the tree is 30
  // + 16 = 46 high.
  EXPECT_EQ(embeds[0]->box, (Box{150, 8, 100, 30}));
  EXPECT_EQ(ready.height, 46);

  const RenderTree wide = f.render("$$wide$$", 400);
  const auto strips = nodes_of<HorizontalScroll>(wide);
  ASSERT_EQ(strips.size(), 1u);
  // At 500 px the formula does not fit in 400, so it is put in a strip that scrolls and is 8 px
  // higher than the block of a formula that fits. The formula keeps its full width as the strip's
  // content.
  EXPECT_EQ(strips[0]->box.height, 46 + 8);
  EXPECT_EQ(strips[0]->content_width, 500);
}

// A list between the two toc markers is drawn as a card with one link area per entry. The source's
// leading spaces set the indent, and a cap keeps deep entries from leaving the narrow column.
TEST(Render, TableOfContentsCard) {
  Fixture f;
  const std::string doc =
      "<!-- toc -->\n- [A](#a)\n  - [B](#b)\n" + std::string(30, ' ') + "[C](#c)\n<!-- /toc -->\n\ntext";
  const RenderTree t = f.render(doc, 300);
  const auto links = nodes_of<LinkArea>(t);
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0]->target, "#a");
  // 18 is the inset of an entry without indentation; the other two add theirs to it.
  EXPECT_FLOAT_EQ(links[0]->box.x, 18);
  EXPECT_FLOAT_EQ(links[1]->box.x, 18 + 16);  // two spaces, 8 px each
  // Thirty spaces would give 240 px. The cap of 200 leaves at least 100 px of the 300 px column
  // for the entry.
  EXPECT_FLOAT_EQ(links[2]->box.x, 18 + 200);  // thirty spaces capped at 300 - 100
  const auto s = texts(t);
  EXPECT_EQ(s[0], "目录");
  EXPECT_EQ(s[3], "• B");
  const auto regions = nodes_of<Region>(t);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0]->box.height, 30);
  EXPECT_EQ(s.back(), "text");  // the card swallowed the list, nothing else
}

// The card needs both markers. With both and no entries it shows its title and a hint; without the
// end marker there is no card, and the text that follows is laid out as usual.
TEST(Render, EmptyTocAndMissingEndMarker) {
  Fixture f;
  const RenderTree empty = f.render("<!-- toc -->\n<!-- /toc -->", 300);
  EXPECT_EQ(texts(empty), (std::vector<std::string>{"目录", "文档暂无标题"}));
  const RenderTree raw = f.render("<!-- toc -->\n\npara", 300);
  EXPECT_TRUE(nodes_of<Region>(raw).empty());
  EXPECT_EQ(texts(raw).back(), "para");
}

TEST(Render, ThePagesOwnTextsAreInItsInterfaceLanguage) {
  // Each language lists what the renderer adds of its own: the toc title and its hint, the three
  // image texts in the order of the document below, and the comment card's title and placeholder.
  struct Case {
    const char* language;
    std::vector<std::string> toc, image, comment;
  };
  const Case cases[] = {
      {"zh-CN", {"目录", "文档暂无标题"}, {"［图片：a］", "图片未就绪：b", "远程图片未加载：c"}, {"注释", "填写注释…"}},
      {"en-US",
       {"Contents", "The document has no headings yet"},
       {"[Image: a]", "Image not ready: b", "Remote image not loaded: c"},
       {"Comment", "Write a comment…"}},
      {"ja-JP", {"目次", "文書にはまだ見出しがありません"}, {"［画像：a］", "画像の準備ができていません：b",
                                                     "リモート画像は読み込まれていません：c"},
       {"コメント", "コメントを入力…"}},
      {"zh-TW", {"目錄", "文件尚無標題"}, {"［圖片：a］", "圖片尚未就緒：b", "遠端圖片未載入：c"}, {"註解", "填寫註解…"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    Fixture f;
    f.options.language = c.language;
    EXPECT_EQ(texts(f.render("<!-- toc -->\n<!-- /toc -->", 300)), c.toc);
    // With a folder set, the block pictures get past the plain label to their "not ready" and "not
    // loaded" notices. The lookup then finds nothing, so none of them is drawn.
    f.options.document_folder = "/docs";
    f.options.image_lookup = [](const ImageSource&) -> std::optional<ImageSize> { return std::nullopt; };
    // An inline label, a block picture not ready yet, a remote one.
    EXPECT_EQ(texts(f.render("x ![a](a.png)\n\n![b](b.png)\n\n![c](https://x.org/c.png)\n", 600)),
              (std::vector<std::string>{"x " + c.image[0], c.image[1], c.image[2]}));
    const auto s = texts(f.render("<!--\n\n-->\n", 400));
    // The card's texts are searched for one by one, so this check does not depend on their order
    // or on other texts in the card.
    for (const std::string& text : c.comment) EXPECT_NE(std::find(s.begin(), s.end(), text), s.end()) << text;
  }
}

// One document is rendered three times: without a folder, with one, and with remote pictures
// allowed. The lookup notes each picture it is asked for, so the test also sees what must not be
// requested.
TEST(Render, BlockImagesAndPlaceholders) {
  Fixture f;
  std::vector<std::string> asked;
  f.options.image_lookup = [&](const ImageSource& s) -> std::optional<ImageSize> {
    asked.push_back(s.text());
    if (s.text() == "/docs/ok.png") return ImageSize{1000, 500};
    if (s.text() == "/docs/zero.png") return ImageSize{0, 40};
    return std::nullopt;
  };
  const std::string doc = "![a](ok.png)\n\n![b](ok.png){width=50%}\n\n![c](zero.png)\n\n![d](https://x.org/d.png)\n\n"
                          "![e](a%00b.png)\n";
  // No folder (unsaved document): labels only.
  RenderTree unsaved = f.render(doc, 600);
  EXPECT_TRUE(nodes_of<ImageBox>(unsaved).empty());
  EXPECT_EQ(texts(unsaved)[0], "［图片：a］");

  f.options.document_folder = "/docs";
  // Forget what the first render may have asked for, so that the loop further down judges the
  // second one alone.
  asked.clear();
  const RenderTree t = f.render(doc, 600);
  const auto images = nodes_of<ImageBox>(t);
  // A picture that cannot be drawn still gets an ImageBox, as a placeholder without a source, so
  // all five are counted.
  ASSERT_EQ(images.size(), 5u);
  // The width is cut from 1000 to 600 and the height follows in proportion: 500 * 0.6 = 300.
  EXPECT_EQ(images[0]->box, (Box{0, 0, 600, 300}));  // natural 1000 capped to the column
  EXPECT_EQ(images[1]->box.width, 300);               // 50 % of 600
  EXPECT_FALSE(images[2]->source);                    // a 0-wide picture is not ready
  // Without a usable size the placeholder takes a fixed height of 64.
  EXPECT_EQ(images[2]->box.height, 64);
  EXPECT_EQ(images[1]->range_end, doc.find("\n\n![c"));  // the attribute block belongs to the image
  const auto s = texts(t);
  EXPECT_EQ(s[0], "图片未就绪：c");
  EXPECT_EQ(s[1], "远程图片未加载：d");       // remote pictures are not fetched
  EXPECT_EQ(s[2], "远程图片未加载：a%00b.png");  // a NUL byte resolves to nothing
  // While remote pictures are off, the lookup must not even be asked for them, and a path with a
  // NUL byte must not reach it either.
  for (const std::string& a : asked) {
    EXPECT_EQ(a.find('\0'), std::string::npos);
    EXPECT_EQ(a.rfind("http", 0), std::string::npos);
  }
  // The option alone makes the difference: the same document now passes the remote address to the
  // lookup, unchanged.
  f.options.allow_remote_images = true;
  asked.clear();
  f.render(doc, 600);
  EXPECT_NE(std::find(asked.begin(), asked.end(), "https://x.org/d.png"), asked.end());
}

// A picture inside running text is drawn at its size (capped at the column, a percent width taken
// of it); one that cannot be drawn keeps its label with its failure.
TEST(Render, PicturesInsideAParagraphAreDrawnAtTheirSize) {
  Fixture f;
  f.options.document_folder = "/docs";
  f.options.image_lookup = [](const ImageSource& s) -> std::optional<ImageSize> {
    if (s.text() == "/docs/small.png") return ImageSize{40, 20};
    if (s.text() == "/docs/wide.png") return ImageSize{2000, 100};
    return std::nullopt;
  };
  // A status message explains why a picture cannot be drawn. Here it exists for gone.png alone,
  // which has no size in the lookup either.
  f.options.image_status = [](const ImageSource& s) -> std::optional<LocalizedMessage> {
    if (s.text() == "/docs/gone.png") return LocalizedMessage::raw("unreadable");
    return std::nullopt;
  };
  // At a column of 600 the small picture keeps its 40 px, a width of 50% makes it 300 although
  // that enlarges it, and the 2000 px one is cut to 600. The unreadable one leaves no picture in
  // the line.
  struct Case {
    const char* doc;
    std::vector<float> widths;  // the paragraph's pictures, in order
    const char* text;           // the paragraph's text, a picture standing as one object character
  } cases[] = {
      {"A ![s](small.png) B\n", {40}, "A \xEF\xBF\xBC B"},
      {"A ![s](small.png){width=50%} B\n", {300}, "A \xEF\xBF\xBC B"},
      {"A ![w](wide.png) B\n", {600}, "A \xEF\xBF\xBC B"},
      {"A ![g](gone.png) B\n", {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    const RenderTree t = f.render(c.doc, 600);
    // A picture inside a sentence belongs to the paragraph's layout, as an inline box. ImageBox
    // nodes are for block pictures and notices.
    EXPECT_TRUE(nodes_of<ImageBox>(t).empty());
    const auto boxes = nodes_of<TextBox>(t);
    ASSERT_EQ(boxes.size(), 1u);
    std::vector<float> widths;
    for (const auto& b : boxes[0]->layout->boxes)
      if (b.kind == layout::InlineBoxKind::Image) widths.push_back(b.width);
    EXPECT_EQ(widths, c.widths);
    if (c.text) {
      EXPECT_EQ(boxes[0]->layout->text, c.text);
    } else {
      EXPECT_EQ(boxes[0]->layout->text, "A unreadable：［图片：g］ B");  // the label, with its failure
    }
  }
  // The same picture inline and as a block of its own: both drawn.
  const RenderTree both = f.render("A ![s](small.png) B\n\n![s](small.png)\n", 600);
  // The block picture gives the ImageBox and the inline one a box in the first paragraph's layout,
  // so neither takes the place of the other.
  EXPECT_EQ(nodes_of<ImageBox>(both).size(), 1u);
  ASSERT_GE(nodes_of<TextBox>(both).size(), 1u);
  EXPECT_EQ(nodes_of<TextBox>(both)[0]->layout->boxes.size(), 1u);
}

// A remote picture inside a sentence keeps its label in the line, and under the paragraph the
// notice a picture of its own line gets: the reason and the room for its consent buttons.
TEST(Render, ARemotePictureInsideAParagraphGetsTheBlockNotice) {
  Fixture f;
  f.options.document_folder = "/docs";
  // One remote and one local picture in the same sentence: the single ImageBox expected below
  // shows that the local one gets no notice.
  const std::string doc = "See ![r](https://x.org/r.png) here and ![l](local.png).\n";
  const RenderTree t = f.render(doc, 600);
  const auto images = nodes_of<ImageBox>(t);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_TRUE(images[0]->remote_blocked);
  // The notice carries the source range of the picture itself, from "![" to the closing
  // parenthesis, and not that of the paragraph.
  EXPECT_EQ(images[0]->range_start, doc.find("!["));
  EXPECT_EQ(images[0]->range_end, doc.find(" here"));
  const auto boxes = nodes_of<TextBox>(t);
  ASSERT_GE(boxes.size(), 2u);
  EXPECT_NE(boxes[0]->layout->text.find("［图片：r］"), std::string::npos);
  EXPECT_GT(images[0]->box.y, boxes[0]->y);  // under the text
  const auto s = texts(t);
  EXPECT_NE(std::find(s.begin(), s.end(), "远程图片未加载：r"), s.end());
  // Allowed, it is asked for in the line like any other picture, and no notice stands under it.
  f.options.allow_remote_images = true;
  for (const ImageBox* img : nodes_of<ImageBox>(f.render(doc, 600))) EXPECT_FALSE(img->remote_blocked);
}

// The lookup would give this picture a size, so the label can only come from the source range
// marked as shown. The window is parsed by hand because that range goes in through BlockInputs.
TEST(Render, ImageShownAsSourceStaysALabel) {
  Fixture f;
  f.options.document_folder = "/docs";
  f.options.image_lookup = [](const ImageSource&) { return std::optional<ImageSize>(ImageSize{10, 10}); };
  const std::string doc = "![](x.png)";
  WindowIdentity identity;
  identity.window_end = doc.size();
  const parse::ParsedWindow w = parse::parse_window(identity, std::make_shared<const std::string>(doc), ParseContext{});
  BlockInputs in;
  // The range covers the whole picture, from its first byte to the end of the document.
  in.source_shown_ranges = {{0, doc.size()}};
  const RenderTree t = render_blocks(doc, 400, f.options, f.window, parse::parse_lines(w, parse::parse_block(w, {})), in);
  EXPECT_TRUE(nodes_of<ImageBox>(t).empty());
  EXPECT_EQ(texts(t), std::vector<std::string>{"［图片：x.png］"});  // an empty alt shows the destination
}

// The same parsed window is rendered twice, first as it is and then with containers said to have
// begun before it. The text must move to their columns although the window itself holds neither
// ">" nor a list marker.
TEST(Render, WindowBegunInsideContainersKeepsTheirIndentAndBar) {
  Fixture f;
  f.options.document_folder = "/docs";
  f.options.image_lookup = [](const ImageSource&) { return std::optional<ImageSize>(ImageSize{10, 10}); };
  const std::string doc = "text\n\n![](x.png)\n";
  WindowIdentity identity;
  identity.window_end = doc.size();
  parse::ParsedWindow w = parse::parse_window(identity, std::make_shared<const std::string>(doc), ParseContext{});
  const RenderTree plain = render_window(w, {}, {}, 400, f.options, f.window);
  EXPECT_FLOAT_EQ(box_with(plain, "text")->x, 0);
  EXPECT_EQ(nodes_of<ImageBox>(plain).size(), 1u);

  // Outermost first: a quote, then a list item inside it. Their indents add up in the check below,
  // 16 + 28 = 44.
  w.container_prefix = {{parse::WindowContainer::Kind::Quote}, {parse::WindowContainer::Kind::ListItem, true, 3}};
  // From the "!" to just before the final newline, so the picture falls back to its label although
  // its size is known.
  w.source_shown_ranges = {{doc.find('!'), doc.size() - 1}};
  w.keep_trailing_margin = true;
  const RenderTree t = render_window(w, {}, {}, 400, f.options, f.window);
  ASSERT_TRUE(box_with(t, "text"));
  EXPECT_FLOAT_EQ(box_with(t, "text")->x, 16 + 28);  // quote indent, then the item's column
  EXPECT_EQ(texts(t).front(), "text");                // no marker for an item begun before the window
  bool bar = false;
  // The quote bar is recognised by its place and shape, at the left edge and 4 px wide.
  for (const StyledRect* r : nodes_of<StyledRect>(t)) bar = bar || (r->box.x == 0 && r->box.width == 4);
  EXPECT_TRUE(bar);
  EXPECT_TRUE(nodes_of<ImageBox>(t).empty());  // the image shows its source
  // Two things make this tree higher: a line of text stands where the 10 px picture was, and the
  // margin after the last block is kept.
  EXPECT_GT(t.height, plain.height);
}

TEST(Render, WindowBegunInsideContainersLinesUpWithTheWholeDocument) {
  // The window runs from inside the containers to the document's end; its text boxes stand
  // where the whole document's do, and the quote bar runs beside them.
  struct Case {
    const char* name;
    std::string doc;
    std::string window_start;
  } cases[] = {
      {"quote", "# T\n\n> q1 q1\n>\n> q2 q2\n>\n> q3 q3\n", "> q2"},
      {"ordered item", "7. i1\n\n   i2 i2\n\n   i3 i3\n", "   i2"},
      {"quote and ordered item", "> 4. a1\n>\n>    a2 a2\n>\n>    1. b1\n>    2. b2\n", ">    a2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const RenderTree whole = f.render(c.doc, 400);
    // The window begins at a line inside the containers, so the marker or number that opened them
    // lies before it.
    const uint64_t at = c.doc.find(c.window_start);
    WindowIdentity identity;
    identity.window_start = at;
    identity.window_end = c.doc.size();
    // The last argument is the text before the window. The parser works out the open containers
    // from it, and the check that follows makes sure it found some.
    const parse::ParsedWindow w = parse::parse_window(identity, std::make_shared<const std::string>(c.doc.substr(at)),
                                                      ParseContext{}, std::string_view(c.doc).substr(0, at));
    ASSERT_FALSE(w.container_prefix.empty());
    const RenderTree t = render_window(w, {}, {}, 400, f.options, f.window);
    const auto boxes = nodes_of<TextBox>(t);
    ASSERT_FALSE(boxes.empty());
    const TextBox* first = box_with(whole, boxes.front()->layout->text);
    ASSERT_TRUE(first);
    for (const TextBox* b : boxes) {
      if (b->layout->text.empty()) continue;  // caret lines of blank source lines
      const TextBox* in_whole = box_with(whole, b->layout->text);
      ASSERT_TRUE(in_whole) << b->layout->text;
      EXPECT_FLOAT_EQ(b->x, in_whole->x) << b->layout->text;
      // The window's tree has its own origin, so heights are compared relative to the first box in
      // each. The x positions must be equal as they stand.
      EXPECT_FLOAT_EQ(b->y - boxes.front()->y, in_whole->y - first->y) << b->layout->text;
    }
    auto bars = [](const RenderTree& tree) {
      std::vector<float> x;
      for (const StyledRect* r : nodes_of<StyledRect>(tree))
        if (r->box.width == 4) x.push_back(r->box.x);
      return x;
    };
    // This compares how many bars there are and where they stand, not their heights, since the
    // whole document's bar also covers the lines before the window. For the plain ordered list
    // both sides are empty.
    EXPECT_EQ(bars(t), bars(whole));
  }
}

// A comment inside a sentence becomes a chip in the line, and one on lines of its own becomes a
// card. The second card is empty and shows a placeholder in place of its body.
TEST(Render, CommentsAsChipsAndCards) {
  Fixture f;
  f.options.empty_comment_text = "空";
  const RenderTree t = f.render("a <!-- note --> b\n\n<!--\ncard\n-->\n\n<!--\n\n-->\n", 400);
  const auto chips = t.inline_chip_boxes();
  ASSERT_EQ(chips.size(), 1u);
  // "a " takes two bytes and the comment 13, so the chip covers 2 to 15, with the delimiters
  // included.
  EXPECT_EQ(chips[0].source_start, 2u);
  EXPECT_EQ(chips[0].source_end, 15u);
  const auto regions = nodes_of<Region>(t);
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_STREQ(regions[0]->name, "comment");
  const auto s = texts(t);
  EXPECT_NE(std::find(s.begin(), s.end(), "card"), s.end());
  // An empty card shows the placeholder in the page's language, not the empty_comment_text set
  // above.
  EXPECT_NE(std::find(s.begin(), s.end(), "填写注释…"), s.end());
  // Card: 2 x 10 padding around one 24 px body line.
  EXPECT_EQ(regions[1]->box.height, 44);
}

TEST(Render, ChipsInRightToLeftTextSitBetweenTheirNeighbours) {
  Fixture f;
  // Hebrew reads right to left: א on the right, then the chip, then ב on the left.
  const RenderTree t = f.render("\u05D0 <!-- note --> \u05D1\n", 400);
  const auto chips = t.inline_chip_boxes();
  ASSERT_EQ(chips.size(), 1u);
  const TextBox* text = nodes_of<TextBox>(t).front();
  const layout::ParagraphLayout& l = *text->layout;
  // Byte 0 of the text is the first letter, which is drawn furthest right; its left edge limits
  // the chip on that side.
  const float aleph_left = text->x + l.cluster_left(0, 0);
  // A Hebrew letter takes two bytes, so size - 2 is where the last one begins. Adding its width of
  // 10 px gives its right edge, the chip's limit on the left.
  const float bet_right = text->x + l.cluster_left(0, l.text.size() - 2) + 10;
  EXPECT_LT(bet_right, aleph_left);
  // The chip must lie between the two edges, with 0.01 px allowed for rounding.
  EXPECT_GE(chips[0].x, bet_right - 0.01f);
  EXPECT_LE(chips[0].x + chips[0].width, aleph_left + 0.01f);
}

TEST(Render, RevealedMarkersAreMuted) {
  Fixture f;
  const std::string doc = "a **bold** c";
  // The two ranges are the pairs of asterisks, bytes 2 to 4 and 8 to 10. Revealing them adds them
  // to the text, but the word between them must stay bold.
  const RenderTree t = f.render(doc, 400, {{2, 4}, {8, 10}});
  const auto boxes = nodes_of<TextBox>(t);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]->layout->text, "a **bold** c");
  const auto& runs = boxes[0]->layout->runs;
  const layout::StyledRun* marker = layout::run_at(runs, 2);
  // Offset 5 is the "o" of the word, past the marker's run. As both pairs are revealed, offsets in
  // the layout equal those in the source.
  const layout::StyledRun* word = layout::run_at(runs, 5);
  ASSERT_TRUE(marker && word);
  EXPECT_EQ(marker->style.color.tag, 2);
  EXPECT_TRUE(word->style.bold);
  EXPECT_EQ(word->style.color.tag, 0);
}

TEST(Render, ClosedDetailsHideTheirContent) {
  Fixture f;
  const std::string doc = "<details>\n<summary>S</summary>\n\ninside\n\n</details>\n\nafter";
  // The states are keyed by the offset at which the details block begins, here 0. The tag has no
  // open attribute, so the state passed in is what opens it.
  const auto s_open = texts(f.render(doc, 400, {}, {{0, true}}));
  const auto s_closed = texts(f.render(doc, 400, {}, {{0, false}}));
  EXPECT_NE(std::find(s_open.begin(), s_open.end(), "inside"), s_open.end());
  EXPECT_EQ(std::find(s_closed.begin(), s_closed.end(), "inside"), s_closed.end());
  // The paragraph after the block must still show when it is closed: hiding stops at the closing
  // tag.
  EXPECT_EQ(s_closed.back(), "after");
}

// While an object is edited, an empty region of the given height takes its place. The slot's range
// must match the object: the formula starts at byte 3, after "a" and two newlines, and its 7 bytes
// end at 10.
TEST(Render, ObjectEditorSlotReplacesTheObject) {
  Fixture f;
  f.options.slot_active = true;
  f.options.slot_start = 3;
  f.options.slot_end = 10;
  f.options.slot_height = 50;
  const RenderTree t = f.render("a\n\n$$x^2$$\n\nb", 400);
  const auto regions = nodes_of<Region>(t);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_STREQ(regions[0]->name, "object-edit");
  EXPECT_EQ(regions[0]->box, (Box{0, 40, 400, 50}));
  // The next paragraph follows the slot's 50 px, not the formula's own height: 40 + 50 + 16 = 106.
  EXPECT_FLOAT_EQ(nodes_of<TextBox>(t).back()->y, 40 + 50 + 16);
}

TEST(Render, LineBreakTagSplitsAParagraph) {
  Fixture f;
  const RenderTree t = f.render("ab<br>cd <foo> x", 400);
  const auto boxes = nodes_of<TextBox>(t);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1]->y, 24);  // no gap
  // The tag takes source bytes 2 to 6. Each side of the break gets an empty span, at 2 and at 6,
  // so the caret can stand at the end of the first line and at the start of the second.
  EXPECT_EQ(boxes[0]->spans.back(), (OffsetSpan{2, 2, 2, 2, true}));
  EXPECT_EQ(boxes[1]->spans.front(), (OffsetSpan{0, 0, 6, 6, true}));
  const layout::StyledRun* tag = layout::run_at(boxes[1]->layout->runs, 3);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->style.color.tag, 2);  // an unknown tag shows muted
}

TEST(Render, SoftBreaksByParagraphMode) {
  Fixture f;
  EXPECT_EQ(nodes_of<TextBox>(f.render("ab\ncd", 400)).size(), 2u);  // mode 2: one box a line
  f.options.paragraph_mode = 3;
  // In mode 3 a soft break joins the lines. Between Latin words it becomes a space, between
  // Chinese characters it vanishes, as a space there would show as a gap.
  EXPECT_EQ(texts(f.render("ab\ncd", 400)), std::vector<std::string>{"ab cd"});
  EXPECT_EQ(texts(f.render("中文\n文字", 400)), std::vector<std::string>{"中文文字"});
}

TEST(Render, OverwideWordScrollsSideways) {
  Fixture f;
  // A word of 50 letters at 10 px each is 500 wide and has no place to break in a 200 px column,
  // so the line goes into a strip with 8 px added to its 24.
  const RenderTree t = f.render(std::string(50, 'w'), 200);
  const auto strips = nodes_of<HorizontalScroll>(t);
  ASSERT_EQ(strips.size(), 1u);
  EXPECT_EQ(strips[0]->box.height, 24 + 8);
  EXPECT_EQ(strips[0]->range_start, 0u);
  EXPECT_EQ(strips[0]->range_end, 50u);
}

TEST(Builder, RawHtmlText) {
  Fixture f;
  BlockBuilder b("", f.options, f.window, 400);
  b.push_html_block("a&amp;b", 100, RunStyle{});
  ASSERT_EQ(b.inline_text.text, "a&b");
  ASSERT_EQ(b.inline_text.spans.size(), 1u);
  // The source starts at 100 and is 7 bytes long, the decoded text 3. The entity makes the lengths
  // differ, so the span maps 0 to 3 onto 100 to 107 and is not marked as byte for byte.
  EXPECT_EQ(b.inline_text.spans[0], (OffsetSpan{0, 3, 100, 107, false}));

  BlockBuilder two("", f.options, f.window, 400);
  two.push_html_block("x<br><br>y", 0, RunStyle{});
  // The text after the last tag is still waiting in inline_text, as the first case shows, so it
  // has to be flushed before finish. The two tags in a row leave an empty line between "x" and
  // "y".
  two.flush_text();
  EXPECT_EQ(test::texts(two.finish()), (std::vector<std::string>{"x", "", "y"}));

  BlockBuilder stray("", f.options, f.window, 400);
  stray.push_html_block("a < b<br>c", 0, RunStyle{});
  EXPECT_EQ(stray.inline_text.text, "a < b<br>c");  // from the stray "<" on, all text
}

TEST(Builder, InternalFaultsFallBackToSource) {
  Fixture f;
  BlockBuilder b("", f.options, f.window, 400);
  // The builder has produced nothing yet, so there is nothing to wrap. Such an internal fault is
  // thrown as RenderFault.
  EXPECT_THROW(b.wrap_overflow(3, 0, 0, 0, 10, 100), RenderFault);
  // 0x80 is a UTF-8 continuation byte without a lead byte. It comes after a valid tag, so the
  // fault shows up in the middle of the work.
  EXPECT_THROW(b.push_html_block("<br>\x80", 0, RunStyle{}), RenderFault);
  // The fallback shows the source itself, one box for each line. The final newline opens a third,
  // empty line, and "bc" maps byte for byte to 2 to 4.
  const RenderTree lines = source_lines_tree("a\nbc\n", f.options, f.window);
  EXPECT_EQ(texts(lines), (std::vector<std::string>{"a", "bc", ""}));
  EXPECT_EQ(nodes_of<TextBox>(lines)[1]->spans[0], (OffsetSpan{0, 2, 2, 4, true}));
}

// A percent width is resolved when the paragraph is laid out: 50% of 400 is 200, twice the box's
// 100, so ascent and descent double too and the picture keeps its proportions.
TEST(Builder, PercentObjectsScaleAgainstTheWidth) {
  Fixture f;
  layout::ParagraphInput p;
  p.text = std::string(kObjectReplacement);
  layout::InlineBox box;
  box.kind = layout::InlineBoxKind::Image;
  box.percent_width = 50;
  box.width = 100;
  box.ascent = 60;
  box.descent = 10;
  p.boxes.push_back(box);
  p.font_size = 16;
  p.line_height = 24;
  const SharedLayout l = layout_text_block(nullptr, p, 400, f.window);
  ASSERT_EQ(l->boxes.size(), 1u);
  EXPECT_FLOAT_EQ(l->boxes[0].width, 200);
  EXPECT_FLOAT_EQ(l->boxes[0].ascent, 120);
  EXPECT_FLOAT_EQ(l->boxes[0].descent, 20);
  EXPECT_TRUE(p.boxes[0].percent_width);  // the caller's paragraph is unchanged
  EXPECT_FLOAT_EQ(p.boxes[0].width, 100);
}

TEST(Builder, LayoutCacheIsLentOnce) {
  Fixture f;
  layout::ParagraphLayoutCache cache;
  LayoutCacheCell cell(&cache);
  {
    auto first = cell.try_borrow();
    ASSERT_TRUE(first);
    // While the first loan is held, a second request must come back empty. Leaving the block ends
    // the loan.
    EXPECT_FALSE(cell.try_borrow());
  }
  // The loan made here ends with the statement, so the cell is free again for the render below.
  EXPECT_TRUE(cell.try_borrow());
  f.options.layout_cache = &cell;
  f.render("one\n\ntwo", 400);
  // Two different paragraphs leave two entries in the cache, and the renderer has given the loan
  // back when it is done.
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_FALSE(cell.borrowed());
}

TEST(Builder, LabelsHaveAMinimumWidth) {
  Fixture f;
  // The label is asked to fit in 10 px, which would put each letter on a line of its own. It is
  // laid out in 40 instead, which gives "a b", "c d" and "e f".
  const SharedLayout l = layout_label(f.options, f.window, "a b c d e f", 2, 10);
  EXPECT_EQ(l->lines.size(), 3u);  // "a b" fits 40, "a b c" does not
  EXPECT_FLOAT_EQ(l->font_size, 12.8f);
}

}  // namespace
}  // namespace kova::markdown_render
