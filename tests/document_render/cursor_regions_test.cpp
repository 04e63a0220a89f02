/*
 * Checks which mouse cursor applies to which rectangle of a rendered page. The helpers build nodes
 * and pass them, with an offset and a visible rectangle, to collect_cursor_regions, which fills a
 * list. The tests compare that list whole, so the order of the regions counts as well as their
 * places. Expected boxes are in page coordinates, after the offset, scrolling and clipping.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "document_render/paint.h"

namespace kova::paint {
namespace {

namespace mr = markdown_render;
using mr::Rect;
using C = CursorStyle;

mr::RenderNode scroll_area(mr::Box box, float content_width, float body_height, float gutter = 0) {
  mr::ScrollArea a;
  a.box = box;
  a.content = std::make_unique<mr::ScrollContent>();
  a.content->content_width = content_width;
  a.content->body.height = body_height;
  a.content->gutter_width = gutter;
  a.content->scrollbar_size = 10;
  return a;
}

std::vector<CursorRegion> regions(const std::vector<mr::RenderNode>& nodes, Rect visible = {0, 0, 1000, 1000},
                                  float ox = 0, float oy = 0) {
  std::vector<CursorRegion> out;
  collect_cursor_regions(nodes, ox, oy, visible, out);
  return out;
}

TEST(CursorRegions, AScrollingTextBoxGetsItsViewportAndTheBarsItNeeds) {
  std::vector<mr::RenderNode> fits;
  // The gutter leaves 200 - 30 = 170 px. Content of 150 px and a body of 80 px fit, so no bars are
  // expected.
  fits.push_back(scroll_area({10, 20, 200, 100}, 150, 80, 30));
  EXPECT_EQ(regions(fits), (std::vector<CursorRegion>{{{40, 20, 170, 100}, C::IBeam}}));  // the inset gets none

  std::vector<mr::RenderNode> both;
  // Both directions overflow, so each 10 px bar shortens the other. The text keeps 190 x 90, and
  // the corner at (200, 110) belongs to no region.
  both.push_back(scroll_area({10, 20, 200, 100}, 500, 500));
  EXPECT_EQ(regions(both), (std::vector<CursorRegion>{{{200, 20, 10, 90}, C::Scrollbar},
                                                      {{10, 110, 190, 10}, C::Scrollbar},
                                                      {{10, 20, 190, 90}, C::IBeam}}));
}

TEST(CursorRegions, ControlsLinksCellsAndSquares) {
  std::vector<mr::RenderNode> nodes;
  nodes.push_back(mr::Region{{0, 0, 10, 10}, 0, 0, "toc"});
  nodes.push_back(mr::Region{{0, 10, 10, 10}, 0, 0, "rule"});
  nodes.push_back(mr::Region{{0, 20, 10, 10}, 0, 0, "diagram-toolbar"});
  // Of the four named regions this one gets the hand and the others the arrow, so the name
  // decides.
  nodes.push_back(mr::Region{{0, 30, 10, 10}, 0, 0, "block-details-unwrap-0"});
  nodes.push_back(mr::LinkArea{{20, 0, 30, 12}, 0, "x"});
  nodes.push_back(mr::TableCell{{60, 0, 40, 20}});
  nodes.push_back(mr::TaskCheckbox{0, 100, 100, 14, 0});
  nodes.push_back(mr::FoldToggle{1, 120, 100, 12, 0});
  nodes.push_back(mr::StyledRect{{0, 0, 500, 500}});  // no region
  // Each box moves by (5, 7), and a square's single size serves as both width and height.
  EXPECT_EQ(regions(nodes, {0, 0, 1000, 1000}, 5, 7),
            (std::vector<CursorRegion>{{{5, 7, 10, 10}, C::Arrow},
                                       {{5, 17, 10, 10}, C::Arrow},
                                       {{5, 27, 10, 10}, C::Arrow},
                                       {{5, 37, 10, 10}, C::PointingHand},
                                       {{25, 7, 30, 12}, C::PointingHand},
                                       {{65, 7, 40, 20}, C::IBeam},
                                       {{105, 107, 14, 14}, C::PointingHand},
                                       {{125, 107, 12, 12}, C::PointingHand}}));
}

TEST(CursorRegions, OnlyWhatIsVisibleIsKept) {
  std::vector<mr::RenderNode> nodes;
  nodes.push_back(mr::LinkArea{{0, 0, 100, 20}, 0, ""});
  nodes.push_back(mr::LinkArea{{0, 300, 100, 20}, 0, ""});  // below the visible band
  nodes.push_back(mr::LinkArea{{0, 50, 100, 0}, 0, ""});    // nothing left after clipping
  // The visible part runs to x 50 and from y 10 to 110, so the first link keeps only its lower
  // left 50 x 10.
  EXPECT_EQ(regions(nodes, {0, 10, 50, 100}), (std::vector<CursorRegion>{{{0, 10, 50, 10}, C::PointingHand}}));
}

TEST(CursorRegions, ASidewaysScrollingContainerNestsItsContent) {
  auto container = [](float height) {
    mr::HorizontalScroll h;
    h.box = {10, 10, 200, height};
    h.scroll_x = 30;
    h.content = std::make_unique<mr::RenderTree>();
    // On the page this link is at 10 + 40 - 30 = 20. The next one is at 10 + 400 - 30 = 380, past
    // the box's right edge at 210.
    h.content->nodes.push_back(mr::LinkArea{{40, 0, 20, 10}, 0, ""});
    h.content->nodes.push_back(mr::LinkArea{{400, 0, 20, 10}, 0, ""});  // scrolled out of view
    std::vector<mr::RenderNode> nodes;
    nodes.push_back(std::move(h));
    return nodes;
  };
  EXPECT_EQ(regions(container(40)), (std::vector<CursorRegion>{{{20, 10, 20, 10}, C::PointingHand},
                                                               {{10, 42, 200, 8}, C::Scrollbar}}));
  // Lower than the strip: no nested regions, only the strip.
  EXPECT_EQ(regions(container(6)), (std::vector<CursorRegion>{{{10, 8, 200, 8}, C::Scrollbar}}));
}

}  // namespace
}  // namespace kova::paint
