#include <gtest/gtest.h>

#include "pane_host_fixture.h"

namespace kova::window_panes {
namespace {

using testing::line_start;
using testing::numbered_lines;
using testing::PaneHost;

TEST(PaneScrolling, AHeadlessViewReportsItsMeasuredHeightToItsPane) {
  PaneHost f(numbered_lines(30));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  EXPECT_EQ(f.pane(0).mounted.front().height, 600.0f);  // 30 lines of 20 px
}

TEST(PaneScrolling, RevealAnimationPassesSevenEighthsAtHalfTime) {
  PaneHost f(numbered_lines(300));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  // Line 99 of a 150 px pane scrolled by 1000 wants the offset -2000 (8% below the top).
  f.lay_out(0, {0, 0, 600, 150});
  f.pane(0).scroll_handle.offset = -1000;
  f.host().reveal_offset(line_start(99), f.host().revision());
  const ScrollState& st = f.pane(0).scroll_state;
  ASSERT_TRUE(st.started_animation());
  EXPECT_EQ(st.duration, std::chrono::milliseconds(260));
  EXPECT_FLOAT_EQ(st.fraction, 0.08f);
  EXPECT_FALSE(f.pane(0).follow_caret);
  EXPECT_TRUE(f.pane(0).scroll_leader);
  f.h->foreground().clock().advance(std::chrono::milliseconds(130));
  scroll_pane(f.driver, 0);
  EXPECT_NEAR(f.pane(0).scroll_handle.offset, -1875.0f, 0.01f);
  f.h->foreground().clock().advance(std::chrono::milliseconds(130));
  scroll_pane(f.driver, 0);  // time is up: the target is set
  EXPECT_FLOAT_EQ(f.pane(0).scroll_handle.offset, -2000.0f);
  EXPECT_TRUE(f.pane(0).scroll_state.is_animate());
  scroll_pane(f.driver, 0);  // arrived, laid out and settled
  EXPECT_TRUE(f.pane(0).scroll_state.is_idle());
  ASSERT_TRUE(f.caret_y(0, line_start(99)));
  EXPECT_FLOAT_EQ(*f.caret_y(0, line_start(99)), 12.0f);
}

TEST(PaneScrolling, ReducedMotionShortensTheReveal) {
  PaneHost f(numbered_lines(300));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  f.driver.reduced_motion = true;
  f.lay_out(0, {0, 0, 600, 150});
  f.pane(0).scroll_handle.offset = -1000;
  f.host().reveal_offset(line_start(99), f.host().revision());
  EXPECT_EQ(f.pane(0).scroll_state.duration, std::chrono::milliseconds(140));
  f.h->foreground().clock().advance(std::chrono::milliseconds(70));
  scroll_pane(f.driver, 0);
  EXPECT_NEAR(f.pane(0).scroll_handle.offset, -1875.0f, 0.01f);
}

TEST(PaneScrolling, AWindowAboveGrowingMovesTheAnimationWithIt) {
  PaneHost f(numbered_lines(300));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  f.lay_out(0, {0, 0, 600, 150});
  f.pane(0).scroll_handle.offset = -1000;
  f.host().reveal_offset(line_start(99), f.host().revision());
  f.h->foreground().clock().advance(std::chrono::milliseconds(65));
  scroll_pane(f.driver, 0);
  // A quarter of the time: 1 - 0.75^3 of the way.
  EXPECT_NEAR(f.pane(0).scroll_handle.offset, -1000.0f - 1000.0f * 0.578125f, 0.01f);
  // Something outside moved the offset by 40 px; the animation goes on from there.
  f.pane(0).scroll_handle.offset -= 40;
  EXPECT_FLOAT_EQ(f.pane(0).scroll_state.from_y, -1000.0f);
  scroll_pane(f.driver, 0);
  EXPECT_FLOAT_EQ(f.pane(0).scroll_state.from_y, -1040.0f);
  EXPECT_NEAR(f.pane(0).scroll_handle.offset, -1040.0f - 960.0f * 0.578125f, 0.01f);
}

// A jump from something floating at the pane's bottom (the status chips) keeps the caret above
// that inset too, until the caret has arrived.
TEST(PaneScrolling, CaretFollowingKeepsSixteenPixelsFromTheEdges) {
  struct Case {
    int line;
    float offset;
    float expected;
    float inset = 0;
  } cases[] = {
      {10, -222, -216},      // caret 10 px below the top edge: up by 6
      {20, -262, -268},      // caret bottom 10 px above the bottom edge: down by 6
      {10, -120, -120},      // well inside: nothing moves
      {20, -262, -308, 40},  // above a 40 px inset: down by 46
  };
  for (const Case& c : cases) {
    PaneHost f(numbered_lines(100));
    ASSERT_TRUE(f.h->ok()) << f.h->error();
    ASSERT_TRUE(f.view(0).select(line_start(c.line), line_start(c.line)));
    f.lay_out(0, {0, 0, 600, 200});
    f.pane(0).scroll_handle.offset = c.offset;
    f.pane(0).follow_caret = true;
    f.host().session().reveal_bottom_inset = c.inset;
    scroll_pane(f.driver, 0);
    EXPECT_FLOAT_EQ(f.pane(0).scroll_handle.offset, c.expected) << c.line << " " << c.offset;
    // In view with its margin and everything settled: following ends, and the inset with it.
    scroll_pane(f.driver, 0);
    EXPECT_FALSE(f.pane(0).follow_caret) << c.line;
    EXPECT_EQ(f.host().session().reveal_bottom_inset, 0.0f);
  }
}

TEST(PaneScrolling, AnchorCapture) {
  PaneHost f(numbered_lines(100));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  f.lay_out(0, {0, 0, 600, 200});
  const uint64_t length = f.host().session().document_length;
  f.pane(0).scroll_handle.offset = -0.4f;  // the start counts as visible
  EXPECT_EQ(pane_reveal_caret(f.driver, 0), ScrollState::anchor(0, 0, ScrollTarget::Top, false));
  // 0.6 px down: the line at 30% of the height. Line k's top is at 32 + 20 k - 0.6.
  f.pane(0).scroll_handle.offset = -0.6f;
  auto a = pane_reveal_caret(f.driver, 0);
  EXPECT_EQ(a.target, ScrollTarget::Offset);
  EXPECT_EQ(a.offset, line_start(1));
  EXPECT_NEAR(a.fraction, (52 - 0.6f) / 200, 1e-5);
  // At the end: the caret at the document length is inside the pane.
  f.pane(0).scroll_handle.offset = -f.pane(0).scroll_handle.max_offset;
  EXPECT_EQ(pane_reveal_caret(f.driver, 0), ScrollState::anchor(length, 1.0f, ScrollTarget::End, false));
  f.pane(0).scroll_handle.bounds.height = 0;
  EXPECT_TRUE(pane_reveal_caret(f.driver, 0).is_idle());
}

TEST(PaneScrolling, APaneAtTheEndStaysThereWhileInsetsAppear) {
  PaneHost f(numbered_lines(100));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  f.lay_out(0, {0, 0, 600, 200});
  f.pane(0).scroll_handle.offset = -f.pane(0).scroll_handle.max_offset;
  f.pane(0).scroll_state = pane_reveal_caret(f.driver, 0);
  ASSERT_EQ(f.pane(0).scroll_state.target, ScrollTarget::End);
  // The compact insets add room: the end moves 80 px further down, and the pane follows it for
  // as long as the insets are there.
  f.driver.insets = true;
  f.pane(0).scroll_handle.max_offset += 80;
  scroll_pane(f.driver, 0);
  EXPECT_FLOAT_EQ(f.pane(0).scroll_handle.offset, -f.pane(0).scroll_handle.max_offset);
  scroll_pane(f.driver, 0);
  EXPECT_TRUE(f.pane(0).scroll_state.is_anchor());
  f.pane(0).scroll_handle.max_offset += 24;
  scroll_pane(f.driver, 0);
  EXPECT_FLOAT_EQ(f.pane(0).scroll_handle.offset, -f.pane(0).scroll_handle.max_offset);
  f.driver.insets = false;
  scroll_pane(f.driver, 0);
  EXPECT_TRUE(f.pane(0).scroll_state.is_idle());
  EXPECT_TRUE(f.caret_y(0, f.host().session().document_length));
}

TEST(PaneScrolling, ArrivalToleranceIsHalfAPixel) {
  struct Case {
    float off_by;
    bool moves;
  } cases[] = {{0.5f, false}, {0.6f, true}, {-0.6f, true}};
  for (const Case& c : cases) {
    PaneHost f(numbered_lines(100));
    ASSERT_TRUE(f.h->ok()) << f.h->error();
    f.lay_out(0, {0, 0, 600, 200});
    // Line 20 at the top edge wants the offset -(32 + 400).
    f.pane(0).scroll_handle.offset = -432 + c.off_by;
    f.pane(0).scroll_state = ScrollState::anchor(line_start(20), 0, ScrollTarget::Offset, false);
    scroll_pane(f.driver, 0);
    EXPECT_EQ(f.pane(0).scroll_handle.offset == -432.0f, c.moves) << c.off_by;
    EXPECT_EQ(f.pane(0).scroll_state.is_idle(), !c.moves) << c.off_by;
  }
}

TEST(PaneScrolling, AnAnimationForAnOlderRevisionEndsWithAReset) {
  PaneHost f(numbered_lines(50));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  f.lay_out(0, {0, 0, 600, 200});
  f.pane(0).scroll_state =
      ScrollState::animate(f.host().revision() + 1, line_start(20), 0, ScrollTarget::Offset, false);
  const uint64_t generation = f.pane(0).generation;
  scroll_pane(f.driver, 0);
  EXPECT_TRUE(f.pane(0).scroll_state.is_idle());
  EXPECT_EQ(f.pane(0).generation, generation + 1);
  EXPECT_EQ(f.pane(0).scroll_handle.offset, 0.0f);
}

TEST(PaneScrolling, ScrollbarDragIdlesThePaneAndLeadsTheSplit) {
  PaneHost f(numbered_lines(100));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  f.lay_out(0, {0, 0, 600, 200});
  f.pane(0).scroll_state = ScrollState::anchor(line_start(20), 0, ScrollTarget::Offset, false);
  f.pane(0).follow_caret = true;
  const viewport::PaneRect track{590, 0, 10, 200};
  drag_scrollbar_to(f.driver, 0, 100, track, 50);  // no grab: nothing
  EXPECT_TRUE(f.pane(0).scroll_state.is_anchor());
  f.pane(0).scrollbar_grab = 0.5f;
  drag_scrollbar_to(f.driver, 0, -10, track, 50);  // above the track: the start
  EXPECT_FLOAT_EQ(f.pane(0).scroll_handle.offset, 0.0f);
  EXPECT_TRUE(f.pane(0).scroll_state.is_idle());
  EXPECT_FALSE(f.pane(0).follow_caret);
  EXPECT_TRUE(f.pane(0).scroll_leader);
  drag_scrollbar_to(f.driver, 0, 100, track, 50);  // the thumb's middle at the track's middle
  EXPECT_FLOAT_EQ(f.pane(0).scroll_handle.offset, -0.5f * f.pane(0).scroll_handle.max_offset);
}

TEST(PaneScrolling, ARevealOutsideTheMountedWindowJumpsThere) {
  // Many short paragraphs: the first window ends long before the document does.
  std::string text;
  for (int i = 0; i < 6000; ++i) text += "paragraph " + std::to_string(i) + "\n\n";
  PaneHost f(text);
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  auto shown = shown_range(f.view(0));
  ASSERT_TRUE(shown);
  const uint64_t far = text.size() - 2000;
  ASSERT_GT(far, shown->end);
  f.lay_out(0, {0, 0, 600, 300});
  f.host().reveal_offset(far, f.host().revision());
  ASSERT_TRUE(f.pane(0).scroll_state.is_animate());
  EXPECT_FALSE(f.pane(0).scroll_state.started);  // nothing to animate from yet
  scroll_pane(f.driver, 0);                      // not located: one jump load
  EXPECT_TRUE(f.pane(0).busy);
  const uint64_t generation = f.pane(0).generation;
  scroll_pane(f.driver, 0);  // while it loads, the request waits instead of jumping again
  EXPECT_EQ(f.pane(0).generation, generation);
  ASSERT_TRUE(f.h->wait());
  EXPECT_FALSE(f.pane(0).busy);
  shown = shown_range(f.view(0));
  ASSERT_TRUE(shown);
  EXPECT_TRUE(holds_offset(*shown, far, f.host().session().document_length));
  f.lay_out(0, {0, 0, 600, 300});
  scroll_pane(f.driver, 0);
  scroll_pane(f.driver, 0);
  EXPECT_TRUE(f.pane(0).scroll_state.is_idle());
  ASSERT_TRUE(f.caret_y(0, far));
  EXPECT_FALSE(f.pane(0).follow_caret);
  EXPECT_FLOAT_EQ(*f.caret_y(0, far), 0.08f * 300);
}

TEST(PaneScrolling, AJumpAnswerForARestartedPaneIsDropped) {
  std::string text;
  for (int i = 0; i < 6000; ++i) text += "paragraph " + std::to_string(i) + "\n\n";
  PaneHost f(text);
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  const auto before = shown_range(f.view(0));
  scroll_pane_to(f.driver, 0, text.size() - 20, std::nullopt);
  f.driver.reset_pane(0);  // a new run retires the answer in flight
  ASSERT_TRUE(f.h->wait());
  const auto after = shown_range(f.view(0));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->start, before->start);
  EXPECT_EQ(after->end, before->end);
}

TEST(PaneScrolling, SourcePaneRevealSelectsTheRestOfTheLine) {
  PaneHost f("# Title\n\nfirst line\r\nsecond\n");
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  ASSERT_TRUE(f.host().set_pane_layout(1));
  f.lay_out(0, {0, 0, 600, 200});
  f.host().reveal_offset(9, f.host().revision());
  EXPECT_EQ(f.view(0).projection().anchor, 9u);
  EXPECT_EQ(f.view(0).projection().head, 19u);  // up to the CR
  ASSERT_TRUE(f.pane(0).scroll_state.started_animation());
  EXPECT_FLOAT_EQ(f.pane(0).scroll_state.fraction, 0.2f);  // 40 px of 200
}

TEST(PaneScrolling, ASourceRevealOutsideTheWindowFetchesItFirst) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "paragraph " + std::to_string(i) + "\n\n";
  const uint64_t far = text.find("paragraph 2500");
  const uint64_t line_end = text.find('\n', far);
  for (bool moved : {false, true}) {
    PaneHost f(text);
    ASSERT_TRUE(f.h->ok()) << f.h->error();
    ASSERT_TRUE(f.host().set_pane_layout(1));
    f.lay_out(0, {0, 0, 600, 200});
    ASSERT_FALSE(holds_offset(*shown_range(f.view(0)), far, text.size()));
    f.host().reveal_offset(far, f.host().revision());
    EXPECT_TRUE(f.host().session().session_busy);
    // Scrolling the pane meanwhile makes the answer outdated.
    if (moved) f.pane(0).scroll_handle.offset -= 40;
    ASSERT_TRUE(f.h->wait());
    EXPECT_FALSE(f.host().session().session_busy);
    EXPECT_EQ(holds_offset(*shown_range(f.view(0)), far, text.size()), !moved) << moved;
    if (moved) continue;
    EXPECT_EQ(f.view(0).projection().anchor, far);
    EXPECT_EQ(f.view(0).projection().head, line_end);
    ASSERT_TRUE(f.pane(0).scroll_state.started_animation());
    EXPECT_EQ(f.pane(0).scroll_state.offset, far);
    EXPECT_FLOAT_EQ(f.pane(0).scroll_state.fraction, 0.2f);
    EXPECT_FALSE(f.pane(0).follow_caret);
  }
}

