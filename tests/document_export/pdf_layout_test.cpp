/*
 * Lays out runs, paragraphs, code blocks and tables in memory and checks the placed items: their
 * text, position, size and page. A test builds a PdfLayoutFixture, calls a layout function on its
 * PdfLayout, and reads back the returned lines or what has gathered in pages, cursor_y, anchors,
 * outline_entries and notes. That state carries over from call to call, so a test sets cursor_y or
 * fills pages first when it needs a page nearly full. Functions that return an optional string
 * report success by an empty optional, which is why ASSERT_FALSE around a layout call means that
 * it worked.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "document_export/pdf_layout.h"

namespace kova::test {
namespace {

namespace de = document_export;
namespace m = de::model;

// Owns everything the layout works with. The layout sees later changes to request and cancel, and
// its notes land in the notes member, so these must outlive it: layout is declared last and
// therefore destroyed first. The atomic member makes the fixture impossible to copy or move, which
// keeps the address of cancel valid.
struct PdfLayoutFixture {
  explicit PdfLayoutFixture(float line_height = 1.75f) {
    request.text_font_family = "DejaVu Serif";
    request.code_font_family = "DejaVu Sans Mono";
    request.line_height = line_height;
    layout = std::make_unique<pdf::PdfLayout>(request, de::ExportDeadline{&cancel, de::Clock::now()}, notes);
  }
  // Wraps the runs without placing them on a page. A failure is recorded by EXPECT_TRUE and gives
  // an empty vector, because the ASSERT macros need a function returning void. Callers that index
  // the result should therefore assert its size first.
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
// A default LineBreakContent is a hard break; the soft kind is built with true.
m::ExportRun pdf_line_break() { return m::ExportRun{{}, m::LineBreakContent{}}; }

// std::get throws when the item is a FillItem, so this fits only places where text must be. Where
// a bar or border may stand, the tests use std::get_if instead.
const pdf::TextItem& pdf_text_item(const pdf::PdfItem& item) { return std::get<pdf::TextItem>(item); }

TEST(PdfLayout, LineHeightsOfEmptyParagraphsAndBreaks) {
  // The expected heights show two lower limits. An empty paragraph is at least 1.4 sizes high and
  // a line after a hard break at least 1.5, while a first line with text takes the factor as it
  // is. With factor 1.2 at size 10 that makes 14, 15 and 12 points; with 1.75 the empty paragraph
  // is 17.5, above its limit.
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
    // The loop below indexes heights by line, so a wrong count has to stop the test here.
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
  // At 40 points the alphabet has no space to break at and must be cut inside the word. Joining
  // the pieces again shows that no letter is lost or doubled and that no hyphen is added.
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
  // The width of a tab does not depend on its column. With stops at every fourth column the tab
  // after the single letter would fill three places; here it is four.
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
  // A superscript is set at three quarters of the size, 12 × 0.75 = 9. Its height still comes from
  // the full 12 points, 12 × 1.75 = 21, so a raised figure does not change the spacing of its
  // line.
  EXPECT_FLOAT_EQ(item.size, 9.0f);
  EXPECT_FLOAT_EQ(item.height, 12 * 1.75f);
}

TEST(PdfLayout, AHeadingMovesToTheNextPageWithoutRoomForTwoBodyLines) {
  for (float room : {30.0f, 80.0f}) {
    PdfLayoutFixture f;
    // y grows down the page, so this leaves exactly room points above the bottom edge. The heading
    // needs 33.6 + 24 = 57.6: with 30 it moves, with 80 it stays.
    f.layout->cursor_y = pdf::kBottom - room;
    m::Paragraph heading;
    heading.heading_level = 2;
    heading.heading_id = "h";
    heading.runs.push_back(pdf_text_run("Title"));
    ASSERT_FALSE(pdf::layout_paragraph(*f.layout, heading));
    // The first line is 12 × 1.6 × 1.75 = 33.6 high, plus two body sizes of 12.
    const bool moved = room < 33.6f + 24.0f;
    EXPECT_EQ(f.layout->pages.size(), moved ? 2u : 1u) << room;
    // Pages count from 0. The anchor must be recorded after the heading has moved, or links to it
    // would lead to the page before.
    EXPECT_EQ(f.layout->anchors.at("h").page, moved ? 1u : 0u);
    ASSERT_EQ(f.layout->outline_entries.size(), 1u);
    EXPECT_EQ(f.layout->outline_entries[0].title, "Title");
    EXPECT_EQ(f.layout->outline_entries[0].level, 2);
  }
}

TEST(PdfLayout, TheThousandAndFirstPageFails) {
  PdfLayoutFixture f;
  // Empty pages stand in for a long document, so the limit is reached without laying one out. With
  // the cursor at the bottom, the first call opens page 1000 and succeeds; the second would need
  // page 1001 and returns the error.
  f.layout->pages.resize(999);
  f.layout->cursor_y = pdf::kBottom;
  EXPECT_FALSE(pdf::ensure_room(*f.layout, 10));
  EXPECT_EQ(f.layout->pages.size(), 1000u);
  f.layout->cursor_y = pdf::kBottom;
  EXPECT_EQ(pdf::ensure_room(*f.layout, 10), std::optional<std::string>(pdf::kTooManyPages));
  // From the top of a page even 5000 points are accepted, and no page is added although the limit
  // is reached. Without this exception a block taller than a page would find no place to start,
  // however many pages were opened.
  f.layout->cursor_y = pdf::kTop;
  EXPECT_FALSE(pdf::ensure_room(*f.layout, 5000)) << "at the top of a page anything starts";
}

TEST(PdfLayout, InARightToLeftParagraphItemsRunFromTheRight) {
  PdfLayoutFixture f;
  // Hebrew, a Latin word, Hebrew: the Latin word keeps its letter order.
  m::Paragraph p;
  // The paragraph sets no direction, so it has to follow from the text, which begins with Hebrew.
  // The three words and the two spaces between them make the five items expected below.
  p.runs.push_back(pdf_text_run("\xD7\x90\xD7\x91 abc \xD7\x92\xD7\x93"));
  ASSERT_FALSE(pdf::layout_paragraph(*f.layout, p));
  const auto& items = f.layout->pages[0];
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(pdf_text_item(items[0]).text, "\xD7\x92\xD7\x93") << "leftmost is the last logical word";
  EXPECT_EQ(pdf_text_item(items[2]).text, "abc");
  EXPECT_EQ(pdf_text_item(items[4]).text, "\xD7\x90\xD7\x91");
  // Items are stored in visual order, so x must grow from each one to the next even though the
  // text reads from the right.
  for (size_t i = 1; i < items.size(); ++i) EXPECT_GT(pdf_text_item(items[i]).x, pdf_text_item(items[i - 1]).x);
  const auto& abc = pdf_text_item(items[2]);
  // In the Unicode bidirectional algorithm odd levels run right to left and even ones left to
  // right. The paragraph is at level 1, and the Latin word inside it rises to 2.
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
  // The indices below follow the order of placing: the bullet paragraph takes items 0 to 2, the
  // quote bar is 3 and the number is 4. The rule comes last, so it is read from the back.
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

TEST(PdfLayout, AWrappedListLineStartsUnderTheItemsTextNotUnderTheMarker) {
  PdfLayoutFixture f;
  m::Paragraph item;
  item.marker = m::ListMarker{false, 0, 0, 0};
  std::string words;
  // Sixty words are enough for at least three lines, which is asserted below. With fewer lines
  // there would be little to compare with the first.
  for (int i = 0; i < 60; ++i) words += "wrapped ";
  item.runs.push_back(pdf_text_run(words));
  ASSERT_FALSE(pdf::layout_blocks(*f.layout, {item}));
  const auto& items = f.layout->pages[0];
  ASSERT_GE(items.size(), 3u);
  EXPECT_EQ(pdf_text_item(items[0]).text, "\xE2\x80\xA2");
  const float text_x = pdf_text_item(items[2]).x;
  EXPECT_GT(text_x, pdf::kLeft);
  // Every line's first word starts where the first line's text does.
  std::map<float, float> first_x_of_line;
  // Items 0 and 1 belong to the marker; the item's text begins at 2.
  for (size_t i = 2; i < items.size(); ++i) {
    const auto& t = pdf_text_item(items[i]);
    if (t.whitespace) continue;
    // The first word seen at a height sets the value and later ones can only lower it, so the
    // result is the leftmost word whatever the order of the items. Items of one line share exactly
    // the same y, which lets a float serve as the key.
    auto [slot, fresh] = first_x_of_line.try_emplace(t.y, t.x);
    if (!fresh) slot->second = std::min(slot->second, t.x);
  }
  ASSERT_GE(first_x_of_line.size(), 3u);
  for (const auto& [y, x] : first_x_of_line) EXPECT_FLOAT_EQ(x, text_x) << y;
}

TEST(PdfLayout, ASoftBreakIsASpaceAndAHardBreakStartsALine) {
  const m::ExportRun soft{{}, m::LineBreakContent{true}};
  // Only the text of the first line is compared, so the hard break expects just "one" there and
  // its second line shows in the count. Two soft breaks in a row give two spaces, because each is
  // turned into a space on its own.
  struct Case {
    std::vector<m::ExportRun> runs;
    size_t lines;
    std::string first_line;
  } cases[] = {
      {{pdf_text_run("one"), soft, pdf_text_run("to")}, 1, "one to"},
      {{pdf_text_run("one"), pdf_line_break(), pdf_text_run("to")}, 2, "one"},
      {{pdf_text_run("one"), soft, soft, pdf_text_run("to")}, 1, "one  to"},
      // Between two CJK characters a line end is nothing; beside a Latin one it is a space.
      {{pdf_text_run("中文第一行"), soft, pdf_text_run("中文第二行")}, 1, "中文第一行中文第二行"},
      {{pdf_text_run("中文。"), soft, pdf_text_run("かな")}, 1, "中文。かな"},
      {{pdf_text_run("中文"), soft, pdf_text_run("Latin")}, 1, "中文 Latin"},
      {{pdf_text_run("Latin"), soft, pdf_text_run("中文")}, 1, "Latin 中文"},
  };
  for (const auto& c : cases) {
    PdfLayoutFixture f;
    auto lines = f.lines(c.runs);
    ASSERT_EQ(lines.size(), c.lines) << c.first_line;
    std::string text;
    for (const auto& item : lines[0].items) text += pdf_text_item(item).text;
    EXPECT_EQ(text, c.first_line);
  }
}

TEST(PdfLayout, HeadingsTakeTheHeadingColourAndBold) {
  PdfLayoutFixture f;
  m::Paragraph h;
  h.heading_level = 1;
  h.runs.push_back(pdf_text_run("Big"));
  ASSERT_FALSE(pdf::layout_paragraph(*f.layout, h));
  const auto& item = pdf_text_item(f.layout->pages[0][0]);
  // The run itself asks for neither bold nor a colour; both come from the heading level.
  EXPECT_TRUE(item.style.bold);
  EXPECT_EQ(item.style.fixed_color, pdf::theme_rgb(f.request.theme.heading));
  EXPECT_FLOAT_EQ(item.size, 24.0f);
  // Level 1 doubles the body size, 12 × 2 = 24. The cursor moves by the line, 24 × 1.75 = 42, and
  // by a gap of 0.65 body sizes, 7.8, so it ends 49.8 below the top.
  EXPECT_NEAR(f.layout->cursor_y, pdf::kTop + 24 * 1.75f + 12 * 0.65f, 1e-3);
}

TEST(PdfLayout, AFootnoteReferenceIsASmallLinkedSuperscript) {
  PdfLayoutFixture f;
  auto lines = f.lines({pdf_text_run("x"), m::ExportRun{{}, m::FootnoteRefContent{"7"}}});
  ASSERT_EQ(lines.size(), 1u);
  const auto& ref = pdf_text_item(lines[0].items.back());
  EXPECT_EQ(ref.text, "7");
  // The link target is made from the label of the note, so the place where the note stands must
  // carry an anchor built in the same way.
  EXPECT_EQ(ref.style.link, std::optional<std::string>("#kova-footnote-7"));
  EXPECT_EQ(ref.style.vertical, 1);
  EXPECT_FLOAT_EQ(ref.size, 9.0f);
}

TEST(PdfLayout, BudgetsEndTheLayout) {
  PdfLayoutFixture f;
  // One byte over the limit is enough to fail, and the message comes back in place of lines.
  EXPECT_EQ(pdf::layout_runs(*f.layout, {pdf_text_run(std::string(pdf::kParagraphBytes + 1, 'a'))}, 100, 12).message(),
            pdf::kParagraphTooLong);
  // Setting the counter to the budget means that a single further glyph exceeds it, so no huge
  // text has to be shaped.
  f.layout->glyph_count = pdf::kGlyphBudget;
  pdf::TextItem item;
  item.glyphs.resize(1);
  EXPECT_EQ(pdf::push_item(*f.layout, item), std::optional<std::string>(pdf::kItemsOverBudget));
  // The layout was built with the address of this flag, so setting it now takes effect at the next
  // check. One point would easily fit at the top of the page: ensure_room looks at the flag even
  // when it needs no new page.
  f.cancel = true;
  EXPECT_EQ(pdf::ensure_room(*f.layout, 1), std::optional<std::string>("窗口映射已过期"));
}

TEST(PdfLayout, ACellFallbackListsLabelThenContentForEachCell) {
  PdfLayoutFixture f;
  // Cells hold row and column counted from 0, while the labels count from 1: row 0, column 1 is
  // labelled as row 1, column 2.
  std::vector<m::ExportCell> cells{m::ExportCell{{pdf_text_run("left")}, 0, 0, 1, 1, true, 0},
                                   m::ExportCell{{pdf_text_run("right")}, 0, 1, 1, 1, true, 0}};
  ASSERT_FALSE(pdf::layout_cells_as_paragraphs(*f.layout, cells));
  std::string joined;
  for (const auto& item : f.layout->pages[0]) joined += pdf_text_item(item).text;
  EXPECT_EQ(joined, "[第 1 行，第 1 列]left[第 1 行，第 2 列]right");
}

// The text of each placed line (items grouped by their top), top to bottom.
std::vector<std::string> pdf_line_texts(const std::vector<pdf::PdfItem>& items) {
  // Borders and bars are skipped, and texts at the same y are joined in the order of the items. A
  // table row whose cells start at one height therefore reads as one string, such as "r5r5". A
  // line without glyphs leaves no entry, so the result can be shorter than the number of lines
  // laid out.
  std::map<float, std::string> by_y;
  for (const auto& item : items)
    if (const auto* t = std::get_if<pdf::TextItem>(&item)) by_y[t->y] += t->text;
  std::vector<std::string> out;
  for (auto& [y, text] : by_y) out.push_back(text);
  return out;
}

// A code block is drawn without a background; inline code keeps the one of each run.
TEST(PdfCode, OnlyInlineCodeIsMarkedForItsBackground) {
  PdfLayoutFixture f;
  ASSERT_FALSE(pdf::layout_blocks(*f.layout, {m::CodeBlock{"int x = 1;\n", "c"},
                                             m::Paragraph{.runs = {pdf_text_run("inline", true)}}}));
  size_t block = 0, inline_code = 0;
  for (const auto& item : f.layout->pages[0])
    if (const auto* t = std::get_if<pdf::TextItem>(&item)) {
      // Both kinds carry style.code, so in_code_block alone tells them apart. The single inline
      // word is one item, whereas the block splits into several pieces and is only checked for
      // being present.
      ASSERT_TRUE(t->style.code);
      (t->in_code_block ? block : inline_code) += 1;
    }
  EXPECT_GT(block, 0u);
  EXPECT_EQ(inline_code, 1u);
}

TEST(PdfCode, LinesAndNumbers) {
  // A number is right-aligned in four places and followed by two spaces, six characters in all.
  // Just one final line feed is dropped: "a\n\n" keeps an empty second line, and both "" and "\n"
  // still give one line.
  struct Case {
    std::string text;
    bool numbers;
    std::vector<std::string> lines;
  } cases[] = {
      {"", false, {""}},
      {"", true, {"   1  "}},
      {"a\nb", true, {"   1  a", "   2  b"}},
      {"a\nb\n", true, {"   1  a", "   2  b"}},  // the line feed ending every fence adds no line
      {"a\n\n", true, {"   1  a", "   2  "}},
      {"\n", false, {""}},
      {"  indented\n", false, {"  indented"}},
  };
  for (const auto& c : cases) {
    PdfLayoutFixture f;
    f.request.code_block_line_numbers = c.numbers;
    const float before = f.layout->cursor_y;
    ASSERT_FALSE(pdf::layout_code_block(*f.layout, m::CodeBlock{c.text, ""})) << c.text;
    auto lines = pdf_line_texts(f.layout->pages[0]);
    // With no glyphs on the page pdf_line_texts returns an empty vector; resizing it to one gives
    // the single empty string that the case expects.
    if (c.lines == std::vector<std::string>{""}) lines.resize(1);  // an empty line places no glyphs
    EXPECT_EQ(lines, c.lines) << c.text;
    // With a tolerance of zero this is a yes or no check: an item that starts left of 62.69 yields
    // 1 and fails.
    for (const auto& item : f.layout->pages[0]) EXPECT_NEAR(pdf_text_item(item).x >= 62.69f ? 0 : 1, 0, 0);
    const float size = 16 * 0.7f;
    const float line = std::max(1.75f * size, 1.4f * size);
    EXPECT_NEAR(f.layout->cursor_y - before, line * static_cast<float>(c.lines.size()) + 8, 1e-3) << c.text;
  }
}

TEST(PdfCode, AWrappedLineShowsItsNumberOnce) {
  PdfLayoutFixture f;
  std::string long_line;
  for (int i = 0; i < 80; ++i) long_line += "word ";
  ASSERT_FALSE(pdf::layout_code_block(*f.layout, m::CodeBlock{long_line + "\nend\n", ""}));
  const auto lines = pdf_line_texts(f.layout->pages[0]);
  ASSERT_GT(lines.size(), 3u);
  EXPECT_EQ(lines.front().substr(0, 6), "   1  ");
  // The first and last lines are left out because they carry numbers. Numbers count lines of the
  // source, not of the page, so "end" is 2 however often the long line wraps.
  for (size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].find("   1  "), std::string::npos) << lines[i];
  EXPECT_EQ(lines.back(), "   2  end");
}

std::string pdf_repeated(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Comparing the notes as a whole vector also checks that nothing else was noted.
std::vector<std::string> pdf_note_texts(const de::ExportNotes& notes) { return {notes.begin(), notes.end()}; }

TEST(PdfCode, HighlightedSpansCarryThemeColoursOnlyUnderTheSizeLimit) {
  struct Case {
    std::string text;
    bool coloured;
  } cases[] = {
      {"int main() { return 0; }\n", true},
      {pdf_repeated("int value = 1; /* a comment of some length to fill the line */\n", 4200), false},
  };
  for (const auto& c : cases) {
    PdfLayoutFixture f;
    // Without numbers the first placed line equals the source line and can be compared directly.
    f.request.code_block_line_numbers = false;
    ASSERT_FALSE(pdf::layout_code_block(*f.layout, m::CodeBlock{c.text, "c++"}));
    bool any_colour = false;
    std::string first_line;
    for (const auto& page : f.layout->pages)
      for (const auto& item : page) {
        const auto& t = pdf_text_item(item);
        any_colour |= t.style.fixed_color.has_value();
        EXPECT_TRUE(t.style.code);
      }
    EXPECT_EQ(any_colour, c.coloured) << c.text.size();
    if (c.coloured) {
      EXPECT_EQ(pdf_line_texts(f.layout->pages[0]).front(), "int main() { return 0; }");
    }
  }
}

