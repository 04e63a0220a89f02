// Scrolling and layout by mode through the real pane driver, over a real session.
#include <gtest/gtest.h>

#include "pane_host_fixture.h"
#include "window_panes/pane_viewport.h"

namespace kova::window_panes {
namespace {

using testing::line_start;
using testing::numbered_lines;

// A host over a file whose panes the viewport's own driver runs; its views are headless.
struct DrivenHost {
  // Members are destroyed in reverse order, so the host in h goes before the driver it points to
  // and before the directory with its file.
  kova::test::TempDir dir;
  viewport::PaneViewport driver{std::make_shared<viewport::SessionWindowService>(),
                                [this](bool, bool read_only) -> std::unique_ptr<HostedView> {
                                  // The lambda captures this, so a DrivenHost must stay where it
                                  // was built.
                                  auto v = std::make_unique<host::HeadlessView>(200 + made++);
                                  v->set_read_only(read_only);
                                  return v;
                                }};
  std::unique_ptr<host::HostHarness> h;
  // Declared after h, yet set to 0 before the constructor's body runs. Building the host in that
  // body means the factory sees a ready counter.
  uint64_t made = 0;

  explicit DrivenHost(const std::string& text) {
    host::HostOptions options;
    options.panes = &driver;
    h = std::make_unique<host::HostHarness>(dir.write("doc.md", text), std::nullopt, options);
  }
  host::DocumentHost& host() { return h->host(); }
  viewport::WindowPane& pane(size_t row) { return host().session().panes[row]; }
  host::HeadlessView& view(size_t row) { return static_cast<host::HeadlessView&>(*pane(row).view); }
  // Takes the place of the container's layout pass. The largest offset is the content's height
  // less the pane's, never below zero: 700 px in a 200 px pane gives 500. It is a snapshot of the
  // mounted windows, so call it again once they change.
  void lay_out(size_t row, viewport::PaneRect bounds) {
    auto& p = pane(row);
    p.scroll_handle.bounds = bounds;
    float content = viewport::kPaneTopPadding;
    for (auto& m : p.mounted) content += m.height;
    p.scroll_handle.max_offset = std::max(content - bounds.height, 0.0f);
  }
};

TEST(PaneDriverModes, AnEditInTheLeftPaneReloadsTheRightOneAtItsAnchor) {
  DrivenHost f(numbered_lines(200));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  ASSERT_TRUE(f.h->advance(50));
  f.pane(0).follow_caret = false;
  f.lay_out(0, {0, 0, 500, 200});
  ASSERT_TRUE(f.host().set_pane_layout(2));
  ASSERT_EQ(f.host().session().panes.size(), 2u);
  ASSERT_TRUE(f.h->advance(50));
  f.lay_out(1, {508, 0, 492, 200});
  f.pane(1).scroll_handle.offset = -300;
  // With no scroll request pending, the anchor checked after the edit has to come from what the
  // pane is showing.
  f.pane(1).scroll_state = ScrollState::idle();

  ASSERT_TRUE(f.view(0).select(line_start(150), line_start(150)));
  ASSERT_TRUE(f.view(0).type("x"));
  ASSERT_TRUE(f.h->wait());
  const uint64_t revision = f.host().revision();
  EXPECT_FALSE(f.pane(0).stale);
  ASSERT_TRUE(f.pane(1).stale);
  EXPECT_EQ(f.pane(1).scroll_state.offset, line_start(16));
  // The stale pane waits 150 ms before it reloads: at 149 it still shows the older revision, and
  // one more millisecond starts the load.
  ASSERT_TRUE(f.h->advance(149));
  EXPECT_TRUE(f.pane(1).stale);
  EXPECT_LT(shown_range(f.view(1))->revision, revision);
  ASSERT_TRUE(f.h->advance(1));
  ASSERT_TRUE(f.h->wait());
  auto right = shown_range(f.view(1));
  ASSERT_TRUE(right);
  EXPECT_EQ(right->revision, revision);
  EXPECT_TRUE(holds_offset(*right, line_start(16), f.host().session().document_length));
  EXPECT_FALSE(f.pane(1).stale);
  EXPECT_EQ(f.pane(1).scroll_state.offset, line_start(16));
  // The run starts over around the new window, and the next layout pass puts the anchor back
  // even when the container forgot its offset.
  ASSERT_TRUE(f.h->advance(50));
  f.lay_out(1, {508, 0, 492, 200});
  f.pane(1).scroll_handle.offset = 0;
  f.driver.scroll_pane(f.host(), 1);
  // The second pass must leave the anchor where the first one put it.
  f.driver.scroll_pane(f.host(), 1);
  auto box = f.driver.pane_caret_rect(f.host(), 1, line_start(16));
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->y, 52.0f, 1.0f);
}

TEST(PaneDriverModes, SwitchingBackToOnePaneWhileTheOtherComposesIsBusy) {
  DrivenHost f(numbered_lines(40));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  ASSERT_TRUE(f.host().set_pane_layout(2));
  f.view(1).set_composing(true);
  auto r = f.host().set_pane_layout(0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, EditWindowError::Kind::Busy);
  // The refusal must come before any pane is removed, or the unfinished composition would lose its
  // view.
  EXPECT_EQ(f.host().session().panes.size(), 2u);
  f.view(1).set_composing(false);
  ASSERT_TRUE(f.h->wait());
  // The same session accepts a one-pane layout once composing has ended, so the refusal leaves
  // nothing locked.
  ASSERT_TRUE(f.host().set_pane_layout(1));
  EXPECT_EQ(f.host().session().panes.size(), 1u);
  EXPECT_FALSE(f.pane(0).semantic);
}

}  // namespace
}  // namespace kova::window_panes
