/*
 * Drives a pane host through switches between one pane and two and checks what the panes keep.
 * Each test builds a fixture over generated text, usually lays panes out, calls `set_pane_layout`
 * (2 splits, 0 and 1 collapse) and then reads pane state and the range each view shows. Time moves
 * when a test advances the fixture, and `wait` lets pending work finish, so the order of these
 * calls is part of what is tested. The later tests list extra windows by hand to see which of them
 * a split opens and where it stops.
 */
#include <gtest/gtest.h>

#include "pane_host_fixture.h"

namespace kova::window_panes {
namespace {

using testing::line_start;
using testing::numbered_lines;
using testing::PaneHost;

TEST(PaneModes, SplitAddsASourcePaneOverTheSameWindow) {
  struct Case {
    bool source_semantic;
    // The 1000 px pane is shared out as 500 + 8 + 492, the 8 px being the gap between the panes.
    // `source_semantic` decides which of the two gets the wider share.
    float semantic_width, source_width;
  } cases[] = {{false, 500, 492}, {true, 492, 500}};
  for (const Case& c : cases) {
    PaneHost f(numbered_lines(50));
    ASSERT_TRUE(f.h->ok()) << f.h->error();
    f.driver.source_semantic = c.source_semantic;
    f.lay_out(0, {0, 0, 1000, 400});
    // Set before the split so that the check below can see it being cleared; a pane held by an
    // anchor no longer follows the caret.
    f.pane(0).follow_caret = true;
    const uint64_t renders = f.host().render_requests();
    const uint64_t generation = f.pane(0).generation;
    ASSERT_TRUE(f.host().set_pane_layout(2));
    ASSERT_EQ(f.panes().size(), 2u);
    EXPECT_GT(f.host().render_requests(), renders);
    // The first pane is not reset; it keeps its place through the captured anchor.
    EXPECT_EQ(f.pane(0).generation, generation);
    EXPECT_EQ(f.pane(0).scroll_state, ScrollState::anchor(0, 0, ScrollTarget::Top, false));
    EXPECT_FALSE(f.pane(0).follow_caret);
    EXPECT_TRUE(f.pane(0).semantic);
    EXPECT_FALSE(f.pane(1).semantic);
    EXPECT_EQ(f.view(1).editor_mode(), 0);
    auto left = shown_range(f.view(0)), right = shown_range(f.view(1));
    ASSERT_TRUE(left && right);
    // Both panes must open on the same bytes at the host's current revision, or the text would
    // differ from one side to the other.
    EXPECT_EQ(right->start, left->start);
    EXPECT_EQ(right->end, left->end);
    EXPECT_EQ(right->revision, f.host().revision());
    EXPECT_EQ(f.pane(0).width, c.semantic_width);
    EXPECT_EQ(f.pane(1).width, c.source_width);
    EXPECT_NE(f.pane(0).id, f.pane(1).id);

    // Already split: success, and nothing is laid out again.
    const uint64_t again = f.host().render_requests();
    // The cleared width is a tripwire: a second call that laid the panes out again would fill it
    // in, so finding it still empty proves that the call returned early.
    f.pane(0).width.reset();
    ASSERT_TRUE(f.host().set_pane_layout(2));
    EXPECT_EQ(f.host().render_requests(), again);
    EXPECT_EQ(f.panes().size(), 2u);
    EXPECT_FALSE(f.pane(0).width);
  }
}

// Mode 0 leaves a semantic pane and mode 1 a source pane, in both cases by changing the surviving
// pane in place: its id stays the same. The width it ends with is the whole area, 500 + 8 + 492 =
// 1000, gap included.
TEST(PaneModes, CollapsingKeepsTheActivePaneWithBothWidths) {
  struct Case {
    uint8_t mode;
    bool semantic;
    uint8_t editor_mode;
  } cases[] = {{0, true, 1}, {1, false, 0}};
  for (const Case& c : cases) {
    PaneHost f(numbered_lines(50));
    ASSERT_TRUE(f.h->ok()) << f.h->error();
    ASSERT_TRUE(f.host().set_pane_layout(2));
    f.lay_out(0, {0, 0, 500, 400});
    f.lay_out(1, {508, 0, 492, 400});
    const uint64_t kept = f.pane(0).id;
    ASSERT_TRUE(f.host().set_pane_layout(c.mode));
    ASSERT_EQ(f.panes().size(), 1u);
    EXPECT_EQ(f.pane(0).id, kept);
    EXPECT_EQ(f.host().session().active_pane, 0u);
    EXPECT_EQ(f.pane(0).semantic, c.semantic);
    EXPECT_EQ(f.view(0).editor_mode(), c.editor_mode);
    EXPECT_EQ(f.pane(0).width, 1000.0f);
  }
}

// Without bounds there is no width to share and no place to capture, yet the split succeeds and
// both panes have a viewport step scheduled. Mode 3 is refused with an error.
TEST(PaneModes, NeverLaidOutMeansNoWidths) {
  PaneHost f(numbered_lines(10));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  ASSERT_TRUE(f.host().set_pane_layout(2));
  EXPECT_FALSE(f.pane(0).width);
  EXPECT_FALSE(f.pane(1).width);
  EXPECT_TRUE(f.pane(0).scroll_state.is_idle());  // no anchor either
  EXPECT_TRUE(f.pane(0).viewport_timer.active());
  EXPECT_TRUE(f.pane(1).viewport_timer.active());
  EXPECT_EQ(f.host().set_pane_layout(3).error().kind, EditWindowError::Kind::Unsupported);
}

TEST(PaneModes, AnUnfinishedEditMakesTheSwitchBusyAndKeepsBothPanes) {
  // An edit of the primary view not yet committed stops the switch at the host's gate, before
  // anything changes; a composition in the other pane's view makes that view refuse its reset.
  for (size_t row : {0u, 1u}) {
    PaneHost f(numbered_lines(20));
    ASSERT_TRUE(f.h->ok()) << f.h->error();
    ASSERT_TRUE(f.host().set_pane_layout(2));
    if (row == 0) {
      ASSERT_TRUE(f.view(0).select(3, 3));
      ASSERT_TRUE(f.view(0).type("x"));
    } else {
      f.view(1).set_composing(true);
    }
    // Both collapse modes are tried in turn on the same fixture, so the first refusal must leave
    // the state intact for the second.
    for (uint8_t mode : {0, 1}) {
      auto r = f.host().set_pane_layout(mode);
      ASSERT_FALSE(r) << row;
      EXPECT_EQ(r.error().kind, EditWindowError::Kind::Busy) << row;
      ASSERT_EQ(f.panes().size(), 2u) << row;
      EXPECT_TRUE(shown_range(f.view(1))) << "the other pane's window stays";
    }
    if (row == 1) f.view(1).set_composing(false);
    // Busy is temporary: once the composition is over or the typed edit has gone through, the same
    // switch succeeds.
    ASSERT_TRUE(f.h->wait());
    ASSERT_TRUE(f.host().set_pane_layout(0)) << row;
    EXPECT_EQ(f.panes().size(), 1u);
  }
}

TEST(PaneModes, AWindowThatCannotBeReadAgainAbortsTheSplit) {
  PaneHost f(numbered_lines(20));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  // Another writer moved the document on behind the view's window.
  host::EditGroup edit;
  edit.host_label = edit.group_label = "elsewhere-1";
  edit.edits = {{"x", 0, 0}};
  edit.base_revision = f.host().revision();
  // The commit goes straight to the session context and not through the host, so the view still
  // shows the window of the revision before it.
  ASSERT_TRUE(session_calls::commit(f.host().session().context, edit, false));
  const uint64_t renders = f.host().render_requests();
  auto r = f.host().set_pane_layout(2);
  // The failed split must leave no half-made state: still one pane, still semantic, and no render
  // requested.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, EditWindowError::Kind::Stale);
  EXPECT_EQ(f.panes().size(), 1u);
  EXPECT_EQ(f.host().render_requests(), renders);
  EXPECT_TRUE(f.pane(0).semantic);
}

TEST(PaneModes, AnAnchorAtTheDocumentEndOpensTheWindowThatEndsThere) {
  PaneHost f(numbered_lines(30));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  f.lay_out(0, {0, 0, 600, 200});
  // Offsets are negative going down, so minus `max_offset` is the very bottom. The split then
  // anchors to the document length with fraction 1 instead of to a line at the top.
  f.pane(0).scroll_handle.offset = -f.pane(0).scroll_handle.max_offset;
  ASSERT_TRUE(f.host().set_pane_layout(2));
  const uint64_t length = f.host().session().document_length;
  EXPECT_EQ(f.pane(0).scroll_state, ScrollState::anchor(length, 1.0f, ScrollTarget::End, false));
  auto right = shown_range(f.view(1));
  ASSERT_TRUE(right);
  EXPECT_EQ(right->end, length);
}

TEST(PaneModes, AnEditInTheLeftPaneRefreshesOnlyTheRightOne) {
  PaneHost f(numbered_lines(200));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  f.lay_out(0, {0, 0, 500, 200});
  ASSERT_TRUE(f.host().set_pane_layout(2));
  f.lay_out(1, {508, 0, 492, 200});
  f.h->advance(20);  // the layout's viewport steps
  // The right pane reads line 16 at 26% of its height.
  f.pane(1).scroll_handle.offset = -300;
  const uint64_t right_steps = f.driver.steps[f.pane(1).id];

  ASSERT_TRUE(f.view(0).select(line_start(150), line_start(150)));
  ASSERT_TRUE(f.view(0).type("x"));
  ASSERT_TRUE(f.h->wait());
  const uint64_t revision = f.host().revision();
  EXPECT_FALSE(f.pane(0).stale);
  ASSERT_TRUE(f.pane(1).stale);
  const ScrollState anchor = ScrollState::anchor(line_start(16), 52.0f / 200, ScrollTarget::Offset, false);
  EXPECT_EQ(f.pane(1).scroll_state, anchor);
  ASSERT_LT(shown_range(f.view(1))->revision, revision);

  // The refresh waits for a quiet time of 150: after 149 no step has run and the old window is
  // still shown, and one more runs exactly one step. The new window is checked after the `wait`
  // that follows.
  ASSERT_TRUE(f.h->advance(149));
  EXPECT_EQ(f.driver.steps[f.pane(1).id], right_steps);
  EXPECT_LT(shown_range(f.view(1))->revision, revision);
  ASSERT_TRUE(f.h->advance(1));
  EXPECT_EQ(f.driver.steps[f.pane(1).id], right_steps + 1);
  ASSERT_TRUE(f.h->wait());
  auto right = shown_range(f.view(1));
  ASSERT_TRUE(right);
  EXPECT_EQ(right->revision, revision);
  EXPECT_TRUE(holds_offset(*right, line_start(16), f.host().session().document_length));
  EXPECT_FALSE(f.pane(1).stale);
  // The next layout pass puts the anchor back where it was.
  f.lay_out(1, {508, 0, 492, 200});
  // The anchor is applied by scroll passes and must be used up after these two, leaving the pane
  // idle; a leftover anchor would keep pulling it back.
  scroll_pane(f.driver, 1);
  scroll_pane(f.driver, 1);
  EXPECT_TRUE(f.pane(1).scroll_state.is_idle());
  ASSERT_TRUE(f.caret_y(1, line_start(16)));
  EXPECT_NEAR(*f.caret_y(1, line_start(16)), 52.0f, 1.0f);
}

TEST(PaneModes, TheScrollLeaderHandsItsPositionToTheOtherPane) {
  PaneHost f(numbered_lines(200));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  ASSERT_TRUE(f.host().set_pane_layout(2));
  f.lay_out(0, {0, 0, 500, 200});
  f.lay_out(1, {508, 0, 492, 200});
  // The drag starts with no anchor pending and the scrollbar held, so the position read below
  // comes from the drag. The rectangle passed to it is the right-hand 10 px of the 500 px pane.
  f.pane(0).scroll_state = ScrollState::idle();
  f.pane(0).scrollbar_grab = 0.5f;
  drag_scrollbar_to(f.driver, 0, 73, {490, 0, 10, 200}, 40);
  ASSERT_TRUE(f.pane(0).scroll_leader);
  // Read before the scroll pass, because that pass hands the position over and ends the pane's
  // leadership.
  const ScrollState anchor = pane_reveal_caret(f.driver, 0);
  ASSERT_EQ(anchor.target, ScrollTarget::Offset);
  scroll_pane(f.driver, 0);
  EXPECT_FALSE(f.pane(0).scroll_leader);
  EXPECT_EQ(f.pane(1).scroll_state, anchor);
  scroll_pane(f.driver, 1);
  ASSERT_TRUE(f.caret_y(0, anchor.offset) && f.caret_y(1, anchor.offset));
  // Both panes are 200 px high, so the same offset and fraction must put the anchor's line at the
  // same y in each.
  EXPECT_NEAR(*f.caret_y(1, anchor.offset), *f.caret_y(0, anchor.offset), 1.0f);
}

}  // namespace
}  // namespace kova::window_panes