TEST(PaneScrolling, FractionScrollSelectsAndAnchors) {
  PaneHost f(numbered_lines(20));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  const uint64_t length = f.host().session().document_length;
  f.pane(0).follow_caret = true;
  scroll_to_fraction(f.driver, length + 50, 1.7f, 3, length + 9);
  EXPECT_EQ(f.view(0).projection().anchor, 3u);
  EXPECT_EQ(f.view(0).projection().head, length);
  EXPECT_FALSE(f.pane(0).follow_caret);
  EXPECT_EQ(f.pane(0).scroll_state, ScrollState::anchor(length, 1.0f, ScrollTarget::Offset, false));
}

TEST(PaneScrolling, ScrollTargetOnlyForAnIdlePaneNotFollowingTheCaret) {
  PaneHost f(numbered_lines(20));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  f.pane(0).follow_caret = true;
  set_scroll_target(f.driver, 0, 40);
  EXPECT_TRUE(f.pane(0).scroll_state.is_idle());
  f.pane(0).follow_caret = false;
  set_scroll_target(f.driver, 0, 40);
  EXPECT_EQ(f.pane(0).scroll_state,
            ScrollState::animate(f.host().revision(), 40, 0.0f, ScrollTarget::Offset, true));
  EXPECT_FALSE(pending_scroll_target(f.driver, 0));  // not started
  f.pane(0).scroll_state.started = f.host().now();
  EXPECT_EQ(pending_scroll_target(f.driver, 0), 40u);
}

}  // namespace

