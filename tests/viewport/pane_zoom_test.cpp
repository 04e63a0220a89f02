// A zoom re-lays the panes out around the text under the pointer; the pane's next layout pass
// puts that text back where it was, whatever the windows above it did meanwhile.
#include <gtest/gtest.h>

#include "pane_rig.h"

namespace kova::viewport::testing {
namespace {

TEST(PaneZoomAnchor, TheTextUnderThePointerStaysWithinAPixel) {
  struct Case {
    const char* name;
    float zoomed_height;  // every window's height after the zoom (100 before)
  } cases[] = {{"zoom in", 150.0f}, {"zoom out", 70.0f}, {"no change", 100.0f}};
  for (const Case& c : cases) {
    // Ten windows of 100 bytes at 100 px (one byte per pixel); the primary shows the first.
    PaneRig rig(10, 100, 100.0f, 100);
    rig.advance(16);
    std::vector<std::unique_ptr<FakePaneView>> views;
    for (uint64_t s = 100; s < 600; s += 100) {
      views.push_back(std::make_unique<FakePaneView>(50 + s));
      views.back()->show(s, s + 100, 1);
      rig.pane().mounted.push_back(MountedWindow{views.back().get(), {}, 100.0f});
    }
    rig.pane().follow_caret = false;
    rig.pane().scroll_handle.max_offset = 1e6f;
    rig.scroll_to(250.0f);
    const std::pair<float, float> pointer{100.0f, 140.0f};
    rig.panes.relayout_panes(rig.host(), pointer);
    const ScrollState anchor = rig.pane().scroll_state;
    ASSERT_TRUE(anchor.is_anchor()) << c.name;
    auto before = rig.panes.pane_caret_rect(rig.host(), 0, anchor.offset);
    ASSERT_TRUE(before) << c.name;

    // The zoom: every window is laid out again at another height.
    std::vector<float> heights(rig.pane().slots.size(), c.zoomed_height);
    rig.pane().model = viewport_model::ViewportModel::from_heights(heights);
    for (auto& m : rig.pane().mounted) m.height = c.zoomed_height;
    rig.panes.scroll_pane(rig.host(), 0);
    auto after = rig.panes.pane_caret_rect(rig.host(), 0, anchor.offset);
    ASSERT_TRUE(after) << c.name;
    EXPECT_NEAR(after->y, before->y, 1.0f) << c.name;
    rig.panes.scroll_pane(rig.host(), 0);
    EXPECT_NEAR(rig.panes.pane_caret_rect(rig.host(), 0, anchor.offset)->y, before->y, 1.0f) << c.name;
  }
}

}  // namespace
}  // namespace kova::viewport::testing