namespace kova::window_panes {
namespace {

// A pane over a long document whose first window is the primary view's and whose next three
// windows (three paragraphs each) are mounted in views of their own, all measured and listed
// as slots; `scroll_to` puts the first window's bottom 100 px below the pane's top.
struct ListedPane {
  PaneHost f;
  std::vector<HostedView*> views;  // the three extra views, in document order
  std::string text;

  // Static because the constructor calls it while the members are still being initialised. Fixture
  // and `text` get the same string, so offsets found in `text` are valid in the document.
  static std::string paragraphs() {
    std::string t;
    for (int i = 0; i < 6000; ++i) t += "paragraph " + std::to_string(i) + "\n\n";
    return t;
  }
  ListedPane() : f(paragraphs()), text(paragraphs()) {}

  bool mount_extra_windows() {
    auto& pane = f.pane(0);
    const auto first = shown_range(f.view(0));
    if (!first) return false;
    const auto& like = f.view(0).projection().window_model;
    uint64_t at = first->end;
    std::vector<viewport::WindowSlot> slots{{"w0", 0, first->start, first->end, 1, f.view(0).layout_height(), 1}};
    for (int i = 0; i < 3; ++i) {
      uint64_t end = at;
      // Each search steps past one blank line, so a window ends where the next paragraph begins.
      // From 0, the paragraph "paragraph 0" takes 11 + 2 bytes and the first end is 13.
      for (int k = 0; k < 3; ++k) end = text.find("\n\n", end) + 2;
      auto read = session_calls::window_query(f.host().session().context, f.host().revision(), at, end);
      if (!read) return false;
      session_window::SessionWindow w;
      w.source = std::move(*read);
      // Document id, index generation, syntax version and metadata are borrowed from the primary
      // view's window, so the hand-built window belongs to the same document state.
      w.identity = {like->identity.document_id, f.host().revision(), like->identity.index_generation,
                    like->identity.syntax_version};
      w.metadata = like->metadata;
      w.document_length = f.host().session().document_length;
      auto view = std::make_unique<host::HeadlessView>(50 + i);
      if (!view->install_host_window(std::move(w), 1, true, std::nullopt)) return false;
      // The reference and the height are taken before the view is moved into the subscription;
      // `view` is null afterwards, while the object itself stays where it is.
      HostedView& ref = *view;
      const float height = view->layout_height();
      pane.mounted.push_back({&ref, f.driver.subscribe(std::move(view), ref), height});
      views.push_back(&ref);
      slots.push_back({"w" + std::to_string(i + 1), 0, at, end, 1, height, 1});
      at = end;
    }
    // The placeholder covers everything after the last mounted window, so the slots run to the
    // document's end without a gap.
    slots.push_back(viewport::WindowSlot::make_placeholder(at, f.host().session().document_length, 1000));
    pane.slots = slots;
    pane.model = viewport_model::pane_layout(pane.slots);
    // Slots and model now agree, so the pane counts as measured, and a split can take them over as
    // they are.
    pane.needs_measure = false;
    return true;
  }
  void scroll_to(float height) {
    f.lay_out(0, {0, 0, 1000, height});
    f.pane(0).scroll_handle.max_offset = 1e6f;
    // The first window's bottom lies at 32 + its height in the content. With a height of 900 the
    // distance is 832, and 932 - 832 leaves the bottom at 100 px. The offset is set after the
    // layout call, which needs the new height.
    f.pane(0).scroll_handle.offset = -(32 + f.view(0).layout_height() - 100);
  }
  // The starts of the windows the new pane mounts, in order.
  std::vector<uint64_t> split_starts() {
    std::vector<uint64_t> out;
    // This is mounting order, not document order, and it needs the second pane to exist.
    for (const auto& m : f.pane(1).mounted) out.push_back(shown_range(*m.view)->start);
    return out;
  }
};

TEST(PaneModes, SplitOpensAtMostTwoMoreVisibleWindows) {
  ListedPane l;
  ASSERT_TRUE(l.f.h->ok()) << l.f.h->error();
  ASSERT_TRUE(l.mount_extra_windows());
  const auto start = [&](size_t k) { return shown_range(*l.views[k])->start; };
  // 600 px: the first window's last 100 px and all three small windows are in view; the anchor
  // (30% down) lies in the first small window, which opens first, then two more.
  l.scroll_to(600);
  ASSERT_TRUE(l.f.host().set_pane_layout(2));
  // 30% of 600 is 180 px, 80 px past the first window's bottom, hence `start(0)` comes first. The
  // third small window is visible too but is left out by the limit of two more.
  EXPECT_EQ(l.split_starts(), (std::vector<uint64_t>{start(0), 0, start(1)}));
  // The new pane takes over the listed slots and their heights, so it has nothing to measure
  // before it can place its windows.
  EXPECT_EQ(l.f.pane(1).slots, l.f.pane(0).slots);
  EXPECT_EQ(l.f.pane(1).model.heights(), l.f.pane(0).model.heights());
  EXPECT_FALSE(l.f.pane(1).needs_measure);
  for (const auto& m : l.f.pane(1).mounted) EXPECT_EQ(m.view->editor_mode(), 0);
}

TEST(PaneModes, SplitStopsAtTheResidentBudget) {
  struct Case {
    const char* name;
    int64_t spare_views;  // views the budget leaves for the new pane beyond its first
    size_t mounted;
  } cases[] = {{"one more fits", 1, 2}, {"no room left", -1, 1}, {"already over the limits", -2, 1}};
  for (const Case& c : cases) {
    ListedPane l;
    ASSERT_TRUE(l.f.h->ok()) << l.f.h->error();
    ASSERT_TRUE(l.mount_extra_windows());
    l.scroll_to(600);
    const auto registry = resident_budget::ResidentBudget::shared();
    resident_budget::ResidentBudgetHandle filler;
    const int64_t used = static_cast<int64_t>(registry->totals().views);
    const int64_t limit = static_cast<int64_t>(registry->limits().views);
    // The filler leaves room for 1 + `spare_views` views. With a limit of 100 and 4 in use, a
    // spare of 1 records 94 and leaves 2; -1 leaves none; -2 goes one over. The pane's first view
    // opens even then, since a pane without a window would show nothing.
    resident_budget::record(filler, {static_cast<uint64_t>(limit - used - 1 - c.spare_views), 0, 0});
    ASSERT_TRUE(l.f.host().set_pane_layout(2)) << c.name;
    EXPECT_EQ(l.f.pane(1).mounted.size(), c.mounted) << c.name;
  }
}

}  // namespace
}  // namespace kova::window_panes