// Cells are stored row by row, so cells[0] is the top left one. The text is the prefix and the row
// number, the same in each column; a row of two columns with prefix "r" reads "r5r5". Only row 0
// is marked as a header.
m::Table pdf_grid(uint64_t rows, uint64_t columns, const std::string& prefix = "c") {
  m::Table t;
  t.rows = rows;
  t.columns = columns;
  for (uint64_t r = 0; r < rows; ++r)
    for (uint64_t c = 0; c < columns; ++c)
      t.cells.push_back(m::ExportCell{{pdf_text_run(prefix + std::to_string(r))}, r, c, 1, 1, r == 0, 0});
  return t;
}

// Each cell's box as drawn: its left border.
std::vector<pdf::FillItem> pdf_left_borders(const std::vector<pdf::PdfItem>& items) {
  // Vertical strokes are 0.5 wide and taller than that, while horizontal ones fail the test on
  // height. Both sides of a cell pass, so each cell adds two entries, left edge and then right.
  std::vector<pdf::FillItem> out;
  for (const auto& item : items)
    if (const auto* fill = std::get_if<pdf::FillItem>(&item); fill && fill->width == 0.5f && fill->height > 0.5f)
      out.push_back(*fill);
  return out;
}

TEST(PdfTable, ColumnWidthsAndTheWideFallback) {
  // The widths share out 481.9 points. With {100, 0, 0} the two undeclared columns count 32 each,
  // so the first gets 481.9 × 100 / 164, about 293.8. Twenty-four columns still make a grid and 25
  // do not. Widths of {10, 10, 2000} would leave the small columns about 2.4 points each, and that
  // table falls back too.
  struct Case {
    uint64_t columns;
    std::vector<float> widths;
    bool falls_back;
    float first_width;
  } cases[] = {
      {24, {}, false, 481.9f / 24},
      {25, {}, true, 0},
      {3, {10, 10, 2000}, true, 0},
      // Columns without a declared width take their content's (here the 32-point least).
      {3, {100, 0, 0}, false, 481.9f * 100 / 164},
      {2, {}, false, 240.95f},
  };
  for (const auto& c : cases) {
    PdfLayoutFixture f;
    m::Table table = pdf_grid(2, c.columns);
    table.column_widths = c.widths;
    ASSERT_FALSE(pdf::layout_table(*f.layout, table));
    const auto borders = pdf_left_borders(f.layout->pages[0]);
    if (c.falls_back) {
      EXPECT_TRUE(borders.empty());
      EXPECT_EQ(pdf_note_texts(f.notes), std::vector<std::string>{pdf::kWideTableNote});
      EXPECT_EQ(pdf_line_texts(f.layout->pages[0]).front(), "[第 1 行，第 1 列]");
    } else {
      ASSERT_EQ(borders.size(), 2 * 2 * c.columns);  // left and right edge of each cell
      EXPECT_TRUE(f.notes.empty());
      // borders[1] is the right edge of the first cell and x is its left side, so its thickness of
      // 0.5 is added to reach the outer edge.
      EXPECT_NEAR(borders[1].x + 0.5f - borders[0].x, c.first_width, 1e-2) << c.columns;
    }
  }
  // The note is listed once however many tables fall back.
  PdfLayoutFixture f;
  ASSERT_FALSE(pdf::layout_blocks(*f.layout, {pdf_grid(1, 30), pdf_grid(1, 30)}));
  EXPECT_EQ(f.notes.size(), 1u);
}

