#include <gtest/gtest.h>

#include "document_export/pdf_layout.h"

namespace kova::test {
namespace {

namespace de = document_export;
namespace m = de::model;

struct PdfLayoutFixture {
  explicit PdfLayoutFixture(float line_height = 1.75f) {
    request.text_font_family = "DejaVu Serif";
    request.code_font_family = "DejaVu Sans Mono";
    request.line_height = line_height;
    layout = std::make_unique<pdf::PdfLayout>(request, de::ExportDeadline{&cancel, de::Clock::now()}, notes);
  }
  std::vector<pdf::PdfLine> lines(const std::vector<m::ExportRun>& runs, float width = pdf::kContentWidth,
                                  float size = 12) {
    auto out = pdf::layout_runs(*layout, runs, width, size);
    EXPECT_TRUE(out.ok()) << out.message();
    return out.ok() ? std::move(*out) : std::vector<pdf::PdfLine>{};
  }
  std::atomic<bool> cancel{false};
  de::ExportNotes notes;
  de::ExportRequest request;
  std::unique_ptr<pdf::PdfLayout> layout;
};

m::ExportRun pdf_text_run(std::string t, bool code = false) {
  m::ExportRun r;
  r.content = m::TextContent{std::move(t)};
  r.style.code = code;
  return r;
}
m::ExportRun pdf_line_break() { return m::ExportRun{{}, m::LineBreakContent{}}; }

const pdf::TextItem& pdf_text_item(const pdf::PdfItem& item) { return std::get<pdf::TextItem>(item); }

TEST(PdfLayout, LineHeightsOfEmptyParagraphsAndBreaks) {
  struct Case {
    float line_height;
    std::vector<m::ExportRun> runs;
    std::vector<float> heights;  // in units of the size 10
  } cases[] = {
      {1.2f, {}, {1.4f}},
      {1.75f, {}, {1.75f}},
      {1.2f, {pdf_text_run("a"), pdf_line_break(), pdf_line_break(), pdf_text_run("b")}, {1.2f, 1.5f, 1.5f}},
      {1.75f, {pdf_text_run("a"), pdf_line_break()}, {1.75f}},  // a trailing break adds no line
      {1.2f, {pdf_text_run("a"), pdf_line_break(), pdf_text_run("b")}, {1.2f, 1.5f}},
  };
  for (const auto& c : cases) {
    PdfLayoutFixture f(c.line_height);
    auto lines = f.lines(c.runs, pdf::kContentWidth, 10);
    ASSERT_EQ(lines.size(), c.heights.size()) << c.runs.size();
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_NEAR(lines[i].height, c.heights[i] * 10, 1e-3) << i;
  }
}

TEST(PdfLayout, SpacesAtAWrapVanishExceptInCode) {
  for (bool code : {false, true}) {
    PdfLayoutFixture f;
    // Each word fits a line and a space after it does not: it starts the next line.
    auto lines = f.lines({pdf_text_run("aaaa bbbb cccc dddd eeee ffff gggg", code)}, 30);
    ASSERT_GT(lines.size(), 2u);
    bool starts_with_space = false;
    for (size_t i = 1; i < lines.size(); ++i)
      starts_with_space |= pdf_text_item(lines[i].items.front()).text == " ";
    EXPECT_EQ(starts_with_space, code) << code;
  }
}

TEST(PdfLayout, AWordWiderThanTheLineIsCutBetweenClusters) {
  PdfLayoutFixture f;
  auto lines = f.lines({pdf_text_run("abcdefghijklmnopqrstuvwxyz")}, 40);
  ASSERT_GT(lines.size(), 2u);
  std::string joined;
  for (const auto& line : lines) {
    EXPECT_LE(line.width, 40.0f);
    for (const auto& item : line.items) joined += pdf_text_item(item).text;
  }
  EXPECT_EQ(joined, "abcdefghijklmnopqrstuvwxyz");
}

TEST(PdfLayout, ATabIsShapedAsFourSpaces) {
  PdfLayoutFixture f;
  auto lines = f.lines({pdf_text_run("a\tb", true)});
  ASSERT_EQ(lines.size(), 1u);
  std::string joined;
  for (const auto& item : lines[0].items) joined += pdf_text_item(item).text;
  EXPECT_EQ(joined, "a    b");
}

TEST(PdfLayout, ASuperscriptIsShapedSmallerButKeepsItsLineHeight) {
  PdfLayoutFixture f;
  m::ExportRun sup = pdf_text_run("2");
  sup.style.vertical = 1;
  auto lines = f.lines({pdf_text_run("x"), sup});
  ASSERT_EQ(lines.size(), 1u);
  const auto& item = pdf_text_item(lines[0].items.back());
  EXPECT_FLOAT_EQ(item.size, 9.0f);
  EXPECT_FLOAT_EQ(item.height, 12 * 1.75f);
}

TEST(PdfLayout, AHeadingMovesToTheNextPageWithoutRoomForTwoBodyLines) {
  for (float room : {30.0f, 80.0f}) {
    PdfLayoutFixture f;
    f.layout->cursor_y = pdf::kBottom - room;
    m::Paragraph heading;
    heading.heading_level = 2;
    heading.heading_id = "h";
    heading.runs.push_back(pdf_text_run("Title"));
    ASSERT_FALSE(pdf::layout_paragraph(*f.layout, heading));
    // The first line is 12 × 1.6 × 1.75 = 33.6 high, plus two body sizes of 12.
    const bool moved = room < 33.6f + 24.0f;
    EXPECT_EQ(f.layout->pages.size(), moved ? 2u : 1u) << room;
    EXPECT_EQ(f.layout->anchors.at("h").page, moved ? 1u : 0u);
    ASSERT_EQ(f.layout->outline_entries.size(), 1u);
    EXPECT_EQ(f.layout->outline_entries[0].title, "Title");
    EXPECT_EQ(f.layout->outline_entries[0].level, 2);
  }
}

TEST(PdfLayout, TheThousandAndFirstPageFails) {
  PdfLayoutFixture f;
  f.layout->pages.resize(999);
  f.layout->cursor_y = pdf::kBottom;
  EXPECT_FALSE(pdf::ensure_room(*f.layout, 10));
  EXPECT_EQ(f.layout->pages.size(), 1000u);
  f.layout->cursor_y = pdf::kBottom;
  EXPECT_EQ(pdf::ensure_room(*f.layout, 10), std::optional<std::string>(pdf::kTooManyPages));
  f.layout->cursor_y = pdf::kTop;
  EXPECT_FALSE(pdf::ensure_room(*f.layout, 5000)) << "at the top of a page anything starts";
}

TEST(PdfLayout, InARightToLeftParagraphItemsRunFromTheRight) {
  PdfLayoutFixture f;
  // Hebrew, a Latin word, Hebrew: the Latin word keeps its letter order.
  m::Paragraph p;
  p.runs.push_back(pdf_text_run("\xD7\x90\xD7\x91 abc \xD7\x92\xD7\x93"));
  ASSERT_FALSE(pdf::layout_paragraph(*f.layout, p));
  const auto& items = f.layout->pages[0];
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(pdf_text_item(items[0]).text, "\xD7\x92\xD7\x93") << "leftmost is the last logical word";
  EXPECT_EQ(pdf_text_item(items[2]).text, "abc");
  EXPECT_EQ(pdf_text_item(items[4]).text, "\xD7\x90\xD7\x91");
  for (size_t i = 1; i < items.size(); ++i) EXPECT_GT(pdf_text_item(items[i]).x, pdf_text_item(items[i - 1]).x);
  const auto& abc = pdf_text_item(items[2]);
  EXPECT_EQ(abc.level, 2);
  EXPECT_LT(abc.glyphs.front().start, abc.glyphs.back().start) << "left-to-right inside";
}

TEST(PdfLayout, ListMarkersQuotesAndRules) {
  PdfLayoutFixture f;
  m::Paragraph bullet, numbered;
  bullet.marker = m::ListMarker{false, 0, 0, 0};
  bullet.runs.push_back(pdf_text_run("one"));
  numbered.marker = m::ListMarker{true, 7, 1, 0};
  numbered.quoted = true;
  numbered.runs.push_back(pdf_text_run("seven"));
  ASSERT_FALSE(pdf::layout_blocks(*f.layout, {bullet, numbered, m::Rule{}}));
  const auto& items = f.layout->pages[0];
  EXPECT_EQ(pdf_text_item(items[0]).text, "\xE2\x80\xA2");
  EXPECT_FLOAT_EQ(pdf_text_item(items[0]).x, pdf::kLeft);
  const auto* bar = std::get_if<pdf::FillItem>(&items[3]);
  ASSERT_NE(bar, nullptr) << "the quote bar comes before the quoted line";
  EXPECT_FLOAT_EQ(bar->x, pdf::kLeft);
  EXPECT_FLOAT_EQ(bar->width, 2.0f);
  EXPECT_EQ(pdf_text_item(items[4]).text, "7");
  EXPECT_FLOAT_EQ(pdf_text_item(items[4]).x, pdf::kLeft + 12);
  const auto* rule = std::get_if<pdf::FillItem>(&items.back());
  ASSERT_NE(rule, nullptr);
  EXPECT_FLOAT_EQ(rule->width, pdf::kContentWidth);
  EXPECT_FLOAT_EQ(rule->height, 0.7f);
}

TEST(PdfLayout, HeadingsTakeTheHeadingColourAndBold) {
  PdfLayoutFixture f;
  m::Paragraph h;
  h.heading_level = 1;
  h.runs.push_back(pdf_text_run("Big"));
  ASSERT_FALSE(pdf::layout_paragraph(*f.layout, h));
  const auto& item = pdf_text_item(f.layout->pages[0][0]);
  EXPECT_TRUE(item.style.bold);
  EXPECT_EQ(item.style.fixed_color, pdf::theme_rgb(f.request.theme.heading));
  EXPECT_FLOAT_EQ(item.size, 24.0f);
  EXPECT_NEAR(f.layout->cursor_y, pdf::kTop + 24 * 1.75f + 12 * 0.65f, 1e-3);
}

TEST(PdfLayout, AFootnoteReferenceIsASmallLinkedSuperscript) {
  PdfLayoutFixture f;
  auto lines = f.lines({pdf_text_run("x"), m::ExportRun{{}, m::FootnoteRefContent{"7"}}});
  ASSERT_EQ(lines.size(), 1u);
  const auto& ref = pdf_text_item(lines[0].items.back());
  EXPECT_EQ(ref.text, "7");
  EXPECT_EQ(ref.style.link, std::optional<std::string>("#kova-footnote-7"));
  EXPECT_EQ(ref.style.vertical, 1);
  EXPECT_FLOAT_EQ(ref.size, 9.0f);
}

TEST(PdfLayout, BudgetsEndTheLayout) {
  PdfLayoutFixture f;
  EXPECT_EQ(pdf::layout_runs(*f.layout, {pdf_text_run(std::string(pdf::kParagraphBytes + 1, 'a'))}, 100, 12).message(),
            pdf::kParagraphTooLong);
  f.layout->glyph_count = pdf::kGlyphBudget;
  pdf::TextItem item;
  item.glyphs.resize(1);
  EXPECT_EQ(pdf::push_item(*f.layout, item), std::optional<std::string>(pdf::kItemsOverBudget));
  f.cancel = true;
  EXPECT_EQ(pdf::ensure_room(*f.layout, 1), std::optional<std::string>("窗口映射已过期"));
}

TEST(PdfLayout, TablesUntilTheirOwnLayoutAreLabelledCells) {
  PdfLayoutFixture f;
  m::Table table;
  table.rows = 1;
  table.columns = 2;
  table.cells.push_back(m::ExportCell{{pdf_text_run("left")}, 0, 0, 1, 1, true, 0});
  table.cells.push_back(m::ExportCell{{pdf_text_run("right")}, 0, 1, 1, 1, true, 0});
  ASSERT_FALSE(pdf::layout_blocks(*f.layout, {table}));
  std::vector<std::string> texts;
  for (const auto& item : f.layout->pages[0]) texts.push_back(pdf_text_item(item).text);
  std::string joined;
  for (const auto& t : texts) joined += t;
  EXPECT_EQ(joined, "[第 1 行，第 1 列]left[第 1 行，第 2 列]right");
}

}  // namespace
}  // namespace kova::test
