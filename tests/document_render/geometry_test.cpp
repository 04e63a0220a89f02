// Caret, hit-test, vertical-move, step and selection geometry over fixed documents on
// the fake text system: ASCII advances 10 px, body lines 24 px, paragraphs one em
// (16 px) apart.
#include <gtest/gtest.h>

#include "fixture.h"

namespace kova::markdown_render {
namespace {

using test::Fixture;
using test::nodes_of;

// "aaaa bbbb" wraps at 60 px after the space: line 0 holds bytes 0..5, line 1 5..9.
struct Wrapped : ::testing::Test {
  Fixture f;
  RenderTree tree = f.render("aaaa bbbb", 60);
};

TEST_F(Wrapped, CaretRects) {
  struct Case {
    uint64_t offset;
    bool prefer_line_end;
    CaretRect rect;
  };
  const Case cases[] = {
      {0, false, {0, 0, 24}},
      {2, false, {20, 0, 24}},
      {4, true, {40, 0, 24}},
      {5, false, {0, 24, 24}},   // the space ends line 0, so 5 is no shared boundary
      {5, true, {0, 24, 24}},
      {7, true, {20, 24, 24}},   // away from a boundary the preference changes nothing
      {9, false, {40, 24, 24}},
      {50, false, {40, 24, 24}},  // past the end: the nearest span
  };
  for (const Case& c : cases) EXPECT_EQ(tree.caret_rect(c.offset, c.prefer_line_end), c.rect) << c.offset;
}

TEST_F(Wrapped, OffsetAtPoint) {
  struct Case {
    float x, y;
    uint64_t offset;
  };
  const Case cases[] = {
      {-30, 30, 5},   // left of a line: its start
      {15, 5, 1},     // halfway between two stops: the earlier
      {16, 5, 2},
      {500, 30, 9},
      {25, -40, 2},   // above the box: the first line
      {25, 400, 7},   // below it: the last line
  };
  for (const Case& c : cases) EXPECT_EQ(tree.offset_at_point(c.x, c.y), c.offset) << c.x << "," << c.y;
}

TEST_F(Wrapped, VerticalMoves) {
  struct Case {
    float x, y;
    bool down;
    std::optional<VerticalTarget> target;
  };
  const Case cases[] = {
      {15, 24, true, VerticalTarget{6, 36}},  // from the bottom of line 0
      {15, 24, false, VerticalTarget{1, 12}},  // from the top of line 1
      {15, 48, true, std::nullopt},            // nothing below the last line
      {15, 0, false, std::nullopt},
      {100, 24, true, VerticalTarget{9, 36}},
  };
  for (const Case& c : cases) EXPECT_EQ(tree.vertical_move_target(c.x, c.y, c.down), c.target) << c.x << "," << c.y;
}

TEST_F(Wrapped, EdgesAndSelection) {
  EXPECT_EQ(tree.edge_offset(7, false, false), 5u);
  EXPECT_EQ(tree.edge_offset(7, true, false), 9u);
  EXPECT_EQ(tree.edge_offset(5, false, true), 5u);
  EXPECT_EQ(tree.edge_offset(2, true, false), 4u);
  const std::vector<Rect> rects = tree.selection_rects(2, 7, 0, 100);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0], (Rect{20, 0, 20, 24}));  // the breaking space is not drawn
  EXPECT_EQ(rects[1], (Rect{0, 24, 20, 24}));
  EXPECT_TRUE(tree.selection_rects(3, 3, 0, 100).empty());
  EXPECT_TRUE(tree.selection_rects(2, 7, 60, 100).empty());  // clipped away
}

// Ideographs wrap between characters: byte 6 ends line 0 and starts line 1.
TEST(Geometry, SoftWrapBoundary) {
  Fixture f;
  const RenderTree t = f.render("一二三四五六", 50);
  struct Case {
    uint64_t offset;
    bool prefer_line_end;
    CaretRect rect;
  };
  const Case cases[] = {
      {6, false, {0, 24, 24}},  // the start of the next visual line
      {6, true, {40, 0, 24}},   // or the end of the previous one
      {3, true, {20, 0, 24}},
      {18, false, {40, 48, 24}},
  };
  for (const Case& c : cases) EXPECT_EQ(t.caret_rect(c.offset, c.prefer_line_end), c.rect) << c.offset;
  EXPECT_EQ(t.edge_offset(6, true, true), 6u);
  EXPECT_EQ(t.edge_offset(6, true, false), 12u);
  EXPECT_EQ(t.edge_offset(6, false, true), 0u);
}

