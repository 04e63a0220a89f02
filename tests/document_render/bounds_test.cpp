// Nothing is drawn outside its box: markers inside the page, labels inside their
// placeholders, chip text inside its frame, and a block's end margin kept.
#include <gtest/gtest.h>

#include "fixture.h"

namespace kova::markdown_render {
namespace {

using test::box_with;
using test::Fixture;
using test::nodes_of;

// At 10 px a character "9." takes 20 px and "1000." takes 50, so with the 8 px gap the content
// must begin at 28 and 58 px or beyond. The check against zero catches a wide marker pushed out
// through the left edge instead.
TEST(Bounds, OrderedMarkersOfManyDigitsStayInsideThePage) {
  Fixture f;
  for (const char* doc : {"9. a\n", "10. a\n", "100. a\n", "1000. a\n"}) {
    const RenderTree t = f.render(doc, 400);
    // The text up to the first space, so "10. a" looks for the marker "10.".
    const std::string number = std::string(doc).substr(0, std::string(doc).find(' '));
    const TextBox* marker = box_with(t, number);
    const TextBox* text = box_with(t, "a");
    ASSERT_TRUE(marker && text) << doc;
    EXPECT_GE(marker->x, 0.0f) << doc;
    EXPECT_LE(marker->x + marker->width() + 8, text->x + 0.01f) << doc;  // the content moves right
  }
  // A one-digit marker keeps its place: 28 px column, the number 8 px left of it.
  const RenderTree t = f.render("9. a\n", 400);
  EXPECT_FLOAT_EQ(box_with(t, "a")->x, 28);
}

TEST(Bounds, WideMarkerShiftsOnlyItsItem) {
  Fixture f;
  // Five spaces, the width of "100. ", make "more" a second paragraph of the same item, while the
  // unindented "after" ends the list.
  const RenderTree t = f.render("100. a\n\n     more\n\nafter\n", 400);
  ASSERT_TRUE(box_with(t, "a") && box_with(t, "more") && box_with(t, "after"));
  EXPECT_FLOAT_EQ(box_with(t, "more")->x, box_with(t, "a")->x);
  EXPECT_FLOAT_EQ(box_with(t, "after")->x, 0);
}

TEST(Bounds, MarkerBeforeAQuoteStandsLeftOfItsBar) {
  Fixture f;
  const RenderTree t = f.render("3. > Quote\n", 400);
  const TextBox* marker = box_with(t, "3.");
  ASSERT_TRUE(marker);
  const StyledRect* bar = nullptr;
  // The bar is recognised by its 4 px width alone, and the last such rectangle wins.
  for (const StyledRect* r : nodes_of<StyledRect>(t))
    if (r->box.width == 4) bar = r;
  ASSERT_TRUE(bar);
  EXPECT_GE(marker->x, 0.0f);
  EXPECT_LE(marker->x + marker->width(), bar->box.x);
}

TEST(Bounds, WrappedPlaceholderLabelGrowsItsBox) {
  Fixture f;
  f.options.document_folder = "/docs";
  // An empty optional gives the picture no size, which brings up the placeholder.
  f.options.image_lookup = [](const ImageSource&) { return std::optional<ImageSize>(); };
  const RenderTree t = f.render("![a rather long alternative text for the picture](x.png)\n\nnext\n", 160);
  const auto images = nodes_of<ImageBox>(t);
  ASSERT_EQ(images.size(), 1u);
  const Box box = images[0]->box;
  const TextBox* label = nullptr;
  for (const TextBox* b : nodes_of<TextBox>(t))
    if (b->layout->text.find("图片未就绪") != std::string::npos) label = b;
  ASSERT_TRUE(label);
  ASSERT_GT(label->layout->lines.size(), 1u);
  EXPECT_GE(label->y, box.y);
  EXPECT_LE(label->y + label->height(), box.y + box.height + 0.01f);
  const TextBox* next = box_with(t, "next");
  ASSERT_TRUE(next);
  // The extra label lines must push the following paragraph down as well, not only stretch the
  // frame.
  EXPECT_GE(next->y, box.y + box.height);
  // One line keeps the 64 px box.
  const RenderTree short_label = f.render("![a](x.png)\n", 400);
  EXPECT_EQ(nodes_of<ImageBox>(short_label)[0]->box.height, 64);
}

TEST(Bounds, CommentChipTextIsLaidOutAtItsCutWidth) {
  Fixture f;
  const RenderTree t = f.render("a <!-- a comment with quite a few words in it to wrap --> b\n", 150);
  // The checks sit inside the loop, so without this flag the test would pass when no chip was laid
  // out at all.
  bool seen = false;
  for (const TextBox* box : nodes_of<TextBox>(t)) {
    for (const layout::InlineBox& b : box->layout->boxes) {
      if (b.flag != static_cast<uint8_t>(InlineObjectFlag::CommentChip) || !b.nested) continue;
      seen = true;
      EXPECT_LE(b.width, 150.0f);
      EXPECT_LE(b.nested->outer_width, b.width - 20.0f + 0.01f);  // inside the padding
      EXPECT_GT(b.nested->lines.size(), 1u);
    }
  }
  EXPECT_TRUE(seen);
}

TEST(Bounds, OneLineCommentBlockKeepsItsEndMargin) {
  Fixture f;
  for (const char* doc : {"<!-- note -->\n\nnext\n", "<!--\nnote\n-->\n\nnext\n"}) {
    const RenderTree t = f.render(doc, 400);
    const TextBox* next = box_with(t, "next");
    ASSERT_TRUE(next) << doc;
    // Regions and text boxes count when their top edge is above the paragraph; plain rectangles
    // are left out. The lowest end among them plus 16 px is the earliest place for "next".
    float bottom = 0;  // of what stands above the paragraph
    for (const RenderNode& n : t.nodes) {
      const auto* r = std::get_if<Region>(&n);
      if (r && r->box.y < next->y) bottom = std::max(bottom, r->box.y + r->box.height);
    }
    for (const TextBox* b : nodes_of<TextBox>(t)) {
      if (b->y < next->y) bottom = std::max(bottom, b->y + b->height());
    }
    EXPECT_GE(next->y, bottom + 16 - 0.01f) << doc;  // one em
  }
}

}  // namespace
}  // namespace kova::markdown_render
