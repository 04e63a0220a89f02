// Code blocks and Mermaid diagrams on the fake text system (ASCII 10 px at every size):
// heights, folding, wrapping, the gutter, the shortened label, line spans, the diagram
// states through a fake embed lookup, and the geometry of a scrolled body.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "document_render/code_block.h"
#include "fixture.h"

namespace kova::markdown_render {
namespace {

using test::Fixture;
using test::nodes_of;

std::string lines(int n, const std::string& text = "x") {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? "\n" : "") + text;
  return out;
}

// Empty code adds no line feed of its own, so the closing fence stands directly on the second
// line. Nothing follows the closing fence; a caller that appends text must begin it with a line
// feed.
std::string fence(const std::string& language, const std::string& code) {
  return "```" + language + "\n" + code + (code.empty() ? "" : "\n") + "```";
}

// The reference points into the tree, so the tree must outlive it; a temporary one lasts only to
// the end of its full expression. A wrong count is reported without stopping, and at(0) throws
// when there is no area.
const ScrollArea& body_of(const RenderTree& t) {
  const auto areas = nodes_of<ScrollArea>(t);
  EXPECT_EQ(areas.size(), 1u);
  return *areas.at(0);
}

TEST(CodeBlock, EmptyBlockIsOneEmptyCaretLine) {
  Fixture f;
  // Each height scales with the zoom: at 1.5 the line is 27 px, the padding 36, the header 57 and
  // the lower edge 3, which makes 123 px in all.
  for (float zoom : {1.0f, 1.5f}) {
    f.options.zoom = zoom;
    const std::string doc = "```\n```";
    const RenderTree t = f.render(doc, 400);
    const ScrollArea& a = body_of(t);
    ASSERT_EQ(a.content->body.nodes.size(), 1u);
    const auto& line = std::get<TextBox>(a.content->body.nodes[0]);
    // The caret stands on the line after the opening fence.
    EXPECT_EQ(line.spans, (std::vector<OffsetSpan>{{0, 0, 4, 4, true}}));
    EXPECT_FLOAT_EQ(a.content->body.height, 18 * zoom + 24 * zoom);
    EXPECT_FLOAT_EQ(a.box.height, 18 * zoom + 24 * zoom);
    EXPECT_FLOAT_EQ(t.height, 38 * zoom + a.box.height + 2 * zoom);
    EXPECT_EQ(nodes_of<CodeButton>(t).at(0)->fold_state, 2);
    EXPECT_EQ(nodes_of<TextBox>(t).at(0)->layout->text, "code");
  }
}

// Content is 18 px a line plus 24 px of padding, so 30 lines give 564 px. Collapsed, the limit is
// the smaller of 456 px (24 x 18 + 24) and 0.6 of the viewport, but at least 78 px (3 x 18 + 24):
// a 100 px viewport gives 78, not 60. Fold state 0 is collapsed, 1 is expanded, 2 has nothing to
// fold.
TEST(CodeBlock, CollapsedHeightFollowsTheViewport) {
  struct Case {
    int lines;
    float viewport;
    bool expanded;
    float visible;
    uint8_t fold_state;
  };
  const Case cases[] = {
      {30, 1000, false, 456, 0},  // content 564 > min(456, 600)
      {30, 1000, true, 564, 1},
      {30, 200, false, 120, 0},   // 0.6 x 200
      {30, 100, false, 78, 0},    // never below three lines
      {30, NAN, false, 456, 0},   // no viewport: the 24-line limit
      {24, 1000, false, 456, 2},  // exactly the limit: not foldable
      {2, 1000, false, 60, 2},
      {2, 1000, true, 60, 1},     // an expanded entry still shows the fold control
  };
  for (const Case& c : cases) {
    Fixture f;
    f.window.viewport_height = c.viewport;
    f.options.code_expanded = std::map<uint64_t, bool>{{0, c.expanded}};
    const RenderTree t = f.render(fence("", lines(c.lines)), 400);
    const ScrollArea& a = body_of(t);
    const std::string where = std::to_string(c.lines) + " lines, viewport " + std::to_string(c.viewport);
    EXPECT_FLOAT_EQ(a.content->body.height, c.lines * 18.0f + 24) << where;
    EXPECT_FLOAT_EQ(a.content->gutter.height, a.content->body.height) << where;
    EXPECT_FLOAT_EQ(a.box.height, c.visible) << where;
    // A 1 px edge on each side leaves 398 of the 400 px, and the body starts below the 38 px
    // header and that edge.
    EXPECT_EQ((std::array{a.box.x, a.box.y, a.box.width}), (std::array{1.0f, 39.0f, 398.0f})) << where;
    EXPECT_EQ(nodes_of<CodeButton>(t).at(0)->fold_state, c.fold_state) << where;
    const StyledRect& frame = *nodes_of<StyledRect>(t).at(0);
    EXPECT_FLOAT_EQ(frame.box.height, 38 + c.visible + 2) << where;
    EXPECT_FLOAT_EQ(t.height, 38 + c.visible + 2) << where;
  }
}

// The block starts at byte 3 of the rendered text, but that text is a window beginning at 1000, so
// only the key 1003 reaches it. Keyed by window offset, the state would pass to another block when
// the window moves.
TEST(CodeBlock, ExpandedStateIsKeyedByDocumentOffset) {
  Fixture f;
  f.options.window_start = 1000;
  const std::string doc = "p\n\n" + fence("", lines(30));
  f.options.code_expanded = std::map<uint64_t, bool>{{3, true}};
  EXPECT_EQ(nodes_of<CodeButton>(f.render(doc, 400)).at(0)->fold_state, 0);
  f.options.code_expanded = std::map<uint64_t, bool>{{1003, true}};
  EXPECT_EQ(nodes_of<CodeButton>(f.render(doc, 400)).at(0)->fold_state, 1);
}

TEST(CodeBlock, LongLinesScrollOrWrap) {
  Fixture f;
  const std::string doc = fence("", std::string(60, 'a') + "\nshort");  // 600 px against a 398 px body
  const RenderTree plain = f.render(doc, 400);
  const ScrollArea& a = body_of(plain);
  // 600 px of text with 12 px of padding before it and 16 after it give 628, wider than the body,
  // so the horizontal bar appears and adds its 13 px to the height.
  EXPECT_FLOAT_EQ(a.content->content_width, 600 + 12 + 16);
  EXPECT_FLOAT_EQ(a.box.height, 2 * 18 + 24 + 13);  // room for the horizontal bar
  EXPECT_EQ(std::get<TextBox>(a.content->body.nodes[0]).layout->lines.size(), 1u);
  EXPECT_EQ(nodes_of<CodeButton>(plain).at(0)->wrap, 0);

  f.options.code_wrapped = {0};
  const RenderTree wrapped = f.render(doc, 400);
  const ScrollArea& w = body_of(wrapped);
  // Wrap width 398 - 12 - 16 - 13 = 357: 35 characters a line.
  const auto& first = std::get<TextBox>(w.content->body.nodes[0]);
  // 60 characters need two lines of at most 35, so the first source line is 36 px high and the
  // second starts at 48. The height then counts three visual lines and no bar.
  EXPECT_EQ(first.layout->lines.size(), 2u);
  EXPECT_FLOAT_EQ(std::get<TextBox>(w.content->body.nodes[1]).y, 12 + 36);
  EXPECT_FLOAT_EQ(w.box.height, 3 * 18 + 24);
  EXPECT_EQ(nodes_of<CodeButton>(wrapped).at(0)->wrap, 1);
}

TEST(CodeBlock, GutterIsSizedForTheWidestNumber) {
  Fixture f;
  f.options.code_line_numbers = true;
  const RenderTree t = f.render(fence("", lines(120)), 400);
  const ScrollArea& a = body_of(t);
  // Three digits take 30 px, so the gutter is 45 px wide. Numbers are right-aligned, 9 px before
  // its edge: "7" ends at 36.
  const float g = 14 + 30 + 1;  // "120"
  EXPECT_FLOAT_EQ(a.content->gutter_width, g);
  ASSERT_EQ(a.content->gutter.nodes.size(), 120u);
  const auto& seventh = std::get<TextBox>(a.content->gutter.nodes[6]);
  EXPECT_EQ(seventh.layout->text, "7");
  EXPECT_FLOAT_EQ(seventh.x + seventh.width(), g - 9);
  EXPECT_FLOAT_EQ(seventh.y, 12 + 6 * 18);
  // The number is not source text, so it carries no offsets for a caret or a selection.
  EXPECT_TRUE(seventh.spans.empty());
  f.options.code_line_numbers = false;
  EXPECT_FLOAT_EQ(body_of(f.render(fence("", lines(120)), 400)).content->gutter_width, 0);
}

TEST(CodeBlock, LabelIsShortenedToTheFreeWidth) {
  struct Case {
    std::string language;
    int code_lines;
    float width;
    std::string label;
  };
  const std::string long_name(40, 'q');
  const Case cases[] = {
      {"cpp", 1, 400, "C++"},
      {"", 1, 400, "code"},
      // 400 - 24 - 76 = 300 px free: 29 characters and the ellipsis.
      {long_name, 1, 400, std::string(29, 'q') + "…"},
      // A foldable block keeps 114 px: 262 px, 25 characters and the ellipsis.
      {long_name, 30, 400, std::string(25, 'q') + "…"},
      {"z", 1, 50, "z"},  // one character is never shortened
      // Only the first 64 characters are kept, the last of them an ellipsis, then shortened.
      {std::string(80, 'w'), 1, 2000, std::string(63, 'w') + "…"},
      {std::string(64, 'w'), 1, 2000, std::string(64, 'w')},
  };
  for (const Case& c : cases) {
    Fixture f;
    // The ellipsis gets the same 10 px as an ASCII character, so widths are a plain character
    // count: 29 + 1 fill the 300 px exactly, and 25 + 1 take 260 of 262.
    f.fake.set_advance(U'…', 10);
    const RenderTree t = f.render(fence(c.language, lines(c.code_lines)), c.width);
    EXPECT_EQ(nodes_of<TextBox>(t).at(0)->layout->text, c.label) << c.language;
    const LanguageLabel& slot = *nodes_of<LanguageLabel>(t).at(0);
    EXPECT_EQ(slot.box.x, 15);
    // size() counts bytes and the ellipsis is three of them in UTF-8, so two are taken off: 29
    // letters and an ellipsis are 32 bytes but 30 characters, 300 px. The slot is at least 12 px
    // wide, which is what "z" gets.
    EXPECT_FLOAT_EQ(slot.box.width, std::max(10.0f * static_cast<float>(c.label.size() - (c.label.ends_with("…") ? 2 : 0)), 12.0f))
        << c.language;
  }
}

TEST(CodeBlock, ControlSlotsSitInTheHeader) {
  Fixture f;
  const std::string code = "int main() {}\nreturn 0;";
  const RenderTree t = f.render("```cpp\n" + code + "\n```", 400);
  const CodeButton& b = *nodes_of<CodeButton>(t).at(0);
  EXPECT_EQ(b.box, (Box{400 - 43, 5.5f, 32, 28}));
  EXPECT_EQ(b.offset, 0u);
  ASSERT_TRUE(b.text);
  EXPECT_EQ(*b.text, code);
  const ScrollArea& a = body_of(t);
  EXPECT_EQ(a.range_start, 0u);
  // The opening line is 7 bytes and the code 23, so the line feed after it is at 30, the offset
  // past that is 31, and the range ends at 32.
  EXPECT_EQ(a.range_end, 7 + code.size() + 2);  // past the last span (its line feed), plus one
  // Node order: frame, body, label, label slot, button.
  ASSERT_EQ(t.nodes.size(), 5u);
  EXPECT_TRUE(std::holds_alternative<StyledRect>(t.nodes[0]));
  // Order matters to other tests here, which read the body as node 1 and the first text box as the
  // label.
  EXPECT_TRUE(std::holds_alternative<ScrollArea>(t.nodes[1]));
  EXPECT_TRUE(std::holds_alternative<TextBox>(t.nodes[2]));
  EXPECT_TRUE(std::holds_alternative<LanguageLabel>(t.nodes[3]));
  EXPECT_TRUE(std::holds_alternative<CodeButton>(t.nodes[4]));
}

TEST(CodeBlock, EveryLineIsACaretPositionOverCrLf) {
  Fixture f;
  // Source offsets: "a" 5, empty line 8, "b" 10.
  const std::string doc = "```\r\na\r\n\r\nb\r\n```";
  const RenderTree t = f.render(doc, 400);
  const ScrollArea& a = body_of(t);
  ASSERT_EQ(a.content->body.nodes.size(), 3u);
  // Each offset is paired with its line's top inside the body: 12 px of padding, then 18 px a
  // line. Offsets 6 and 11 are the carriage returns after "a" and "b", where the caret still
  // belongs to those lines.
  const std::pair<uint64_t, float> stops[] = {{5, 12}, {6, 12}, {8, 30}, {10, 48}, {11, 48}};
  for (auto [offset, line_y] : stops) {
    const std::optional<CaretRect> caret = t.caret_rect(offset, false);
    ASSERT_TRUE(caret) << offset;
    EXPECT_FLOAT_EQ(caret->y, a.box.y + line_y) << offset;
  }
  EXPECT_FLOAT_EQ(t.caret_rect(6, false)->x, a.box.x + 12 + 10);
}

// With a closing fence, the line feed before it adds no line. While the fence is open, that line
// feed starts a second, empty line, so there is a place for the caret. An indented block gives its
// two lines and no third for the final line feed.
TEST(CodeBlock, GatheringKeepsTheLastLineFeedOfAnUnclosedFence) {
  Fixture f;
  const RenderTree closed = f.render("```\na\n```", 400);
  EXPECT_EQ(body_of(closed).content->body.nodes.size(), 1u);
  const RenderTree open = f.render("```\na\n", 400);
  EXPECT_EQ(body_of(open).content->body.nodes.size(), 2u);
  const RenderTree indented = f.render("    a\n    b\n", 400);
  EXPECT_EQ(body_of(indented).content->body.nodes.size(), 2u);
  EXPECT_EQ(nodes_of<TextBox>(indented).at(0)->layout->text, "code");
}

TEST(CodeBlock, MarginsAroundTheBlock) {
  Fixture f;
  // The paragraph is 24 px high and the larger margin wins, so the frame is at 24 + 18 = 42, not
  // at 24 + 34 = 58. "q" follows the fence without a blank line, and the lower margin must hold
  // all the same.
  const RenderTree t = f.render("p\n\n" + fence("", "x") + "\nq", 400);
  const auto frames = nodes_of<StyledRect>(t);
  EXPECT_FLOAT_EQ(frames.at(0)->box.y, 24 + 18);  // 18 beats the paragraph's 16
  const float bottom = frames[0]->box.y + frames[0]->box.height;
  EXPECT_FLOAT_EQ(nodes_of<TextBox>(t).back()->y, bottom + 18);
}

TEST(CodeBlock, EditedLineIsTheOnlyNewLayout) {
  Fixture f;
  // Both renders share this cache, and lines are compared by the identity of their layout, not by
  // content. The third line begins one byte later in the second text and must still be found, so a
  // cached layout must not depend on its document offset.
  layout::ParagraphLayoutCache cache;
  LayoutCacheCell cell(&cache);
  f.options.layout_cache = &cell;
  const RenderTree before = f.render(fence("python", "a = 1\nb = 2\nc = 3"), 400);
  const RenderTree after = f.render(fence("python", "a = 1\nb = 22\nc = 3"), 400);
  const auto& b0 = body_of(before).content->body.nodes;
  const auto& b1 = body_of(after).content->body.nodes;
  EXPECT_EQ(std::get<TextBox>(b0[0]).layout, std::get<TextBox>(b1[0]).layout);
  EXPECT_NE(std::get<TextBox>(b0[1]).layout, std::get<TextBox>(b1[1]).layout);
  EXPECT_EQ(std::get<TextBox>(b0[2]).layout, std::get<TextBox>(b1[2]).layout);
}

TEST(CodeBlock, LinesCarryTheHighlighterColours) {
  Fixture f;
  const RenderTree t = f.render(fence("cpp", "return 0; // done"), 400);
  const auto& line = std::get<TextBox>(body_of(t).content->body.nodes[0]);
  const layout::StyledRun* keyword = layout::run_at(line.layout->runs, 0);
  const layout::StyledRun* comment = layout::run_at(line.layout->runs, 12);
  ASSERT_TRUE(keyword && comment);
  EXPECT_EQ(keyword->style.color.tag, 10);
  EXPECT_EQ(comment->style.color.tag, 13);
  // An unknown language falls back to one colour, tag 7, for the whole line.
  const RenderTree plain = f.render(fence("nonsense", "return 0;"), 400);
  const auto& p = std::get<TextBox>(body_of(plain).content->body.nodes[0]);
  for (const layout::StyledRun& r : p.layout->runs) EXPECT_EQ(r.style.color.tag, 7);
}

// The caret, hit tests and selections inside a code block whose body is scrolled.
TEST(CodeBlockGeometry, ScrolledBody) {
  Fixture f;
  f.window.viewport_height = 200;  // 120 px visible: five and a third lines
  f.options.code_line_numbers = true;
  std::string code;
  for (int i = 0; i < 20; ++i) code += (i ? "\n" : "") + std::string(50, static_cast<char>('a' + i));
  RenderTree t = f.render(fence("", code), 400);
  auto* area = std::get_if<ScrollArea>(&t.nodes[1]);
  ASSERT_TRUE(area);
  ScrollContent& c = *area->content;
  // The numbers go up to 20, two digits, so the gutter is 14 + 20 + 1 = 35 px.
  const float g = c.gutter_width;
  // The scroll position is set after layout, so the geometry calls below must read it when they
  // are called, without a new render.
  c.scroll_x = 100;
  c.scroll_y = 90;  // line 5 (index) at the top
  const uint64_t line5 = 4 + 5 * 51;
  // The caret is placed without clipping to the viewport.
  EXPECT_EQ(t.caret_rect(line5 + 12, false), (CaretRect{1 + g + 12 + 120 - 100, 39 + 12 + 90 - 90, 18}));
  EXPECT_EQ(t.caret_rect(4, false), (CaretRect{1 + g + 12 - 100, 39 + 12 - 90, 18}));
  // A press lands in the scrolled content.
  EXPECT_EQ(t.offset_at_point(1 + g + 12 + 20 + 0.5f, 39 + 12 + 9), line5 + 12);
  // A selection on a line shows only its visible part.
  const std::vector<Rect> rects = t.selection_rects(line5, line5 + 50, -1e9f, 1e9f);
  ASSERT_EQ(rects.size(), 1u);
  const Viewport v = scroll_viewport(*area);
  // Scrolled by 100, the text begins under the gutter, so the rectangle is cut at the gutter's
  // right edge. Its end would be at 36 + 12 + 400 = 448, past the body, so there the viewport's
  // edge is the limit.
  EXPECT_FLOAT_EQ(rects[0].x, 1 + g);
  EXPECT_FLOAT_EQ(rects[0].y, 39 + 12);
  EXPECT_FLOAT_EQ(rects[0].x + rects[0].width, std::min(1 + g + 12 + 500 - 100, v.x + v.width));
  // Lines scrolled out above the viewport have no selection.
  EXPECT_TRUE(t.selection_rects(4, 4 + 50, -1e9f, 1e9f).empty());
  // Moving down into the block enters at its first visible line.
  const std::optional<VerticalTarget> down = t.vertical_move_target(1 + g + 12 + 5, -10, true);
  ASSERT_TRUE(down);
  EXPECT_GE(down->offset, 4 + 4 * 51);
  EXPECT_LE(down->offset, line5 + 50);
}

// Mermaid blocks through a fake embed lookup.
struct Diagrams : Fixture {
  // The sources passed to the lookup, in call order; an empty list proves that nothing was asked.
  std::vector<std::string> asked;
  // Returned for each request, so it must be set before rendering.
  EmbedLookup answer;
  Diagrams() {
    // The closure holds this, so a Diagrams object must not be copied or moved: the lookup would
    // still write to the first one.
    options.embed_lookup = [this](EmbedKind kind, const std::string& source) {
      EXPECT_EQ(kind.kind, EmbedKind::kMermaid);
      asked.push_back(source);
      return answer;
    };
  }
};

TEST(MermaidBlock, PendingCard) {
  Diagrams d;
  // The 7 comes back below as the render key. The size is 0, so the card's 120 px height does not
  // come from the answer.
  d.answer = {7, EmbedLookup::State::Pending, 0, 0, 0, {}};
  const std::string doc = "```mermaid\ngraph TD\nA-->B\n```\n\nafter";
  const RenderTree t = d.render(doc, 700);
  EXPECT_EQ(d.asked, (std::vector<std::string>{"graph TD\nA-->B"}));
  const auto regions = nodes_of<Region>(t);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_STREQ(regions[0]->name, "diagram-toolbar");
  EXPECT_EQ(regions[0]->box, (Box{0, 0, 700, 32}));
  EXPECT_EQ(regions[0]->range_start, 0u);
  // The opening line is 11 bytes and the diagram source 14; the closing fence is left out of the
  // range.
  EXPECT_EQ(regions[0]->range_end, 11u + 14u);
  const StyledRect& card = *nodes_of<StyledRect>(t).at(0);
  EXPECT_EQ(card.box, (Box{0, 32, 700, 120}));
  EXPECT_EQ(card.radius, 8);
  const auto boxes = nodes_of<TextBox>(t);
  EXPECT_EQ(boxes.at(0)->layout->text, "正在渲染 Mermaid 图表…");
  EXPECT_FLOAT_EQ(boxes[0]->x + boxes[0]->width() / 2, 350);
  EXPECT_FLOAT_EQ(boxes.back()->y, 152 + 16);  // one em after the card
  EXPECT_TRUE(nodes_of<ScrollArea>(t).empty());
  // The card keeps the caret in the source as the picture would: at either side, and inside
  // in order while keys are typed into it.
  const auto carets = nodes_of<EmbedBox>(t);
  ASSERT_EQ(carets.size(), 1u);
  EXPECT_TRUE(carets[0]->caret_only);
  EXPECT_EQ(carets[0]->box, card.box);
  EXPECT_EQ(carets[0]->render_key, 7u);
  EXPECT_EQ(carets[0]->offset, 11u);
  EXPECT_EQ(carets[0]->end_offset(), 11u + 14u);
  for (uint64_t o : {11u, 12u, 17u, 25u}) {
    EXPECT_EQ(t.nearest_offset(o), o) << o;
    const auto caret = t.caret_rect(o, false);
    ASSERT_TRUE(caret) << o;
    EXPECT_EQ(caret->y, 32) << o;
  }
  EXPECT_EQ(t.caret_rect(11, false)->x, 0);
  EXPECT_EQ(t.caret_rect(25, false)->x, 700);
  // A press at 100 px gives the start of the source and one at 600 px its end. A step by one
  // grapheme likewise crosses the whole card at once.
  EXPECT_EQ(t.offset_at_point(100, 90), 11u);
  EXPECT_EQ(t.offset_at_point(600, 90), 25u);
  EXPECT_EQ(t.step_caret_offset(11, navigation::CaretUnit::Grapheme, true), 25u);
}

TEST(MermaidBlock, ReadyPicture) {
  struct Case {
    float w, h;
    bool scrolls;
  };
  for (const Case& c : {Case{300, 200, false}, Case{900, 100, true}}) {
    Diagrams d;
    d.answer = {9, EmbedLookup::State::Ready, c.w, c.h, 0, {}};
    const RenderTree t = d.render("p\n\n```mermaid\ngraph TD\n```", 700);
    const float top = 24 + 18;
    EXPECT_EQ(nodes_of<Region>(t).at(0)->box, (Box{0, top, 700, 32}));
    if (!c.scrolls) {
      const EmbedBox& e = *nodes_of<EmbedBox>(t).at(0);
      // Centred at (700 - 300) / 2 = 200, 8 px below the 32 px toolbar. Another 8 px under the
      // picture makes the block 32 + 8 + 200 + 8 = 248 px high.
      EXPECT_EQ(e.box, (Box{200, top + 40, 300, 200}));
      EXPECT_EQ(e.render_key, 9u);
      EXPECT_EQ(e.offset, 3u + 11u);
      EXPECT_FLOAT_EQ(t.height, top + 248);
    } else {
      ASSERT_TRUE(nodes_of<EmbedBox>(t).empty());
      // 900 px exceed the page's 700, so the picture moves into a scrolling container, and its x
      // counts from the container's content, not from the page.
      const HorizontalScroll& s = *nodes_of<HorizontalScroll>(t).at(0);
      EXPECT_FLOAT_EQ(s.content_width, 900);
      const EmbedBox& inside = std::get<EmbedBox>(s.content->nodes.at(0));
      EXPECT_EQ(inside.box.x, 0);
    }
  }
}

TEST(MermaidBlock, FailedBlankAndOtherSpellings) {
  struct Case {
    std::string language;
    std::string code;
    bool asks;
    std::string label;  // empty: no code block
    bool language_slot;
  };
  // Only the exact lower-case "mermaid" asks for a diagram, and only when its code is more than
  // white space. A failed or blank diagram shows its source as a code block without a language
  // slot; the other spellings are ordinary code and have one.
  const Case cases[] = {
      {"mermaid", "graph", true, "Mermaid · Parse error", false},
      {"mermaid", " \n\t", false, "Mermaid", false},
      {"Mermaid", "graph", false, "Mermaid", true},   // an ordinary code block
      {"mermaidx", "graph", false, "mermaidx", true},
  };
  for (const Case& c : cases) {
    Diagrams d;
    d.answer = {1, EmbedLookup::State::Failed, 0, 0, 0, "Parse error"};
    const RenderTree t = d.render(fence(c.language, c.code), 700);
    EXPECT_EQ(d.asked.size(), c.asks ? 1u : 0u) << c.language;
    EXPECT_TRUE(nodes_of<Region>(t).empty()) << c.language;
    ASSERT_EQ(nodes_of<ScrollArea>(t).size(), 1u) << c.language;
    EXPECT_EQ(nodes_of<TextBox>(t).at(0)->layout->text, c.label) << c.language;
    EXPECT_EQ(nodes_of<LanguageLabel>(t).size(), c.language_slot ? 1u : 0u) << c.language;
  }
  // The renderer's own Chinese refusal reads in the page's language.
  Diagrams d;
  d.answer = {1, EmbedLookup::State::Failed, 0, 0, 0, "未识别的 Mermaid 图表类型"};
  d.options.language = "en-US";
  EXPECT_EQ(nodes_of<TextBox>(d.render(fence("mermaid", "pie"), 700)).at(0)->layout->text,
            "Mermaid · Unknown Mermaid diagram type");
  d.options.language = "ja-JP";
  EXPECT_EQ(nodes_of<TextBox>(d.render(fence("mermaid", "pie"), 700)).at(0)->layout->text,
            "Mermaid · 認識できない Mermaid 図の種類です");
}

// A diagram's failure too long for the header ends in "…" there; the header keeps the whole text
// for its hover, and the label opens no language list. A short one needs neither.
TEST(MermaidBlock, ALongFailureIsShortenedWithItsWholeTextKept) {
  const std::string long_message = "Syntax error in text: Parse error on line 5: expected a node after the arrow "
                                   "but found the end of the line, check the edge written there";
  // The message has over 130 characters, more than 1300 px, so it overflows at both widths.
  for (const int width : {700, 300}) {
    SCOPED_TRACE(width);
    Diagrams d;
    d.answer = {1, EmbedLookup::State::Failed, 0, 0, 0, long_message};
    const RenderTree t = d.render(fence("mermaid", "graph"), static_cast<float>(width));
    const std::string shown = nodes_of<TextBox>(t).at(0)->layout->text;
    ASSERT_EQ(nodes_of<LanguageLabel>(t).size(), 1u);
    const LanguageLabel& label = *nodes_of<LanguageLabel>(t).at(0);
    EXPECT_TRUE(shown.ends_with("…")) << shown;
    EXPECT_EQ(label.whole, "Mermaid · " + long_message);
    EXPECT_FALSE(label.chooser);
  }
  Diagrams d;
  d.answer = {1, EmbedLookup::State::Failed, 0, 0, 0, "Parse error"};
  EXPECT_TRUE(nodes_of<LanguageLabel>(d.render(fence("mermaid", "graph"), 700)).empty());
  const RenderTree plain = d.render(fence("c", "int x;"), 700);
  ASSERT_EQ(nodes_of<LanguageLabel>(plain).size(), 1u);
  EXPECT_TRUE(nodes_of<LanguageLabel>(plain).at(0)->whole.empty());
  EXPECT_TRUE(nodes_of<LanguageLabel>(plain).at(0)->chooser);
}

}  // namespace
}  // namespace kova::markdown_render
