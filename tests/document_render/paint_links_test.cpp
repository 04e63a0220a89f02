// The links of a painted window: targets, the link under a point, and hover areas.
#include <gtest/gtest.h>

#include "document_render/paint_links.h"
#include "fixture.h"

namespace kova::paint {
namespace {

using markdown_parser::EventKind;
using markdown_parser::Tag;
using markdown_render::Rect;
using markdown_render::RenderTree;
using markdown_render::TextBox;
using markdown_render::test::Fixture;

// Checks how the links of a parsed window become ranges of source offsets, and how those ranges
// are found again in a laid-out tree. window_link_targets and window_footnote_references read the
// events of a ParsedWindow, which comes from link_parse or is filled by hand. WrappedLinks then
// passes the targets with a rendered tree to link_target_at and link_hitboxes. The two sides meet
// only through source offsets, so the tree and the targets must come from the same text.
parse::ParsedWindow link_parse(const std::string& markdown) {
  WindowIdentity identity;
  identity.window_end = markdown.size();
  return parse::parse_window(identity, std::make_shared<const std::string>(markdown), ParseContext{});
}

// A start event is enough to make a target, since its range already spans the whole link; no end
// event is added.
WindowEvent link_start(uint64_t start, uint64_t end, std::string destination) {
  WindowEvent e = WindowEvent::tagged(EventKind::start, Tag::link, start, end);
  e.destination = std::move(destination);
  return e;
}

TEST(PaintLinks, TargetsAreSortedAndNeverOverlap) {
  struct Case {
    const char* name;
    std::vector<WindowEvent> events;
    // A start that falls inside the target before it is moved to that target's end, so 5 to 15
    // after 0 to 10 becomes 10 to 15, and a range with nothing left is dropped. The HTML tag's
    // text is 15 bytes long, which puts its end at 4 + 15 = 19 and not at the event's 20.
    std::vector<LinkTarget> want;
  } cases[] = {
      {"sorted by start", {link_start(20, 30, "b"), link_start(0, 10, "a")}, {{"a", 0, 10}, {"b", 20, 30}}},
      {"one of two over one range", {link_start(0, 10, "a"), link_start(0, 10, "b")}, {{"a", 0, 10}}},
      {"a later start begins after the one before", {link_start(0, 10, "a"), link_start(5, 15, "b")},
       {{"a", 0, 10}, {"b", 10, 15}}},
      {"the shorter first on one start", {link_start(0, 20, "long"), link_start(0, 10, "short")},
       {{"short", 0, 10}, {"long", 10, 20}}},
      {"a link without a destination", {link_start(0, 10, "")}, {}},
      {"a footnote reference", {WindowEvent::make(EventKind::footnote_reference, 3, 7, "a")}, {{"#fn-a", 3, 7}}},
      {"an HTML tag with an href",
       {WindowEvent::make(EventKind::inline_html, 4, 20, "<a href=\"x.md\">"),
        WindowEvent::make(EventKind::inline_html, 30, 34, "</a>")},
       {{"x.md", 4, 19}}},
  };
  for (const auto& c : cases) {
    parse::ParsedWindow w;
    w.events = c.events;
    EXPECT_EQ(window_link_targets(w), c.want) << c.name;
  }
}

TEST(PaintLinks, ParsedLinksAndFootnotesAreTargets) {
  const auto targets = window_link_targets(link_parse("[a](one.md) x[^n] <a href=\"two\">b</a>\n\n[^n]: note\n"));
  ASSERT_EQ(targets.size(), 3u);
  // The range covers the full Markdown of the link, brackets and destination included: 3 + 8 = 11
  // bytes.
  EXPECT_EQ(targets[0], (LinkTarget{"one.md", 0, 11}));
  EXPECT_EQ(targets[1].target, "#fn-n");
  EXPECT_EQ(targets[2].target, "two");
}

TEST(PaintLinks, AFootnoteSupInATableIsATargetAndOutsideOneItIsNot) {
  const std::string sup = "<sup class=\"footnote-ref\" data-footnote-id=\"n\">1</sup>";
  const std::string in_table = "| a |\n|---|\n| x" + sup + " |\n";
  const auto targets = window_link_targets(link_parse(in_table));
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].target, "#fn-n");
  EXPECT_EQ(targets[0].start, in_table.find("<sup"));
  // The 6 is the length of the closing tag, which belongs to the target.
  EXPECT_EQ(targets[0].end, in_table.find("</sup>") + 6);
  EXPECT_TRUE(window_link_targets(link_parse("x" + sup + "\n")).empty());
}