// The caret's fragment: nearest the wanted offset, a tie to the one holding the caret, a full
// tie to the earlier.
TEST(Geometry, CaretFragmentChoice) {
  struct Fragment {
    uint64_t start, end;
    bool never_holds;
  };
  struct Case {
    std::vector<Fragment> fragments;
    uint64_t wanted, caret;
    bool affinity;
    std::optional<size_t> index;
    uint64_t distance;
  };
  const Case cases[] = {
      {{{0, 10, false}, {10, 20, false}}, 10, 10, true, 1, 0},   // the second holds 10 downstream
      {{{0, 10, false}, {10, 20, false}}, 10, 10, false, 0, 0},  // the first holds it upstream
      {{{0, 10, true}, {10, 20, false}}, 10, 10, true, 1, 0},    // flagged at 0 loses to a holder at 0
      {{{0, 10, true}, {11, 20, false}}, 10, 11, true, 0, 0},    // and beats one at distance 1
      {{{0, 5, false}, {5, 9, false}}, 7, 3, false, 1, 0},       // distance first, holding second
      {{{0, 4, false}, {8, 9, false}}, 6, 100, true, 0, 2},      // a full tie keeps the earlier
      {{{3, 4, false}}, 10, 10, true, 0, 6},
      {{}, 10, 10, true, std::nullopt, UINT64_MAX},
  };
  for (const Case& c : cases) {
    CaretFragmentChoice choice{c.wanted, c.caret, c.affinity};
    for (const Fragment& f : c.fragments) choice.offer(f.start, f.end, f.never_holds);
    EXPECT_EQ(choice.index, c.index) << c.wanted << " " << c.affinity;
    EXPECT_EQ(choice.best_distance, c.distance) << c.wanted << " " << c.affinity;
  }
  // A starting best: only a nearer fragment, or an equally near one holding the caret, replaces it.
  CaretFragmentChoice start{10, 10, true, 0};
  EXPECT_FALSE(start.offer(0, 10));
  EXPECT_TRUE(start.offer(10, 20));
}

TEST(Geometry, PointBetweenBlocks) {
  Fixture f;
  const RenderTree t = f.render("aa\n\nbb", 400);  // boxes at 0..24 and 40..64
  struct Case {
    float y;
    uint64_t offset;
  };
  const Case cases[] = {{30, 0}, {32, 0}, {33, 4}, {50, 4}};  // nearer block; a tie keeps the earlier
  for (const Case& c : cases) EXPECT_EQ(t.offset_at_point(4, c.y), c.offset) << c.y;
}

struct WithImage : ::testing::Test {
  Fixture f;
  RenderTree tree;
  WithImage() {
    f.options.document_folder = "/d";
    f.options.image_lookup = [](const ImageSource&) { return std::optional<ImageSize>(ImageSize{100, 50}); };
    tree = f.render("![i](a.png)\n\nnext", 400);  // image 0..11 at 0,0 100x50; "next" 13..17 at y 66
  }
};

TEST_F(WithImage, Layout) {
  const auto images = nodes_of<ImageBox>(tree);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0]->box, (Box{0, 0, 100, 50}));
  EXPECT_EQ(images[0]->range_start, 0u);
  EXPECT_EQ(images[0]->range_end, 11u);
  EXPECT_EQ(nodes_of<TextBox>(tree).back()->y, 66);
}

TEST_F(WithImage, HalvesAndMoves) {
  EXPECT_EQ(tree.offset_at_point(20, 25), 0u);
  EXPECT_EQ(tree.offset_at_point(70, 25), 11u);
  EXPECT_EQ(tree.offset_at_point(300, 25), 11u);
  EXPECT_EQ(tree.caret_rect(0, false), (CaretRect{0, 0, 50}));
  EXPECT_EQ(tree.caret_rect(11, false), (CaretRect{100, 0, 50}));  // no text span holds 11
  EXPECT_EQ(tree.vertical_move_target(20, 66, false), (VerticalTarget{0, 25}));  // from the top of "next"
  EXPECT_EQ(tree.vertical_move_target(80, 66, false), (VerticalTarget{11, 25}));
  EXPECT_EQ(tree.vertical_move_target(20, 50, true), (VerticalTarget{15, 78}));  // from the image's bottom
  EXPECT_EQ(tree.step_caret_offset(0, navigation::CaretUnit::Grapheme, true), 11u);
  EXPECT_EQ(tree.step_caret_offset(11, navigation::CaretUnit::Grapheme, true), 13u);
  EXPECT_EQ(tree.step_caret_offset(13, navigation::CaretUnit::Grapheme, false), 11u);
  EXPECT_EQ(tree.nearest_offset(12), 11u);
  EXPECT_EQ(tree.object_at(50, 20), 0u);
}