// A rendered pane that has to load the window of a far heading puts the caret at the start of
// the heading's text, not at the first byte of the window it loads (the start of the block that
// holds the heading, such as a `details` element's summary).
TEST(PaneScrolling, ARenderedRevealOutsideTheWindowPutsTheCaretAtTheHeadingText) {
  const char* blocks[] = {
      "<details>\n<summary>Sum</summary>\n\nBody.\n\n</details>\n\n## Target\n\nafter\n\n",
      "<details open>\n<summary>Sum</summary>\n\nBody.\n\n## Target\n\nmore\n\n</details>\n\nafter\n\n",
      "<div>\nblock\n</div>\n\n## Target\n\nafter\n\n",
  };
  for (const char* block : blocks) {
    std::string text;
    for (int i = 0; i < 6000; ++i) text += "paragraph " + std::to_string(i) + "\n\n";
    text += block;
    for (int i = 0; i < 50; ++i) text += "tail " + std::to_string(i) + "\n\n";
    const uint64_t heading = text.find("## Target");
    PaneHost f(text);
    ASSERT_TRUE(f.h->ok()) << f.h->error();
    ASSERT_TRUE(f.view(0).select(5, 5));
    f.lay_out(0, {0, 0, 600, 300});
    ASSERT_FALSE(holds_offset(*shown_range(f.view(0)), heading, text.size()));
    f.host().reveal_offset(heading, f.host().revision());
    for (int step = 0; step < 4 && !f.pane(0).scroll_state.is_idle(); ++step) {
      scroll_pane(f.driver, 0);
      ASSERT_TRUE(f.h->wait());
      f.lay_out(0, {0, 0, 600, 300});
    }
    EXPECT_TRUE(f.pane(0).scroll_state.is_idle()) << block;
    ASSERT_TRUE(holds_offset(*shown_range(f.view(0)), heading, text.size())) << block;
    EXPECT_EQ(f.host().primary_selection().anchor, heading + 3) << block;
    EXPECT_EQ(f.host().primary_selection().head, heading + 3) << block;
  }
}

}  // namespace kova::window_panes
