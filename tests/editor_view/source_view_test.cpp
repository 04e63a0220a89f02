// The source presentation: lines with their kinds and languages, their colour runs, and the
// laid-out tree (fixed advances of the fake text system: 10 px per ASCII character).
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "app/fonts.h"
#include "document_render/render.h"
#include "editor_view/source_view.h"
#include "text_layout/fake_text_system.h"

namespace kova::source_view {

void PrintTo(const SourceLine& l, std::ostream* os) {
  *os << "{\"" << l.language << "\", " << l.start << ", " << l.end << ", " << static_cast<int>(l.kind) << "}";
}

namespace {

parse::ParsedWindow source_window(std::string text, uint64_t window_start = 0) {
  WindowIdentity identity;
  identity.window_start = window_start;
  identity.window_end = window_start + text.size();
  return parse::parse_window(identity, std::make_shared<const std::string>(std::move(text)), {});
}

constexpr auto M = SourceLineKind::Markdown;
constexpr auto F = SourceLineKind::Fence;
constexpr auto C = SourceLineKind::Code;
constexpr auto D = SourceLineKind::DisplayMath;
constexpr auto FM = SourceLineKind::FrontMatter;

TEST(SourceViewLines, KindsAndLanguagesFollowTheParse) {
  struct Case {
    const char* name;
    std::string text;
    uint64_t window_start;
    std::vector<SourceLine> lines;
  } cases[] = {
      {"crlf", "a\r\nb\n", 0, {{"", 0, 1, M}, {"", 3, 4, M}, {"", 5, 5, M}}},
      {"no final line feed", "ab", 0, {{"", 0, 2, M}}},
      {"empty", "", 0, {{"", 0, 0, M}}},
      {"fenced", "```js\nx\n```\n", 0, {{"", 0, 5, F}, {"js", 6, 7, C}, {"", 8, 11, F}, {"", 12, 12, M}}},
      {"info string's first word", "~~~ c++ {.x}\nx\n~~~\n", 0,
       {{"", 0, 12, F}, {"c++", 13, 14, C}, {"", 15, 18, F}, {"", 19, 19, M}}},
      {"empty info", "```\nx\n```", 0, {{"", 0, 3, F}, {"", 4, 5, C}, {"", 6, 9, F}}},
      {"crlf fenced", "```js\r\nx\r\n```\r\n", 0, {{"", 0, 5, F}, {"js", 7, 8, C}, {"", 10, 13, F}, {"", 15, 15, M}}},
      {"open to the window end", "```js\nx\ny\n", 0, {{"", 0, 5, F}, {"js", 6, 7, C}, {"js", 8, 9, C}, {"", 10, 10, M}}},
      {"open, last line a fence with text", "```js\nx\n```more", 0, {{"", 0, 5, F}, {"js", 6, 7, C}, {"", 8, 15, F}}},
      {"indented", "    a\n    b\n\nc\n", 0,
       {{"", 0, 5, C}, {"", 6, 11, C}, {"", 12, 12, M}, {"", 13, 14, M}, {"", 15, 15, M}}},
      {"quoted fence", "> ```js\n> x\n> ```\n", 0, {{"", 0, 7, F}, {"js", 8, 11, C}, {"", 12, 17, F}, {"", 18, 18, M}}},
      {"indented code in an item", "- a\n\n      b\n", 0, {{"", 0, 3, M}, {"", 4, 4, M}, {"", 5, 12, C}, {"", 13, 13, M}}},
      {"two fenced blocks", "```js\nx\n```\n```py\ny\n```\n", 0,
       {{"", 0, 5, F}, {"js", 6, 7, C}, {"", 8, 11, F}, {"", 12, 17, F}, {"py", 18, 19, C}, {"", 20, 23, F}, {"", 24, 24, M}}},
      {"display math", "$$\ny\n$$\n", 0, {{"", 0, 2, D}, {"", 3, 4, D}, {"", 5, 7, D}, {"", 8, 8, M}}},
      {"display math inside a line", "a $$x$$ b\n", 0, {{"", 0, 9, M}, {"", 10, 10, M}}},
      {"front matter", "---\nt: 1\n---\nx\n", 0,
       {{"", 0, 3, FM}, {"", 4, 8, FM}, {"", 9, 12, FM}, {"", 13, 14, M}, {"", 15, 15, M}}},
      {"front matter only at the document start", "---\nt: 1\n---\nx\n", 10,
       {{"", 0, 3, M}, {"", 4, 8, M}, {"", 9, 12, M}, {"", 13, 14, M}, {"", 15, 15, M}}},
  };
  for (const Case& c : cases) {
    const parse::ParsedWindow w = source_window(c.text, c.window_start);
    EXPECT_EQ(source_lines(w), c.lines) << c.name;
  }
}

bool has_color(const std::vector<layout::StyledRun>& runs, uint8_t tag) {
  for (const auto& r : runs)
    if (r.style.color.tag == tag) return true;
  return false;
}

constexpr uint8_t kCommentColor = 13;

TEST(SourceViewSpans, CodeIsHighlightedPerBlockAndLanguage) {
  // An unclosed block comment colours the following lines of its own block only.
  const parse::ParsedWindow w = source_window("```js\n/* a\nb\n```\n```js\nc\n```\n");
  const std::vector<SourceLine> lines = source_lines(w);
  const LineSpans spans = line_spans(w, lines, std::nullopt);
  ASSERT_EQ(spans.size(), lines.size());
  EXPECT_TRUE(has_color(spans[1], kCommentColor));
  EXPECT_TRUE(has_color(spans[2], kCommentColor));   // joined with the line before it
  EXPECT_FALSE(has_color(spans[5], kCommentColor));  // the next block starts afresh
  EXPECT_EQ(spans[0].size(), 1u);                    // fence lines: one run in token 4
  EXPECT_EQ(spans[0][0].style.color.tag, 4);
  EXPECT_EQ(spans[0][0].end, 5u);

  // Two languages never share a run, even without a fence line between them.
  const parse::ParsedWindow mixed = source_window("/* a\nb\n");
  std::vector<SourceLine> split = {{"js", 0, 4, C}, {"python", 5, 6, C}, {"", 7, 7, M}};
  const LineSpans mixed_spans = line_spans(mixed, split, std::nullopt);
  EXPECT_FALSE(has_color(mixed_spans[1], kCommentColor));
  split[1].language = "js";
  EXPECT_TRUE(has_color(line_spans(mixed, split, std::nullopt)[1], kCommentColor));
}

TEST(SourceViewSpans, KindsColourAloneAndAnOverrideHighlightsEverything) {
  const parse::ParsedWindow w = source_window("---\nt: 1\n---\n# T\n\n$$\ny\n$$\n");
  const std::vector<SourceLine> lines = source_lines(w);
  const LineSpans spans = line_spans(w, lines, std::nullopt);
  ASSERT_EQ(spans.size(), lines.size());
  EXPECT_EQ(spans[1][0].style.color.tag, 2);   // front matter
  EXPECT_EQ(spans[3][0].style.color.tag, 4);   // the heading's marker
  EXPECT_EQ(spans[3].back().style.color.tag, 1);
  EXPECT_EQ(spans[6][0].style.color.tag, 20);  // display math
  EXPECT_TRUE(spans[4].empty());

  const parse::ParsedWindow plain = source_window("/* a\nb\n");
  const LineSpans overridden = line_spans(plain, source_lines(plain), std::string("js"));
  ASSERT_EQ(overridden.size(), 3u);
  EXPECT_TRUE(has_color(overridden[1], kCommentColor));
}

struct SourceLayoutFixture {
  layout::FakeTextSystem text_system;
  markdown_render::RenderWindow window{text_system};
  layout::ParagraphLayoutCache cache;
  markdown_render::LayoutCacheCell cell{&cache};
};

std::vector<const markdown_render::TextBox*> text_boxes_of(const markdown_render::RenderTree& tree) {
  std::vector<const markdown_render::TextBox*> out;
  for (const auto& n : tree.nodes)
    if (const auto* b = std::get_if<markdown_render::TextBox>(&n)) out.push_back(b);
  return out;
}

TEST(SourceViewLayout, LinesStackByTheirWrappedHeight) {
  SourceLayoutFixture f;
  const parse::ParsedWindow w = source_window("ab\r\ncd efgh ij\n");
  struct Case {
    const char* name;
    SourceLayoutInputs inputs;
    float width, font_size, line_height;
    std::vector<size_t> line_counts;
    uint8_t color;
  } cases[] = {
      // 14/16 of the font size; line height max(1.6 - 0.05, 1.3) of it. "cd efgh ij" wraps at 40 px.
      {"normal", {.zoom = 1, .font_size = 16, .line_height = 1.6f}, 40, 14, 1.55f * 14, {1, 3, 1}, 0},
      {"normal, a tight line height", {.zoom = 2, .font_size = 16, .line_height = 1.2f}, 400, 28, 1.3f * 28, {1, 1, 1}, 0},
      {"compact", {.zoom = 2, .compact_source = true}, 40, 26, 39, {1, 3, 1}, 0},
      {"field", {.zoom = 1.5f, .single_line_font = 12.0f}, 40, 18, 1.15f * 18, {1, 1, 1}, 21},
      {"field in body colour", {.zoom = 1, .single_line_font = 12.0f, .body_colour = true}, 40, 12, 1.15f * 12, {1, 1, 1}, 0},
  };
  for (const Case& c : cases) {
    const markdown_render::RenderTree tree = layout_source(w, c.inputs, c.width, f.window, &f.cell);
    const auto boxes = text_boxes_of(tree);
    ASSERT_EQ(boxes.size(), 3u) << c.name;
    const std::pair<uint64_t, uint64_t> sources[] = {{0, 2}, {4, 14}, {15, 15}};
    float y = 0;
    for (size_t i = 0; i < 3; ++i) {
      const markdown_render::TextBox& b = *boxes[i];
      EXPECT_EQ(b.x, 0.0f) << c.name;
      EXPECT_FLOAT_EQ(b.y, y) << c.name << " line " << i;
      const uint64_t length = sources[i].second - sources[i].first;
      EXPECT_EQ(b.layout->text, w.text->substr(sources[i].first, length)) << c.name;
      ASSERT_EQ(b.spans.size(), 1u);
      EXPECT_EQ(b.spans[0], (markdown_render::OffsetSpan{0, length, sources[i].first, sources[i].second, true})) << c.name;
      EXPECT_FLOAT_EQ(b.layout->font_size, c.font_size) << c.name;
      EXPECT_FLOAT_EQ(b.layout->line_height, c.line_height) << c.name;
      EXPECT_EQ(b.layout->lines.size(), c.line_counts[i]) << c.name << " line " << i;
      for (const auto& run : b.layout->runs) EXPECT_EQ(run.style.color.tag, c.color) << c.name;
      y += static_cast<float>(c.line_counts[i]) * c.line_height;
    }
    EXPECT_FLOAT_EQ(tree.height, y) << c.name;
  }
}

TEST(SourceViewLayout, NormalLinesAreColouredAndLaidOutThroughTheCache) {
  SourceLayoutFixture f;
  const parse::ParsedWindow w = source_window("# T\n```js\nx\n```\n");
  const markdown_render::RenderTree first = layout_source(w, {}, 300, f.window, &f.cell);
  const auto boxes = text_boxes_of(first);
  ASSERT_EQ(boxes.size(), 5u);
  EXPECT_TRUE(has_color(boxes[0]->layout->runs, 4));  // "#"
  EXPECT_TRUE(has_color(boxes[1]->layout->runs, 4));  // the fence line
  EXPECT_FALSE(f.cell.borrowed());

  const size_t shaped = f.text_system.shape_calls();
  const markdown_render::RenderTree again = layout_source(w, {}, 300, f.window, &f.cell);
  EXPECT_EQ(f.text_system.shape_calls(), shaped);  // every paragraph came from the cache
  EXPECT_EQ(text_boxes_of(again)[0]->layout, boxes[0]->layout);

  // An empty window still has its one line.
  const parse::ParsedWindow empty = source_window("");
  const markdown_render::RenderTree one = layout_source(empty, {}, 300, f.window, nullptr);
  ASSERT_EQ(text_boxes_of(one).size(), 1u);
  EXPECT_EQ(text_boxes_of(one)[0]->spans[0], (markdown_render::OffsetSpan{0, 0, 0, 0, true}));
}

// Source is set in the code family, code spans included: a code span in a reference label, in a
// heading or in plain text, a fence line and front matter all take the family of the text around.
TEST(SourceViewLayout, CodeSpansKeepTheCodeFamily) {
  fonts::set_text_families("Doc Family", "Mono Family");
  struct Restore {
    ~Restore() { fonts::set_text_families("", ""); }
  } restore;
  SourceLayoutFixture f;
  const std::string text = "---\nt: 1\n---\nRun [`corepack pack`][] and `x`.\n# A `b`\n```js\nq\n```\n";
  const parse::ParsedWindow w = source_window(text);
  const markdown_render::RenderTree tree = layout_source(w, {}, 2000, f.window, &f.cell);
  size_t glyphs = 0;
  for (const markdown_render::TextBox* box : text_boxes_of(tree))
    for (const layout::PlacedGlyph& g : box->layout->glyphs) {
      const fonts::Font* font = f.text_system.font(g.font_id);
      ASSERT_TRUE(font);
      EXPECT_EQ(font->family, "Mono Family") << "at " << g.offset << " of \"" << box->layout->text << "\"";
      ++glyphs;
    }
  EXPECT_GT(glyphs, 40u);
}

// A line with a run too long for the column (an address in a reference definition, a long code
// span) wraps inside it: every laid line fits the width, the lines follow each other without a gap,
// and the address fills its lines to the edge.
TEST(SourceViewLayout, ALongRunBreaksAtTheColumnEdge) {
  SourceLayoutFixture f;
  const std::string url = "https://example.com/" + std::string(40, 'a');
  struct Case {
    const char* name;
    std::string line;
    size_t lines;  // 0: more than one, as the chip's padding decides
  } cases[] = {
      // 10 px per character at 200 px: "[x]: " and 15 characters, then 20 a line.
      {"reference definition", "[x]: " + url, 4},
      {"code span", "`" + url + "` b", 0},
      {"words only", "aa bb cc", 1},
  };
  for (const Case& c : cases) {
    const parse::ParsedWindow w = source_window(c.line);
    const markdown_render::RenderTree tree = layout_source(w, {}, 200, f.window, &f.cell);
    const auto boxes = text_boxes_of(tree);
    ASSERT_EQ(boxes.size(), 1u) << c.name;
    const layout::ParagraphLayout& p = *boxes[0]->layout;
    if (c.lines) EXPECT_EQ(p.lines.size(), c.lines) << c.name;
    else EXPECT_GT(p.lines.size(), 3u) << c.name;
    uint64_t at = 0;
    for (size_t i = 0; i < p.lines.size(); ++i) {
      EXPECT_LE(p.line_width(i), 200.0f + 0.01f) << c.name << " line " << i;
      EXPECT_LE(p.lines[i].start, at + 1) << c.name << " line " << i;  // at most the space the break took
      at = p.lines[i].end;
    }
    EXPECT_EQ(at, c.line.size()) << c.name;
    EXPECT_FLOAT_EQ(tree.height, static_cast<float>(p.lines.size()) * p.line_height) << c.name;
  }
}

}  // namespace
}  // namespace kova::source_view