// The caret at the end of an image whose paragraph begins at that same offset is
// drawn in the paragraph; with prefer_line_end at the image's right edge.
TEST(Geometry, ImageEndFollowedByParagraph) {
  Fixture f;
  layout::ParagraphInput in;
  in.text = "next";
  in.font_size = 16;
  in.line_height = 24;
  RenderTree t;
  t.nodes.emplace_back(ImageBox{{0, 0, 100, 50}, 0, 11, kova::ImageSource("/a.png")});
  t.nodes.emplace_back(TextBox{0, 66, layout_text_block(nullptr, in, 400, f.window), {{0, 4, 11, 15, true}}});
  EXPECT_EQ(t.caret_rect(11, false), (CaretRect{0, 66, 24}));
  EXPECT_EQ(t.caret_rect(11, true), (CaretRect{100, 0, 50}));
  EXPECT_EQ(t.edge_offset(11, true, false), 15u);
  EXPECT_EQ(t.edge_offset(11, true, true), 11u);
}

TEST(Geometry, StepsOverHiddenSyntax) {
  Fixture f;
  // The footnote label stands for its whole source "[^a]" (1..5), not verbatim.
  const RenderTree fn = f.render("x[^a] y\n\n[^a]: n", 400);
  struct Case {
    uint64_t from;
    bool forward;
    std::optional<uint64_t> to;
  };
  const Case fn_cases[] = {{1, true, 5}, {5, false, 1}, {0, true, 1}, {5, true, 6}};
  for (const Case& c : fn_cases)
    EXPECT_EQ(fn.step_caret_offset(c.from, navigation::CaretUnit::Grapheme, c.forward), c.to) << c.from;

  // Hidden emphasis markers: "a **b** c" shows "a b c"; source 2 and 4 are one place.
  const RenderTree em = f.render("a **b** c", 400);
  const Case em_cases[] = {{2, true, 5}, {4, true, 5}, {5, true, 8}, {8, false, 5}, {5, false, 2}, {0, false, std::nullopt}};
  for (const Case& c : em_cases)
    EXPECT_EQ(em.step_caret_offset(c.from, navigation::CaretUnit::Grapheme, c.forward), c.to) << c.from;
  EXPECT_EQ(em.step_caret_offset(0, navigation::CaretUnit::Word, true), 1u);
}

// A definition with nothing after its label still has a place to type its note: after ": ",
// beside the label, as an empty heading keeps one after its markers.
TEST(Geometry, EmptyFootnoteDefinitionKeepsACaretAfterItsColon) {
  struct Case {
    const char* doc;
    uint64_t after_colon;
  } cases[] = {
      {"x[^1]\n\n[^1]: ", 13}, {"x[^1]\n\n[^1]:", 12}, {"x[^1]\n\n[^1]: \r\n", 13}, {"x[^1]\n\n[^1]:   \n", 15},
  };
  Fixture f;
  for (const Case& c : cases) {
    const RenderTree t = f.render(c.doc, 400);
    EXPECT_EQ(t.nearest_offset(c.after_colon), c.after_colon) << c.doc;
    const auto label = t.caret_rect(7, false), content = t.caret_rect(c.after_colon, false);
    ASSERT_TRUE(label && content) << c.doc;
    EXPECT_GT(content->x, label->x) << c.doc;  // beside the label, not over it
  }
}