TEST(PdfTable, RowsGrowToTheirCellsAndSpansGrowTheirLastRow) {
  PdfLayoutFixture f;
  f.request.font_size = 10;  // cells at 7 points
  f.request.line_height = 1.2f;
  // The layout is built again so that its constructor sees the new font size and line height.
  f.layout = std::make_unique<pdf::PdfLayout>(f.request, de::ExportDeadline{&f.cancel, de::Clock::now()}, f.notes);
  std::string tall;
  for (int i = 0; i < 40; ++i) tall += "long words ";
  // Row 3 has no cell in column 0, since the cell that starts in row 2 spans both rows there.
  m::Table table;
  table.rows = 4;
  table.columns = 2;
  table.cells = {
      m::ExportCell{{pdf_text_run("h")}, 0, 0, 1, 1, true, 0},   m::ExportCell{{pdf_text_run("h")}, 0, 1, 1, 1, true, 0},
      m::ExportCell{{pdf_text_run("a")}, 1, 0, 1, 1, false, 0},  m::ExportCell{{pdf_text_run(tall)}, 1, 1, 1, 1, false, 0},
      m::ExportCell{{pdf_text_run(tall)}, 2, 0, 2, 1, false, 0}, m::ExportCell{{pdf_text_run("b")}, 2, 1, 1, 1, false, 0},
      m::ExportCell{{pdf_text_run("c")}, 3, 1, 1, 1, false, 0},
  };
  // The tall text is measured on its own at the inner width of a column, half the content less 8
  // points of padding, 232.95. This places nothing on the page, so the cursor still starts from
  // kTop for the table.
  auto tall_lines = pdf::layout_runs(*f.layout, {pdf_text_run(tall)}, 481.9f / 2 - 8, 7);
  ASSERT_TRUE(tall_lines.ok());
  ASSERT_GT(tall_lines->size(), 1u);
  float needed = 8;
  for (const auto& line : *tall_lines) needed += line.height;
  ASSERT_FALSE(pdf::layout_table(*f.layout, table));
  const auto b = pdf_left_borders(f.layout->pages[0]);
  // Seven cells with two edges each. Cell k has its left edge at b[2k], so the tall cell of row 1
  // is b[6], the spanning one b[8], and the short ones beside it b[10] and b[12].
  ASSERT_EQ(b.size(), 14u);
  // Left borders come in cell order, two per cell (left edge, then right edge).
  EXPECT_NEAR(b[0].height, 20, 1e-3);           // one short line stays at 20
  EXPECT_NEAR(b[6].height, needed, 1e-3);       // row 1 grows to its tall cell
  EXPECT_NEAR(b[10].height, 20, 1e-3);          // the spanning cell's first row stays
  EXPECT_NEAR(b[8].height, needed, 1e-3);       // the spanning cell covers both rows...
  EXPECT_NEAR(b[12].height, needed - 20, 1e-3);  // ...growing the last one
  EXPECT_NEAR(b[12].y, b[10].y + 20, 1e-3);
  // The header takes 20, row 1 takes needed, rows 2 and 3 together take 20 + (needed - 20) =
  // needed, and 8 points follow the table.
  EXPECT_NEAR(f.layout->cursor_y, pdf::kTop + 20 + needed + needed + 8, 1e-2);
}

