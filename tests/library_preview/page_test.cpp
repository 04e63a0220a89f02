// The preview page: its SVG text, the layout limits, overlays and placeholders, the
// rasteriser and the cancel checks between blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "app/fonts.h"
#include "embeds/mermaid_renderer.h"
#include "preview_support.h"
#include "temp_dir.h"

namespace th = kova::thumbnail;
using kova::test::count_of;
using kova::test::fixed_style;
using kova::test::pixel;
using kova::test::read_svg;

namespace {

// Stays false for the whole run; the cancel test uses flags of its own.
std::atomic<bool> g_page_never{false};

th::PreviewPage compose(const std::vector<th::PreviewBlock>& blocks, const th::PreviewStyle& style = fixed_style()) {
  auto page = th::compose_preview(blocks, style, g_page_never);
  EXPECT_TRUE(page.ok()) << (page.ok() ? "" : page.error());
  // After a failure an empty page is returned, so the caller's checks fail on it and nothing reads
  // through an error.
  return page.ok() ? std::move(*page) : th::PreviewPage{};
}

// Gives one run without styles. Heading level 0, the default, makes it a plain paragraph.
th::TextBlock text_block(std::string text, std::uint8_t heading = 0) {
  th::TextBlock t;
  t.heading = heading;
  t.text.push_str(text);
  return t;
}

TEST(PreviewPage, NoBlocksDrawsTheEmptyText) {
  const char* head =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="448" height="384"><rect width="100%" height="100%" fill="#fffffe"/>)";
  // The exact string also shows that a page without blocks still carries its size and its
  // background.
  EXPECT_EQ(compose({}).svg, std::string(head) + R"(<text x="0" y="24" font-size="18" fill="#333333">No content yet</text></svg>)");
  EXPECT_EQ(compose({}, fixed_style("zh-CN")).svg,
            std::string(head) + "<text x=\"0\" y=\"24\" font-size=\"18\" fill=\"#333333\">暂无正文</text></svg>");

  auto bitmap = th::render_preview({}, fixed_style(), g_page_never);
  ASSERT_TRUE(bitmap.ok());
  ASSERT_EQ(bitmap->width, 448u);
  ASSERT_EQ(bitmap->height, 384u);
  // The corner farthest from the text, so a picture that stopped short of 448 x 384 would be
  // noticed here.
  EXPECT_EQ(pixel(*bitmap, 447, 383), 0xfffffeffu);  // the whole page is background
  // The search covers the strip around an 18 px text with its baseline at 24. One pixel that
  // differs from the background is enough, which keeps the check independent of glyph shapes.
  bool inked = false;
  for (std::uint32_t y = 8; y < 30 && !inked; ++y)
    for (std::uint32_t x = 0; x < 120 && !inked; ++x) inked = pixel(*bitmap, x, y) != 0xfffffeffu;
  EXPECT_TRUE(inked) << "the empty text is drawn near (0, 24)";
}

TEST(PreviewPage, LineLimits) {
  {
    SCOPED_TRACE("a 200-character heading stops after two lines");
    const auto svg = read_svg(compose({text_block(std::string(200, 'H'), 1)}).svg);
    // Each line of text is an element of its own, so the number of texts is the number of lines.
    EXPECT_EQ(svg.texts.size(), 2u);
  }
  {
    SCOPED_TRACE("a paragraph stops after 8 lines");
    // 3,000 characters stay below the 4,000 that push_str keeps, so the line limit is what cuts
    // the paragraph.
    const auto svg = read_svg(compose({text_block(std::string(3000, 'p'))}).svg);
    EXPECT_EQ(svg.texts.size(), 8u);
  }
  {
    SCOPED_TRACE("fewer lines when the page is nearly full");
    std::vector<th::PreviewBlock> blocks(10, th::RuleBlock{});  // y = 240
    blocks.push_back(text_block(std::string(3000, 'p')));
    const auto svg = read_svg(compose(blocks).svg);
    // 136 / 27.9 is 4.87, rounded up to 5: a line that starts on the page counts even if its lower
    // edge runs past the end. The line height is 18 x 1.55.
    EXPECT_EQ(svg.texts.size(), 5u);  // ceil((384 - 240 - 8) / 27.9)
  }
}

TEST(PreviewPage, ABlockStartingAt360IsTheLastDrawn) {
  // Each rule moves the cursor by 24: the 16th starts at 360, the 17th would start at 384.
  const std::vector<th::PreviewBlock> blocks(17, th::RuleBlock{});
  const std::string svg = compose(blocks).svg;
  const auto read = read_svg(svg);
  EXPECT_EQ(count_of(read.elements, "path"), 16u);
  // The rule is drawn 8 below the top of its block, so the one starting at 360 appears at 368.
  EXPECT_NE(svg.find(R"(<path d="M0 368H448" stroke="#444444"/>)"), std::string::npos);
}

TEST(PreviewPage, FormulasWithinTheBudget) {
  // The blocks are made by hand because the Markdown walk would cut the first source to 512
  // characters and hide the refusal.
  const std::vector<th::PreviewBlock> blocks = {th::FormulaBlock{std::string(600, 'x')}, th::FormulaBlock{"a^2"},
                                                th::FormulaBlock{"b^2"}, th::FormulaBlock{"c^2"}};
  const auto page = compose(blocks);
  // The 600-byte source is refused without counting; the next two are drawn; the fourth is
  // beyond the budget.
  EXPECT_EQ(page.overlays.size(), 2u);
  const auto read = read_svg(page.svg);
  // One placeholder is for the oversized source, the other for the fourth formula.
  EXPECT_EQ(count_of(read.texts, "Diagram / formula \u00b7 Open document to view"), 2u);
  for (const auto& o : page.overlays) {
    EXPECT_EQ(o.bitmap.width, 448u);
    EXPECT_EQ(o.bitmap.height, 96u);
    EXPECT_EQ(o.x, 0u);
  }
  // A placeholder card is 64 high with a gap of 16 below it, so the first overlay starts at 80.
  EXPECT_EQ(page.overlays[0].y, 80);       // after the placeholder card
  EXPECT_EQ(page.overlays[1].y, 80 + 112);  // 96 + 16 further down
}

TEST(PreviewPage, DiagramsShareTheBudgetWithFormulas) {
  // Has to run before the first diagram is composed, since the two rendered diagrams below depend
  // on it.
  kova::embeds::install_mermaid_renderer();
  // The first source is a valid graph padded with 4,100 spaces, so its length alone refuses it. As
  // with formulas, this does not use up the budget: the second diagram and the formula take the
  // two places, and the last diagram finds none.
  const std::vector<th::PreviewBlock> blocks = {th::DiagramBlock{"graph TD\n" + std::string(4100, ' ') + "A-->B\n"},
                                                th::DiagramBlock{"graph TD\nA-->B\n"}, th::FormulaBlock{"x"},
                                                th::DiagramBlock{"graph TD\nC-->D\n"}};
  const auto page = compose(blocks);
  ASSERT_EQ(page.overlays.size(), 2u);
  // Diagrams get a band of 144 and formulas one of 96, both over the full width.
  EXPECT_EQ(page.overlays[0].bitmap.height, 144u);
  EXPECT_EQ(page.overlays[0].bitmap.width, 448u);
  EXPECT_EQ(page.overlays[1].bitmap.height, 96u);
  EXPECT_EQ(page.overlays[0].y, 80);        // below the placeholder of the oversized source
  EXPECT_EQ(page.overlays[1].y, 80 + 160);  // 144 + 16
  const auto read = read_svg(page.svg);
  EXPECT_EQ(count_of(read.texts, "Diagram / formula \u00b7 Open document to view"), 2u);
  // The rendered diagram has ink of its own on the page's left part.
  auto bitmap = th::render_preview({blocks[1]}, fixed_style(), g_page_never);
  ASSERT_TRUE(bitmap.ok());
  bool inked = false;
  // Drawn alone, the diagram starts at the top, so its band is rows 0 to 143.
  for (std::uint32_t y = 0; y < 144 && !inked; ++y)
    for (std::uint32_t x = 0; x < 448 && !inked; ++x) inked = pixel(*bitmap, x, y) != 0xfffffeffu;
  EXPECT_TRUE(inked);
}

TEST(PreviewPage, ImagesOverlayOrBecomePlaceholders) {
  kova::test::TempDir dir;
  const auto small = dir.write("small.png", kova::test::png_bytes(100, 50, QColor(200, 10, 10)));
  // A real PNG followed by junk up to 9 MiB: only the file size refuses it.
  const auto big = dir.write("big.png", kova::test::png_bytes(10, 10, QColor(0, 0, 200)) + std::string(9 << 20, '\0'));
  const std::vector<th::PreviewBlock> blocks = {
      th::ImageBlock{"small", small},
      th::ImageBlock{"big", big},
      th::ImageBlock{"missing", dir / "gone.png"},
      th::ImageBlock{"web", std::nullopt},
  };
  const auto page = compose(blocks);
  ASSERT_EQ(page.overlays.size(), 1u);
  // The 100 x 50 picture is enlarged to 320 x 160 with its 2:1 shape kept, then centred: (448 -
  // 320) / 2 = 64.
  EXPECT_EQ(page.overlays[0].bitmap.width, 320u);
  EXPECT_EQ(page.overlays[0].bitmap.height, 160u);
  EXPECT_EQ(page.overlays[0].x, 64u);
  EXPECT_EQ(page.overlays[0].y, 0);
  const auto read = read_svg(page.svg);
  for (const char* label : {"big", "missing", "web"}) {
    // Too large, not there and not local all end in the same card, labelled with the alt text.
    EXPECT_EQ(count_of(read.texts, std::string(label) + " \u00b7 Open document to view"), 1u) << label;
  }
  // With an empty alt text the word "Image" stands in, so the label does not begin with the dot.
  EXPECT_EQ(read_svg(compose({th::ImageBlock{"", std::nullopt}}).svg).texts,
            std::vector<std::string>{"Image \u00b7 Open document to view"});
  // The first placeholder card starts below the image and its gap.
  EXPECT_NE(page.svg.find(R"(<rect x="0" y="176" width="448" height="64" rx="8" fill="#888888"/>)"), std::string::npos);

  auto bitmap = th::render_preview(blocks, fixed_style(), g_page_never);
  ASSERT_TRUE(bitmap.ok());
  // The picture covers columns 64 to 383 and rows 0 to 159. The first two points lie just inside
  // opposite corners, the other two just outside its left and right edges. c80a0a is 200, 10, 10,
  // followed by full alpha.
  EXPECT_EQ(pixel(*bitmap, 70, 20), 0xc80a0affu);
  EXPECT_EQ(pixel(*bitmap, 380, 150), 0xc80a0affu);
  EXPECT_EQ(pixel(*bitmap, 60, 20), 0xfffffeffu);
  EXPECT_EQ(pixel(*bitmap, 390, 20), 0xfffffeffu);
}

TEST(PreviewPage, TextIsEscapedAndReadsBackAsTyped) {
  const std::string svg = compose({text_block("a < b & \"c\" 'd'\te > f")}).svg;
  // The tab is gone, so "'d'" and "e" touch. The apostrophe stays as it is while the double quote
  // is escaped.
  EXPECT_NE(svg.find(">a &lt; b &amp; &quot;c&quot; 'd'e &gt; f</tspan>"), std::string::npos);
  const auto read = read_svg(svg);
  // Checks that the SVG could be parsed; only then do the texts below mean anything.
  ASSERT_TRUE(read.ok);
  ASSERT_EQ(read.texts.size(), 1u);
  EXPECT_EQ(read.texts[0], "a < b & \"c\" 'd'e > f");
  // Control characters are removed, both below U+0020 and in the range that holds U+0085, here
  // written as the bytes c2 85.
  EXPECT_EQ(th::escape_xml("x\x01y\xc2\x85z"), "xyz");
}

TEST(PreviewPage, TableRowOfThreeCells) {
  th::TableRowBlock row;
  row.header = true;
  for (const char* c : {"one", "two", "a cell far too long to fit into one line of its narrow column"}) {
    th::PreviewText t;
    t.push_str(c);
    row.cells.push_back(t);
  }
  const std::string svg = compose({row}).svg;
  // Three cells share 446 px, so each is 148.66667 wide. They start at 1, 1 + 148.66667 and 1 + 2
  // x 148.66667; the last digits are those of float arithmetic.
  for (const char* x : {"1", "149.66667", "298.33334"}) {
    const std::string rect = std::string("<rect x=\"") + x +
                             R"(" y="0" width="148.66667" height="32" fill="#aaaaaa" stroke="#bbbbbb"/>)";
    EXPECT_NE(svg.find(rect), std::string::npos) << rect;
  }
  const auto read = read_svg(svg);
  // One text per cell: the long third cell is cut to a single line and not wrapped into a second
  // one.
  ASSERT_EQ(read.texts.size(), 3u);
  EXPECT_LT(read.texts[2].size(), 30u);
  // The text starts 7 px inside its cell, at 1 + 7 = 8, and the header row is set in weight 700.
  EXPECT_NE(svg.find(R"(<text x="8" y="22" font-family="Noto Sans" font-size="16" xml:space="preserve"><tspan font-family="Noto Sans" font-weight="700")"),
            std::string::npos);
}

TEST(PreviewPage, WrapRuns) {
  struct Case {
    const char* text;
    float width;
    std::size_t limit;
    std::vector<std::string> lines;
    bool ellipsis = false;
  };
  // At size 10 these Latin letters take about 5.6 px. "one two" is 39.2 wide and fits 44, while
  // the spaces after it would pass that width and are dropped at the break. "impleme" is 39.2 and
  // an eighth letter would pass 40. With the ellipsis on, its own width counts: six letters of
  // "abcdefghijkl" leave 6.4 of 40 px, too little for it, so five remain. "Short" loses nothing
  // and gets none.
  const Case cases[] = {
      {"abc", 20, 8, {"abc"}},                     // 3 x 5.6 = 16.8
      {"abcd", 20, 8, {"abc", "d"}},               // the fourth would pass 20
      {"ab\ncd", 100, 8, {"ab", "cd"}},
      {"ab\n\ncd", 100, 8, {"ab", "", "cd"}},
      {"a\tb", 100, 8, {"ab"}},                    // a control character is skipped
      {"中文字", 25, 8, {"中文", "字"}},           // 10 px each
      {"abcdefgh", 12, 2, {"ab", "cd"}},           // text past the limit is dropped
      {"ab\n", 100, 8, {"ab"}},
      // Latin text breaks between words, a space at the end of a line hangs.
      {"one two three", 50, 8, {"one two", "three"}},
      {"one two  three", 44, 8, {"one two", "three"}},
      {"a implementation", 40, 8, {"a", "impleme", "ntation"}},  // only a word wider than the line is cut
      {"go-to", 20, 8, {"go-", "to"}},
      {"中文中文 abc", 25, 8, {"中文", "中文", "abc"}},  // CJK breaks between characters
      {"a\u00a0b c", 30, 8, {"a\u00a0b", "c"}},          // a no-break space holds
      // Cut-off text ends its last line with an ellipsis.
      {"Heading words here", 60, 1, {"Heading\u2026"}, true},
      {"abcdefghijkl", 40, 1, {"abcde\u2026"}, true},
      {"Short", 60, 1, {"Short"}, true},
      {"one two three four", 50, 2, {"one two", "three\u2026"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    th::PreviewText t;
    t.push_str(c.text);
    std::vector<std::string> got;
    // The line limit and the ellipsis switch are separate arguments: without the switch the cut is
    // silent.
    for (const auto& line : th::wrap_runs(t.runs, c.width, 10, c.limit, c.ellipsis)) got.push_back(th::concat_runs(line.runs));
    EXPECT_EQ(got, c.lines);
  }
}

TEST(PreviewPage, NumbersAndColours) {
  EXPECT_EQ(th::svg_number(448), "448");
  EXPECT_EQ(th::svg_number(18 * 1.55f + 18), "45.9");
  // A float prints with the fewest digits that identify it, so 0.1f below gives "0.1" and not the
  // longer digits it would have as a double.
  EXPECT_EQ(th::svg_number(446.0f / 3), "148.66667");
  EXPECT_EQ(th::svg_number(0.1f), "0.1");
  // Six digits are written, with leading zeros kept, since a shorter form would mean another
  // colour.
  EXPECT_EQ(th::svg_color(0x0a0bff), "#0a0bff");
  EXPECT_EQ(th::svg_color(0), "#000000");
}

TEST(PreviewPage, Rasteriser) {
  const auto style = fixed_style();
  {
    SCOPED_TRACE("over the budget");
    // The filling alone is as long as the budget, so the tags around it push the text over. The
    // markup is valid, which leaves the size as the only reason to refuse it.
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\">" +
                            std::string(th::kSvgBudget, ' ') + "</svg>";
    auto r = th::rasterize_svg(svg, 384, style);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "图表超过预览预算");
  }
  {
    SCOPED_TRACE("a parse failure names the fault");
    // The rect is not closed. Only a non-empty message is asked for, as its wording is the
    // parser's.
    auto r = th::rasterize_svg("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect></svg>", 384, style);
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().empty());
  }
  {
    SCOPED_TRACE("straight alpha, scaled to fit");
    // The picture is scaled by the smaller of 448 / 100 and 144 / 50, which is 2.88, and becomes
    // 288 x 144 in a bitmap of 448 x 144.
    auto r = th::rasterize_svg(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50"><rect width="100%" height="100%" fill="#ff8000" fill-opacity="0.5"/></svg>)",
        144, style);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->width, 448u);
    EXPECT_EQ(r->height, 144u);
    const std::uint32_t p = pixel(*r, 100, 100);  // inside 288 x 144
    EXPECT_NEAR(double(p & 0xFF), 128, 1.5);
    EXPECT_NEAR(double(p >> 24), 255, 2);
    // Green 0x80 is still about 128 at half opacity. Premultiplied values would give about 64 here
    // and 128 for red, so this tells the two formats apart.
    EXPECT_NEAR(double((p >> 16) & 0xFF), 128, 3);
    // The picture sits at the left edge. Centred, it would cover columns 80 to 367 and this point
    // would not be empty.
    EXPECT_EQ(pixel(*r, 300, 100) & 0xFF, 0u);  // right of the scaled picture: transparent
  }
}

TEST(PreviewPage, CancelStopsWithinOneBlock) {
  const std::vector<th::PreviewBlock> blocks(6, text_block("line"));
  {
    // With the flag set beforehand the call returns the cancel message and no bitmap.
    std::atomic<bool> cancel{true};
    auto r = th::render_preview(blocks, fixed_style(), cancel);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "预览请求已取消");
  }
  std::atomic<bool> cancel{false};
  std::vector<std::size_t> drawn;
  th::set_block_hook([&](std::size_t i) {
    drawn.push_back(i);
    if (i == 2) cancel = true;
  });
  auto r = th::render_preview(blocks, fixed_style(), cancel);
  // The hook refers to locals of this test and would outlive them, so it is removed before any
  // check can leave the function.
  th::set_block_hook({});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "预览请求已取消");
  // The flag set during block 2 is seen before block 3 begins, so at most the block in progress is
  // finished.
  EXPECT_EQ(drawn, (std::vector<std::size_t>{0, 1, 2}));
}

}  // namespace