TEST(PaintLinks, FootnoteReferencesCarryTheTextTheirCardShowsFirst) {
  const std::string long_note(400, 'x');
  std::string wide;
  // One character more than the limit, at three bytes each, so a cut made by bytes would keep 120
  // characters instead of 360.
  for (int i = 0; i < 361; ++i) wide += "注";
  struct Case {
    const char* name;
    std::string markdown;
    std::vector<std::pair<std::string, std::string>> want;  // label, preview
  } cases[] = {
      {"a definition, trimmed", "a[^1]\n\n[^1]:   The note.  \n", {{"1", "The note."}}},
      {"lines of a definition", "a[^n]\n\n[^n]: one\n    two\n", {{"n", "one\n    two"}}},
      {"an empty definition", "a[^e]\n\n[^e]:\n", {{"e", ""}}},
      {"the first of two definitions", "a[^d]\n\n[^d]: first\n\n[^d]: second\n", {{"d", "first"}}},
      {"two references in order", "a[^2] b[^1]\n\n[^1]: one\n\n[^2]: two\n", {{"2", "two"}, {"1", "one"}}},
      {"cut at 360 characters", "a[^l]\n\n[^l]: " + long_note + "\n", {{"l", std::string(360, 'x')}}},
      {"characters, not bytes", "a[^w]\n\n[^w]: " + wide + "\n", {{"w", wide.substr(0, 360 * 3)}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& r : window_footnote_references(link_parse(c.markdown))) {
      got.emplace_back(r.label, r.preview);
      // The offsets must cut exactly the bracketed label out of the source, without the text
      // around it.
      EXPECT_EQ(c.markdown.substr(r.start, r.end - r.start), "[^" + r.label + "]") << c.name;
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
  // A reference whose definition lies outside the window.
  parse::ParsedWindow w = link_parse("a[^gone]\n");
  // The event is put in by hand, with 1 to 8 covering the seven bytes of "[^gone]". Lacking a
  // definition, the reference gets a prompt as its preview, whereas an empty definition gives an
  // empty string.
  w.events = {WindowEvent::make(EventKind::footnote_reference, 1, 8, "gone")};
  EXPECT_EQ(window_footnote_references(w),
            (std::vector<FootnoteReference>{{"gone", 1, 8, "脚注 gone · 点击查看"}}));
}

TEST(PaintLinks, AFootnoteSupInATableComesAfterTheReferenceNodes) {
  const std::string sup = "<sup class=\"footnote-ref\" data-footnote-id=\"t\">1</sup>";
  const std::string text = "| a |\n|---|\n| x" + sup + " |\n\nb[^p]\n\n[^t]: in a table\n\n[^p]:\n";
  const auto refs = window_footnote_references(link_parse(text));
  ASSERT_EQ(refs.size(), 2u);
  // The table stands first in the text, yet its reference comes second, so the list is not ordered
  // by start.
  EXPECT_EQ(refs[0].label, "p");
  EXPECT_EQ(refs[0].preview, "");
  EXPECT_EQ(refs[1], (FootnoteReference{"t", text.find("<sup"), text.find("</sup>") + 6, "in a table"}));
}

// "[aaaa bbbb cccc](u) [dd](v)" at 100 px: "aaaa bbbb " on line 0, "cccc dd" on line 1
// (10 px a character, 24 px a line).
class WrappedLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string text = "[aaaa bbbb cccc](u) [dd](v)";
    tree = f.render(text, 100);
    targets = window_link_targets(link_parse(text));
    box = markdown_render::test::box_with(tree, "aaaa bbbb cccc dd");
    // A fatal failure in SetUp keeps the test body from running, so the tests can use box and
    // index targets without checking again.
    ASSERT_TRUE(box);
    ASSERT_EQ(targets.size(), 2u);
  }
  // Takes a point relative to the text box and adds the box position and the tree's origin. The
  // default clip reaches a million pixels each way, so it does not limit the hits.
  std::optional<std::string> at(float x, float y, Rect clip = {-1e6f, -1e6f, 2e6f, 2e6f}) {
    return link_target_at(tree, targets, kOx, kOy, clip, kOx + box->x + x, kOy + box->y + y);
  }
  // Two different, nonzero offsets, so that an origin left out or swapped shows up in the exact
  // rectangle checked below.
  static constexpr float kOx = 7, kOy = 3;
  Fixture f;
  RenderTree tree;
  std::vector<LinkTarget> targets;
  const TextBox* box = nullptr;
};

TEST_F(WrappedLinks, AWrappedLinkHitsOnBothLinesAndTheSpaceBetweenLinksOnNone) {
  struct Case {
    // At 10 px a character and 24 px a line, x 45 and y 36 mean character 4 of the second line,
    // the space after "cccc". That line ends at 70, so 85 is past it, and y 60 is below the two
    // lines' 48.
    float x, y;
    std::optional<std::string> want;
  } cases[] = {
      {5, 12, "u"},             // "aaaa"
      {65, 12, "u"},            // "bbbb"
      {15, 36, "u"},            // "cccc" on the second line
      {45, 36, std::nullopt},   // the space between the links
      {55, 36, "v"},            // "dd"
      {85, 36, std::nullopt},   // past the end of the line
      {15, 60, std::nullopt},   // below the paragraph
  };
  for (const auto& c : cases) EXPECT_EQ(at(c.x, c.y), c.want) << c.x << "," << c.y;
  // Only what lies inside the clip hits.
  const Rect first_line{kOx + box->x, kOy + box->y, 100, 24};
  EXPECT_EQ(at(5, 12, first_line), "u");
  EXPECT_EQ(at(15, 36, first_line), std::nullopt);
}

TEST_F(WrappedLinks, HoverAreasCoverEachDrawnLineWithThePointingHand) {
  framework::HitBoxList boxes;
  const Rect clip{0, 0, 1000, 1000};
  const auto areas = link_hitboxes(tree, targets, kOx, kOy, clip, boxes);
  ASSERT_EQ(areas.size(), 3u);  // two lines of the wrapped link, one of the short link
  ASSERT_EQ(boxes.boxes().size(), 3u);
  for (size_t i = 0; i < areas.size(); ++i) {
    const auto& b = boxes.boxes()[i];
    EXPECT_EQ(b.id, kLinkHoverId);
    // The index is the position in the returned areas, which leads from a registered box back to
    // its link.
    EXPECT_EQ(b.index, i);
    EXPECT_EQ(b.cursor, Qt::PointingHandCursor);
    EXPECT_TRUE(b.hover_only);
    EXPECT_EQ(b.rect, areas[i].area);
    EXPECT_EQ(areas[i].cursor, Qt::PointingHandCursor);
  }
  // The second area is the rest of the wrapped link: "cccc" is 4 × 10 = 40 wide and starts one
  // line, 24 px, down.
  EXPECT_EQ(areas[1].area, QRectF(kOx + box->x, kOy + box->y + 24, 40, 24));
  // Nothing is registered outside the clip.
  framework::HitBoxList none;
  // This clip ends at y 2, above the tree's origin at y 3, so no line reaches into it.
  EXPECT_TRUE(link_hitboxes(tree, targets, kOx, kOy, {0, 0, 1000, 2}, none).empty());
  EXPECT_TRUE(none.boxes().empty());
}

}  // namespace
}  // namespace kova::paint