TEST(PdfTable, HeaderRepeatsOnEveryPageUnlessItSpansRows) {
  struct Case {
    bool spanning_header;
    bool repeats;
  } cases[] = {{false, true}, {true, false}};
  for (const auto& c : cases) {
    PdfLayoutFixture f;
    m::Table table = pdf_grid(120, 2, "r");
    table.cells[0].runs = {pdf_text_run("HEAD")};
    // A header cell that reaches into row 1 is tied to the body, and repeating row 0 alone would
    // cut it in two.
    if (c.spanning_header) table.cells[0].row_span = 2;
    ASSERT_FALSE(pdf::layout_table(*f.layout, table));
    ASSERT_GT(f.layout->pages.size(), 2u);
    std::vector<std::string> all;
    for (size_t p = 0; p < f.layout->pages.size(); ++p) {
      const auto lines = pdf_line_texts(f.layout->pages[p]);
      ASSERT_FALSE(lines.empty());
      // rfind with position 0 tests for a prefix. Page 0 begins with the header in both cases;
      // later pages do so only when it repeats.
      EXPECT_EQ(lines.front().rfind("HEAD", 0) == 0, p == 0 || c.repeats) << p << " " << lines.front();
      for (const auto& l : lines)
        if (l.rfind("HEAD", 0) != 0) all.push_back(l);
    }
    // Every body row is drawn once, in order.
    ASSERT_EQ(all.size(), 119u);
    for (size_t r = 1; r < 120; ++r) EXPECT_EQ(all[r - 1], "r" + std::to_string(r) + "r" + std::to_string(r));
  }
}