// A block whose last inline node hides closing source ends with a stop after that source: the
// end of the block, where Ctrl+End and End put the caret, lies outside the link or emphasis, drawn
// at the end of the shown text; a closing sequence or setext underline gets no stop.
TEST(Geometry, ABlockEndsOutsideItsLastInlineNode) {
  struct Case {
    const char* doc;
    uint64_t end;         // the block's end: after the last inline node's source
    uint64_t shown_end;   // the end of the shown text's last span, drawn at the same place
    uint64_t past;        // an offset past the block that snaps to its end
  } cases[] = {
      {"see [label](http://x)\n", 21, 10, 22},
      {"see [label](http://x \"t\")", 25, 10, 25},
      {"a *em*\n\nnext", 6, 5, 7},
      {"# Title *x*\n", 11, 10, 12},
      {"Title [l](u)\n===\n", 12, 8, 14},
      {"- item [l](u)\n", 13, 9, 14},
  };
  Fixture f;
  for (const Case& c : cases) {
    const RenderTree t = f.render(c.doc, 400);
    EXPECT_EQ(t.nearest_offset(c.past), c.end) << c.doc;
    EXPECT_EQ(t.nearest_offset(c.end), c.end) << c.doc;
    const auto end = t.caret_rect(c.end, false), shown = t.caret_rect(c.shown_end, false);
    ASSERT_TRUE(end && shown) << c.doc;
    EXPECT_EQ(*end, *shown) << c.doc;
  }
  // A heading's closing sequence stays out of reach: typing there would join it to the title.
  const RenderTree closed = f.render("# Title ##\n", 400);
  EXPECT_EQ(closed.nearest_offset(10), 7u);
}

TEST(Geometry, SelectionAcrossARule) {
  Fixture f;
  const RenderTree t = f.render("a\n\n---\n\nb", 400);
  const std::vector<Rect> rects = t.selection_rects(0, 9, 0, 1000);
  const std::vector<Rect> expected = {{0, 0, 10, 24}, {0, 40, 400, 25}, {0, 81, 10, 24}};
  EXPECT_EQ(rects, expected);
  EXPECT_EQ(t.selection_rects(4, 4, 0, 1000), std::vector<Rect>{});
}

TEST(Geometry, ScrollAreaViewport) {
  auto area = [](float content_width, float content_height) {
    ScrollArea a;
    a.box = {0, 0, 200, 100};
    a.content = std::make_unique<ScrollContent>();
    a.content->gutter_width = 20;
    a.content->scrollbar_size = 10;
    a.content->content_width = content_width;
    a.content->body.height = content_height;
    return a;
  };
  struct Case {
    float cw, ch;
    float width, height;
  };
  const Case cases[] = {
      {100, 50, 180, 100},   // fits: the box minus the gutter
      {400, 50, 180, 90},    // wider: a horizontal bar
      {100, 300, 170, 100},  // taller: a vertical bar
      {400, 300, 170, 90},   // both
      {185, 95, 170, 90},    // the horizontal bar makes the vertical one needed
      {175, 105, 170, 90},   // and the other way round
  };
  for (const Case& c : cases) {
    const Viewport v = scroll_viewport(area(c.cw, c.ch));
    EXPECT_EQ(v.width, c.width) << c.cw << "x" << c.ch;
    EXPECT_EQ(v.height, c.height) << c.cw << "x" << c.ch;
  }
  ScrollArea tiny = area(1000, 1000);
  tiny.box = {0, 0, 20, 5};
  EXPECT_EQ(scroll_viewport(tiny).width, 1);
  EXPECT_EQ(scroll_viewport(tiny).height, 1);
}

TEST(Geometry, HorizontalScrollClipsTheCaret) {
  Fixture f;
  RenderTree t = f.render(std::string(50, 'w'), 200);  // a 500 px word in a 200 px strip
  auto* strip = std::get_if<HorizontalScroll>(&t.nodes[0]);
  ASSERT_TRUE(strip);
  EXPECT_EQ(t.caret_rect(10, false), (CaretRect{100, 0, 24}));
  EXPECT_EQ(t.caret_rect(20, false), (CaretRect{198.5f, 0, 24}));  // never closer than 1.5 px to the edge
  EXPECT_FALSE(t.caret_rect(30, false));                           // scrolled out of sight
  strip->scroll_x = 250;
  EXPECT_EQ(t.caret_rect(30, false), (CaretRect{50, 0, 24}));
  EXPECT_EQ(t.offset_at_point(0, 10), 25u);
  const std::vector<Rect> rects = t.selection_rects(20, 30, 0, 100);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0], (Rect{0, 0, 50, 24}));
}

TEST(Geometry, HeapSizeAndLayoutVisits) {
  Fixture f;
  const RenderTree t = f.render("one\n\ntwo\n\n---", 400);
  layout::ParagraphLayoutCache cache;
  t.visit_text_layouts(cache);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_GT(t.heap_size(), t.nodes.capacity() * sizeof(RenderNode));
}

}  // namespace
}  // namespace kova::markdown_render