// Each cell's width as drawn, from its left and right borders.
std::vector<float> pdf_cell_widths(const std::vector<pdf::PdfItem>& items) {
  const auto borders = pdf_left_borders(items);
  std::vector<float> out;
  // Borders come in pairs, left then right, so the step is two. Writing i + 1 < size() instead of
  // i < size() - 1 keeps an empty vector from wrapping round to a huge bound.
  for (size_t i = 0; i + 1 < borders.size(); i += 2) out.push_back(borders[i + 1].x + 0.5f - borders[i].x);
  return out;
}

TEST(PdfTable, ColumnsTakeTheirWidthFromTheirContentAndKeepTheirWords) {
  PdfLayoutFixture f;
  std::string prose;
  for (int i = 0; i < 40; ++i) prose += "words of a long cell ";
  m::Table table;
  table.rows = 1;
  table.columns = 4;
  // The array points into prose, so prose must not change until the cells have been filled.
  const char* texts[] = {"x", "Algorithm", prose.c_str(), "y"};
  for (uint64_t c = 0; c < 4; ++c) table.cells.push_back(m::ExportCell{{pdf_text_run(texts[c])}, 0, c, 1, 1, false, 0});
  ASSERT_FALSE(pdf::layout_table(*f.layout, table));
  const auto widths = pdf_cell_widths(f.layout->pages[0]);
  ASSERT_EQ(widths.size(), 4u);
  EXPECT_NEAR(widths[0] + widths[1] + widths[2] + widths[3], pdf::kContentWidth, 0.1f);
  EXPECT_GT(widths[2], widths[1]);
  EXPECT_GT(widths[1], widths[0]);
  const auto lines = pdf_line_texts(f.layout->pages[0]);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().rfind("xAlgorithmwords of a long cell", 0), 0u) << "the word stays whole: " << lines.front();
  EXPECT_TRUE(lines.front().ends_with("cell y")) << lines.front();
  // A line holding "Algo" without the whole word would mean that the word had been cut, so both
  // searches must agree on each line.
  for (const auto& l : lines) EXPECT_EQ(l.find("Algo") != std::string::npos, l.find("Algorithm") != std::string::npos) << l;
}

// A table of many columns: each column keeps room for its widest word when the page has it,
// below the editor's least column width if need be; when even the widest words cannot all fit,
// only the columns whose words are too wide give way, and the narrow ones keep theirs whole.
TEST(PdfTable, ManyColumnsBreakOnlyTheWordsThatCannotFit) {
  struct Case {
    const char* name;
    std::vector<std::string> headers;
    std::vector<std::string> whole;   // words drawn as one piece
    std::vector<std::string> broken;  // words that cannot fit and are cut
  } cases[] = {
      {"fits at the words' widths",
       {"Algorithm", "generate", "exports", "imports", "encrypt", "a", "b", "c", "d", "e", "f", "g", "h"},
       {"Algorithm", "generate", "exports", "imports", "encrypt", "a", "h"},
       {}},
      {"too wide even so",
       {"sign", "wrap", "generateKeyLength", "generateKeyLength", "generateKeyLength", "generateKeyLength",
        "generateKeyLength", "generateKeyLength", "generateKeyLength", "generateKeyLength", "generateKeyLength"},
       {"sign", "wrap"},
       {"generateKeyLength"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PdfLayoutFixture f;
    m::Table table;
    table.rows = 2;
    table.columns = c.headers.size();
    // Cells are added column by column, header first and then body, unlike in pdf_grid. The order
    // matters for the sum of widths below.
    for (uint64_t col = 0; col < table.columns; ++col) {
      table.cells.push_back(m::ExportCell{{pdf_text_run(c.headers[col])}, 0, col, 1, 1, true, 0});
      table.cells.push_back(m::ExportCell{{pdf_text_run("x")}, 1, col, 1, 1, false, 0});
    }
    ASSERT_FALSE(pdf::layout_table(*f.layout, table));
    // An empty list of notes shows that even the table that is too wide stays a grid and does not
    // fall back to labelled paragraphs.
    EXPECT_TRUE(f.notes.empty());
    std::multiset<std::string> pieces;
    for (const auto& item : f.layout->pages[0])
      if (const auto* t = std::get_if<pdf::TextItem>(&item)) pieces.insert(t->text);
    for (const auto& word : c.whole) EXPECT_TRUE(pieces.contains(word)) << word;
    for (const auto& word : c.broken) EXPECT_FALSE(pieces.contains(word)) << word;
    const auto widths = pdf_cell_widths(f.layout->pages[0]);
    float sum = 0;
    // Each column gives two widths in a row, one for its header and one for its body cell.
    // Stepping by two counts it once.
    for (size_t k = 0; k < widths.size(); k += 2) sum += widths[k];
    EXPECT_NEAR(sum, pdf::kContentWidth, 0.1f);
  }
}

TEST(PdfTable, AHeaderRowNeverStandsAloneAtAPageFoot) {
  for (float room : {30.0f, 80.0f}) {
    PdfLayoutFixture f;
    f.layout->cursor_y = pdf::kBottom - room;  // room for the header row only, or for two rows
    m::Table table = pdf_grid(3, 2, "r");
    table.cells[0].runs = {pdf_text_run("HEAD")};
    ASSERT_FALSE(pdf::layout_table(*f.layout, table));
    // The number of pages alone does not tell, because a table that starts on page 0 may also run
    // on to a second one. It has moved only if page 0 was left without text. The 40 below merely
    // separates the two values of room.
    const bool moved = f.layout->pages.size() == 2 && pdf_line_texts(f.layout->pages[0]).empty();
    EXPECT_EQ(moved, room < 40.0f) << room;
    EXPECT_EQ(pdf_line_texts(f.layout->pages[moved ? 1 : 0]).front().rfind("HEAD", 0), 0u) << room;
  }
}

TEST(PdfLayout, NoLineStartsWithClosingPunctuation) {
  for (const char* closing : {")", ",", ".", "\u3002"}) {
    PdfLayoutFixture f;
    // The word fills the line exactly; what closes it stays on that line.
    const std::string word = "aaaa";
    const float width = f.lines({pdf_text_run(word)}).front().width;
    auto lines = f.lines({pdf_text_run(word + closing + " " + word)}, width + 0.01f);
    std::string shown;
    for (const auto& l : lines) {
      for (const auto& item : l.items) shown += "[" + pdf_text_item(item).text + "]";
      shown += "|";
    }
    ASSERT_EQ(lines.size(), 2u) << closing << " " << shown;
    // Only the beginning of the last item is compared, so it does not matter whether anything
    // follows the mark.
    EXPECT_EQ(pdf_text_item(lines[0].items.back()).text.rfind(closing, 0), 0u) << closing;
    EXPECT_EQ(pdf_text_item(lines[1].items.front()).text, word) << closing;
  }
}

TEST(PdfTable, AGroupTallerThanAPageFallsBackToLabelledCells) {
  PdfLayoutFixture f;
  std::string tall;
  for (int i = 0; i < 3000; ++i) tall += "word ";
  m::Table table = pdf_grid(3, 1);
  // The grid has one column, so cells[1] is the cell of row 1, which the label counts as row 2.
  // Its 3000 words cannot fit on one page.
  table.cells[1].runs = {pdf_text_run(tall)};
  ASSERT_FALSE(pdf::layout_table(*f.layout, table));
  EXPECT_EQ(pdf_note_texts(f.notes), std::vector<std::string>{pdf::kTallRowsNote});
  // Labels are gathered from all pages, since the tall cell runs over several. Comparing the whole
  // vector shows that the label appears once and is not repeated on the pages that follow.
  std::vector<std::string> labels;
  for (const auto& page : f.layout->pages)
    for (const auto& l : pdf_line_texts(page))
      if (l.rfind("[第", 0) == 0) labels.push_back(l);
  EXPECT_EQ(labels, std::vector<std::string>{"[第 2 行，第 1 列]"});  // rows 1 and 3 keep their grid
}

}  // namespace
}  // namespace kova::test
