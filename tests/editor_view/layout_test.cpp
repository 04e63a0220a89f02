// The view's layout pipeline, its geometry queries and its memory estimate, over windows
// installed by hand in an offscreen view.
#include <QApplication>
#include <gtest/gtest.h>

#include "app/settings.h"
#include "editor_view/kova_mark.h"
#include "hand_window.h"
#include "framework/app.h"

namespace kova::editor_view {
namespace {

using host::KovaMarkEvent;
using markdown_render::TextBox;

// A shown view of `width` x `height` holding one window of `text`, recording its events.
struct LaidOutView {
  KovaMark view;
  std::vector<KovaMarkEvent> events;
  // The view installs its window in the constructor, and by the time that returns the text is laid
  // out, so tests read the record at once without calling prepaint. An install that is refused
  // only records a failure, and the test runs on.
  explicit LaidOutView(std::string text, int width = 600, int height = 400) {
    view.resize(width, height);
    // The sink is set before the install so the events of the first layout are recorded too. It
    // captures `this`, so the object has to stay where it was built: a copy or move would leave
    // the view writing into the old vector.
    view.set_event_sink([this](host::HostedView&, KovaMarkEvent e) { events.push_back(std::move(e)); });
    EXPECT_TRUE(view.install_host_window(hand_window(std::move(text)), 1, true, std::nullopt));
  }
  // This is a live reference, so a value needed for comparison after a later call has to be copied
  // out first.
  const ViewRecord& r() const { return view.record(); }
  // Counts what has arrived since the last `events.clear()`; tests clear just before the step they
  // measure, so earlier layouts don't add to the number.
  template <class E>
  size_t count() const {
    return static_cast<size_t>(
        std::count_if(events.begin(), events.end(), [](const KovaMarkEvent& e) { return std::holds_alternative<E>(e); }));
  }
  template <class E>
  E last() const {
    // Searches from the newest event back. With none of the type it records a failure and returns
    // a default value, so the test continues and later expectations on that value may fail as
    // well.
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (auto* e = std::get_if<E>(&*it)) return *e;
    ADD_FAILURE() << "no such event";
    return E{};
  }
  // Without a range the text goes in at the selection, and the final false makes it a committed
  // edit; the composition test passes true there for a pre-edit. No layout runs here, so geometry
  // stays unavailable until prepaint.
  void type(const std::string& text) { view.replace_text_in_range(std::nullopt, text, std::nullopt, false); }
  // The text boxes of the tree whose only span is the empty one at `at`.
  std::vector<const TextBox*> empty_lines_at(uint64_t at) const {
    // The pointers lead into the current render tree and are good only until a layout replaces it.
    std::vector<const TextBox*> out;
    for (const auto& n : r().render_tree->nodes)
      if (const auto* t = std::get_if<TextBox>(&n); t && t->spans.size() == 1 && t->spans[0].source_start == at &&
                                                    t->spans[0].source_end == at && t->spans[0].text_end == 0)
        out.push_back(t);
    return out;
  }
};

// Installs settings for the test's lifetime.
struct SettingsScope {
  // Declare the scope before the view, as the zoom test does: locals are destroyed in reverse
  // order, so the view is gone before the settings are removed.
  Settings& settings = framework::App::get().set_global<Settings>();
  ~SettingsScope() { framework::App::get().remove_global<Settings>(); }
};

TEST(EditorViewLayout, AWidthBelowHalfADevicePixelLaysNothingOut) {
  LaidOutView v("Some text.");
  // Drops the key left by the install; otherwise the missing key expected below could not show
  // that a width of 0.3, which rounds to zero pixels, was turned away.
  v.view.invalidate_layout_cache();
  v.events.clear();
  v.view.layout_document(0.3f);
  EXPECT_FALSE(v.r().layout_key);
  EXPECT_TRUE(v.events.empty());
  v.view.layout_document(0.6f);  // rounds to one pixel
  ASSERT_TRUE(v.r().layout_key);
  EXPECT_EQ(v.r().layout_key->width, 1.0f);
  // A suspended view lays nothing out.
  v.view.invalidate_layout_cache();
  v.view.projection().status = host::ProjectionStatus::Suspended;
  v.view.layout_document(300);
  EXPECT_FALSE(v.r().layout_key);
  // The status has to be restored before `layout_now`, since a suspended view would give no
  // metrics.
  v.view.projection().status = host::ProjectionStatus::Editable;
  auto metrics = v.view.layout_now(true, 300, 0);
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->width, 300.0f);
  EXPECT_EQ(metrics->caret_top, 0.0f);
  metrics = v.view.layout_now(false, 0, 0);  // at the canvas width
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->width, v.r().bounds->width);
}

TEST(EditorViewLayout, TypingRebuildsAndAnEqualKeyReusesWithoutEvents) {
  LaidOutView v("Some plain words and *emphasis* here.");
  // The address serves as the tree's identity: the same address means the layout was reused,
  // another means it was rebuilt. It is only compared, not followed, after the edit.
  const auto* tree = v.r().render_tree.get();
  v.events.clear();
  v.view.prepaint();
  EXPECT_EQ(v.r().render_tree.get(), tree);
  EXPECT_TRUE(v.events.empty());
  v.view.set_selection_from_host(4, 4);
  v.type("x");
  v.events.clear();
  v.view.prepaint();
  EXPECT_NE(v.r().render_tree.get(), tree);
  EXPECT_EQ(v.count<host::ev::MemoryReport>(), 1u);
}

TEST(EditorViewLayout, MovingTheCaretInPlainTextReusesAndIntoEmphasisRebuilds) {
  const std::string text = "Some plain words and *emphasis* here.";
  LaidOutView v(text);
  v.view.show();
  QApplication::setActiveWindow(&v.view);
  v.view.setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(v.view.hasFocus());
  v.view.set_selection_from_host(2, 2);
  // Settles the layout for the focused view with the caret at 2, so the first case measures
  // nothing but the move to 7.
  v.view.prepaint();
  struct Case {
    uint64_t caret;
    bool rebuilt;
  } cases[] = {{7, false}, {12, false}, {text.find("emph"), true}, {text.find("here"), true}, {3, false}};
  // The cases depend on their order, as each starts from the caret the previous one left. 2 to 7
  // to 12 stays in plain text and reuses the tree; 12 to 22 enters the emphasis and 22 to 32
  // leaves it, so both rebuild; 32 to 3 is plain to plain and reuses it again.
  for (const auto& c : cases) {
    const auto* tree = v.r().render_tree.get();
    v.view.set_selection_from_host(c.caret, c.caret);
    v.view.prepaint();
    EXPECT_EQ(v.r().render_tree.get() != tree, c.rebuilt) << c.caret;
  }
}

TEST(EditorViewLayout, AnEmptyCaretLineFollowsAFencedBlockAndFillsAnEmptyWindow) {
  // `trailing` tells whether one empty text box is expected at the end of the text. The first case
  // has 4 + 5 + 4 = 13 bytes, so its box has a single span from 13 to 13. A window ending in
  // ordinary text needs none, because the caret can stand at the end of that text.
  struct Case {
    std::string text;
    bool trailing;
  } cases[] = {{"```\ncode\n```\n", true},
               {"", true},
               {"Para\n\n```js\nlet a;\n```", true},
               {"Para", false},
               {"```\ncode\n```", true},
               // A lone image, with or without attributes, and an HTML image close the window too,
               // also below a blank line.
               {"a\n\n![i](p.png)\n\n", true},
               {"![i](p.png){width=50%}", true},
               {"Para\n\n<img src=\"p.png\">\n", true},
               {"![i](p.png) and words", false}};
  for (const auto& c : cases) {
    LaidOutView v(c.text);
    const auto lines = v.empty_lines_at(c.text.size());
    ASSERT_EQ(lines.size(), c.trailing ? 1u : 0u) << c.text << " " << v.r().render_tree->nodes.size();
    if (!c.trailing) continue;
    // In an empty window the caret line is the whole content and starts at the top; otherwise it
    // has to lie below the block it follows.
    if (c.text.empty())
      EXPECT_EQ(lines[0]->y, 0.0f);
    else
      EXPECT_GT(lines[0]->y, 0.0f) << c.text;
    EXPECT_GE(v.r().content_height, lines[0]->y + lines[0]->height()) << c.text;
    // The caret can stand there, as tall as a line.
    const auto caret = v.view.caret_rect_at(c.text.size());
    ASSERT_TRUE(caret) << c.text;
    EXPECT_GE(caret->height, lines[0]->height() * 0.8f) << c.text;
  }
}

TEST(EditorViewLayout, ZoomAndLineHeightChangesRebuild) {
  SettingsScope scope;
  LaidOutView v("Some text.\n\nAnother paragraph.");
  v.view.invalidate_layout_cache();
  v.view.prepaint();
  // A copy, because the next layout replaces the key in the record.
  const LayoutKey before = *v.r().layout_key;
  const float height = v.r().content_height;
  scope.settings.zoom = 1.5f;
  v.view.prepaint();
  EXPECT_EQ(v.r().layout_key->zoom, 1.5f);
  EXPECT_GT(v.r().content_height, height);
  // Going back to the old zoom gives a key equal in all compared fields, so the key depends on the
  // present inputs and not on the layouts in between.
  scope.settings.zoom = before.zoom;
  v.view.prepaint();
  EXPECT_EQ(*v.r().layout_key, before);
  // The line height shows in the key through `inputs_hash`; without that, the prepaint below would
  // take the old layout for a match and keep it.
  scope.settings.line_height = 2.5f;
  v.events.clear();
  v.view.prepaint();
  EXPECT_NE(v.r().layout_key->inputs_hash, before.inputs_hash);
  EXPECT_EQ(v.count<host::ev::MemoryReport>(), 1u);
  EXPECT_EQ(v.count<host::ev::ContentHeightChanged>(), 1u);
}

TEST(EditorViewLayout, ContentHeightEventsFollowRealChangesOnly) {
  // The threshold lies between 0.05 and 0.2 px and works in both directions: 100 to 100.05 is
  // ignored as noise, while 100.2 and 99.8 both count as moves.
  struct Case {
    float before, after;
    bool moved;
  } cases[] = {{100, 100.05f, false}, {100, 100.2f, true}, {100, 99.8f, true}, {32, 32, false}};
  for (const auto& c : cases) EXPECT_EQ(content_height_moved(c.before, c.after), c.moved) << c.after;

  LaidOutView v("One line.");
  v.view.set_selection_from_host(4, 4);
  v.type("x");  // same line
  v.events.clear();
  v.view.prepaint();
  EXPECT_EQ(v.count<host::ev::ContentHeightChanged>(), 0u);
  // The canvas already had the content's height: the rebuild records the window geometry.
  EXPECT_EQ(v.count<host::ev::WindowGeometry>(), 1u);
  // The caret is at 5, after the typed x, so the paragraph is split there: "One x" stays above and
  // "A second paragraph.line." follows it. The extra paragraph makes the content taller.
  v.type("\n\nA second paragraph.");
  v.events.clear();
  v.view.prepaint();
  ASSERT_EQ(v.count<host::ev::ContentHeightChanged>(), 1u);
  // The view's height: the canvas and its 24 px margins above and below.
  EXPECT_EQ(v.last<host::ev::ContentHeightChanged>().height, v.r().content_height + 2 * 24.0f);
}

TEST(EditorViewLayout, AResizeWithinADevicePixelKeepsTheLayoutWidth) {
  LaidOutView v("Some text that is long enough to wrap somewhere in a narrow view.");
  const float width = v.r().layout_key->width;
  const auto* tree = v.r().render_tree.get();
  // The width is compared with the one last laid out, not with the previous widget size. 599 and
  // 601 are each one pixel from the layout made at 600 and keep it; 598 is two pixels away and
  // rebuilds, at two pixels less.
  struct Case {
    int widget;
    float laid_out;
    bool rebuilt;
  } cases[] = {{599, width, false}, {601, width, false}, {598, width - 2, true}};
  for (const auto& c : cases) {
    v.view.resize(c.widget, 400);
    v.view.prepaint();
    EXPECT_EQ(v.r().layout_key->width, c.laid_out) << c.widget;
    EXPECT_EQ(v.r().render_tree.get() != tree, c.rebuilt) << c.widget;
  }
}

TEST(EditorViewLayout, FirstPaintRecordsTheGeometryAndMakesTheWindowEditable) {
  LaidOutView v("Some text.");
  EXPECT_EQ(v.r().projection.status, host::ProjectionStatus::Editable);
  EXPECT_GE(v.count<host::ev::WindowGeometry>(), 1u);
  EXPECT_TRUE(v.view.layout_cache_valid());
  ASSERT_TRUE(v.r().bounds);
  // The canvas bounds cover the content alone; the margins counted in the height event lie outside
  // them.
  EXPECT_EQ(v.r().bounds->height, v.r().content_height);
}

TEST(EditorViewGeometry, ACaretAtTheRightEdgeStaysInSight) {
  // The caret is held at least 1.5 px from the right edge and not left of 0. At width 600 the
  // limit is 598.5, so 599.5 and 600 are drawn there while 598.4 is untouched. At width 1 the
  // limit would be -0.5, which gives 0.
  struct Case {
    float x, width, drawn;
  } cases[] = {{599.5f, 600, 598.5f}, {300, 600, 300}, {600, 600, 598.5f}, {598.4f, 600, 598.4f}, {0.5f, 1, 0}};
  for (const auto& c : cases) EXPECT_EQ(caret_x_in_view(c.x, c.width), c.drawn) << c.x;
}

TEST(EditorViewGeometry, APendingCaretPlacementIsCarriedOutByTheNextLayout) {
  LaidOutView v("First paragraph.\n\nSecond paragraph.\n\nThird paragraph.");
  const auto second = v.view.caret_rect_at(18);
  ASSERT_TRUE(second);
  // A placement gives its height as a fraction of the content, here the middle of the caret at 18,
  // the first byte of the second paragraph (16 bytes of text and two line breaks before it).
  const float fraction = (second->y + second->height / 2 - v.r().bounds->y) / v.r().render_tree->height;
  struct Case {
    float fraction;
    std::optional<uint64_t> anchor;
    uint64_t want_anchor, want_head;
  } cases[] = {{fraction, std::nullopt, 18, 18}, {fraction, 3u, 3, 18}, {0, std::nullopt, 0, 0}};
  // Without an anchor the selection collapses to the hit offset; with anchor 3 it runs from 3 to
  // 18. Fraction 0 hits the first line, and the requested x, a line start, gives offset 0. That x
  // also becomes the goal column.
  for (const auto& c : cases) {
    v.view.request_caret_placement(second->x, c.fraction, c.anchor);
    // The request is only stored until a layout runs, so the cache is dropped to make prepaint lay
    // out again and take it up.
    v.view.invalidate_layout_cache();
    v.view.prepaint();
    EXPECT_FALSE(v.r().pending_caret_placement);
    EXPECT_EQ(v.r().projection.anchor, c.want_anchor) << c.fraction;
    EXPECT_EQ(v.r().projection.head, c.want_head) << c.fraction;
    EXPECT_EQ(v.r().goal_x, second->x);
  }
}

TEST(EditorViewGeometry, PopupsGoBelowTheCaretInsideTheVisibleArea) {
  LaidOutView v("Some text.\n\nTwo.\n\nThree.\n\nFour.");
  v.view.set_selection_from_host(4, 4);
  const auto caret = v.view.caret_rect_for(4);
  ASSERT_TRUE(caret);
  const auto& b = *v.r().bounds;
  // The arguments are the popup's width and height. The result is relative to the canvas, 4 px
  // below the caret's bottom edge.
  EXPECT_EQ(v.view.caret_point_in_view(100, 20), QPointF(caret->x - b.x, caret->y - b.y + caret->height + 4));
  EXPECT_EQ(v.view.caret_point_in_view(5000, 5000), QPointF(0, 0));  // too large: the area's corner
  EXPECT_TRUE(v.view.caret_anchor());
}

TEST(EditorViewGeometry, ABlockRangeWidensToWholeBlocksWithoutTheirLineBreaks) {
  LaidOutView v("# Title\n\nSome text.\n\nMore.\n");
  // The title covers 0 to 7 and the paragraph 9 to 19. The range 11 to 12 grows to the paragraph,
  // 9 to 19, leaving its line breaks out; 3 to 10 touches both blocks and grows to 0 to 19.
  v.view.select_block_range(11, 12);
  EXPECT_EQ(v.r().projection.anchor, 9u);
  EXPECT_EQ(v.r().projection.head, 19u);
  v.view.select_block_range(3, 10);
  EXPECT_EQ(v.r().projection.anchor, 0u);
  EXPECT_EQ(v.r().projection.head, 19u);
}

TEST(EditorViewGeometry, PointsAboveAndBelowTheContentGiveItsEdges) {
  const std::string text = "alpha beta\n\ngamma delta";
  LaidOutView v(text);
  const auto& b = *v.r().bounds;
  // Height decides before x: a point far to the right but above the content still gives 0, and one
  // left of the canvas but below it gives the end.
  EXPECT_EQ(v.view.point_to_offset(b.x + 500, b.y - 5), 0u);
  EXPECT_EQ(v.view.point_to_offset(b.x - 20, b.y + v.r().render_tree->height + 5), text.size());
}

TEST(EditorViewGeometry, PointsInsideWideCharactersGiveCharacterStarts) {
  const std::string text = "你好世界，这是一行中文。";
  LaidOutView v(text);
  const auto& b = *v.r().bounds;
  auto caret = v.view.caret_rect_at(3);
  ASSERT_TRUE(caret);
  // Each character here takes three UTF-8 bytes, so a valid offset is a multiple of 3, the end at
  // 36 included. Steps of 1.5 px land on several points within each glyph, not just its edges.
  for (float x = b.x; x < b.x + 300; x += 1.5f) {
    auto at = v.view.point_to_offset(x, caret->y + caret->height / 2);
    ASSERT_TRUE(at);
    EXPECT_EQ(*at % 3, 0u) << x;
  }
}

TEST(EditorViewGeometry, AClickBelowASoftWrapAndOneOnTheUpperLinesEnd) {
  // Ideographs break anywhere: the upper line ends where the lower one starts.
  std::string text;
  for (int i = 0; i < 8; ++i) text += "这是一行很长的中文";
  LaidOutView v(text, 200);
  // The first offset whose caret sits on the second visual line.
  uint64_t wrap = 0;
  auto first = v.view.caret_rect_at(0);
  ASSERT_TRUE(first);
  for (uint64_t o = 1; o <= text.size() && !wrap; ++o)
    if (auto c = v.view.caret_rect_at(o); c && c->y > first->y) wrap = o;
  ASSERT_GT(wrap, 0u);
  const auto lower = *v.view.caret_rect_at(wrap);
  // The offset at a wrap has two possible places. The lower line is the default, so a click there
  // needs no affinity.
  v.view.place_caret_at_point(lower.x + 0.5f, lower.y + 1, false);
  EXPECT_EQ(v.r().projection.head, wrap);
  EXPECT_FALSE(v.r().caret_affinity);
  EXPECT_EQ(v.view.caret_rect_for(wrap)->y, lower.y);
  // A click at the right end of the upper line gives the same offset, and `caret_affinity` records
  // that the caret belongs to the upper line. `caret_rect_for` then answers with that line;
  // without the affinity the caret would jump down a line from the click.
  v.view.place_caret_at_point(v.r().bounds->x + v.r().bounds->width - 2, first->y + first->height / 2, false);
  EXPECT_EQ(v.r().projection.head, wrap);
  EXPECT_EQ(v.r().caret_affinity, wrap);
  const auto upper = v.view.caret_rect_for(wrap);
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->y, first->y);
  EXPECT_GT(upper->x, lower.x);
}

TEST(EditorViewGeometry, CodeBlocksScrollToKeepTheCaretFourAndSixPixelsIn) {
  // The visible part runs from `scroll` to `scroll + view`. For x 103 the scroll becomes 103 - 4 =
  // 99; for x 395 it becomes 395 + 6 - 300 = 101.
  struct Case {
    float x, scroll, view, scrolled;
  } cases[] = {
      {103, 100, 300, 99},    // 3 px from the left: 4 remain
      {395, 100, 300, 101},   // 5 px from the right: 6 remain
      {250, 100, 300, 100},   // inside: unchanged
      {104, 100, 300, 100},   // exactly 4 px in
  };
  for (const auto& c : cases) EXPECT_EQ(caret_reveal_scroll(c.x, c.scroll, c.view), c.scrolled) << c.x;

  const std::string line(300, 'x');
  const std::string text = "```\n" + line + "\n```\n";
  LaidOutView v(text, 300);
  // The opening fence and its line break take 4 bytes, so the end of the code line is at 4 + 300 =
  // 304.
  const uint64_t end = 4 + line.size();
  v.view.place_caret_with_goal(end, v.r().bounds->y, false);
  ASSERT_FALSE(v.r().projection.code_scroll.empty());
  EXPECT_GT(v.r().projection.code_scroll.begin()->second.first, 0.0f);
  EXPECT_TRUE(v.view.caret_rect_for(end));
  // Scrolled to the line's end, the line's start is out of sight: no caret to anchor to (the
  // selection set behind the view's back, so nothing scrolls it into sight).
  auto& p = const_cast<host::LocalProjection&>(v.r().projection);
  p.anchor = p.head = 5;
  EXPECT_FALSE(v.view.caret_rect_at(5));
  EXPECT_FALSE(v.view.caret_anchor());
}

TEST(EditorViewGeometry, EveryQueryAnswersNoneBetweenAnEditAndTheNextLayout) {
  LaidOutView v("# Title\n\nSome text.");
  v.view.set_selection_from_host(12, 12);
  ASSERT_TRUE(v.view.caret_rect_for(12));
  // The layout still describes the text before this edit, so its offsets and positions no longer
  // fit the model. Each query below answers none instead of a stale place, and callers have to
  // handle that until the next prepaint.
  v.type("x");
  EXPECT_FALSE(v.view.layout_cache_matches_model());
  EXPECT_FALSE(v.view.layout_cache_valid());
  EXPECT_FALSE(v.view.cached_layout_size());
  EXPECT_FALSE(v.view.caret_rect_for(12));
  EXPECT_FALSE(v.view.caret_rect_at(12));
  EXPECT_FALSE(v.view.caret_anchor());
  EXPECT_FALSE(v.view.caret_rect_cached());
  EXPECT_FALSE(v.view.caret_line_at(12));
  EXPECT_FALSE(v.view.point_to_offset(40, 40));
  EXPECT_FALSE(v.view.layout_line_at(30));
  EXPECT_FALSE(v.view.layout_position_at(30));
  EXPECT_FALSE(v.view.content_contains_y(30));
  v.view.prepaint();
  // The x went in at 12, so the caret now stands at 13.
  EXPECT_TRUE(v.view.caret_rect_for(13));
  EXPECT_TRUE(v.view.content_contains_y(v.view.caret_rect_for(13)->y + 2));
}

TEST(EditorViewMemory, TheEstimateAndTheReportCountTheSameRows) {
  KovaMark fresh;
  EXPECT_EQ(fresh.resident_bytes(), 0u);

  LaidOutView v("# Title\n\nSome text with *emphasis*.");
  const auto& model = *v.r().projection.window_model;
  const uint64_t model_bytes = parse::model_heap_bytes(*model.parsed);
  const uint64_t tree_bytes = v.r().render_tree->heap_size();
  EXPECT_GT(tree_bytes, 0u);
  // Only the model and the tree count here: an install leaves no edit history.
  EXPECT_EQ(v.view.resident_bytes(), model_bytes + tree_bytes);
  auto report = v.last<host::ev::MemoryReport>();
  EXPECT_EQ(report.model_bytes, model_bytes);
  EXPECT_EQ(report.render_bytes, tree_bytes);
  EXPECT_EQ(report.history_bytes, 0u);

  v.view.set_selection_from_host(10, 10);
  v.type("x");  // a pending group: the history counts
  v.view.prepaint();
  report = v.last<host::ev::MemoryReport>();
  EXPECT_GT(report.history_bytes, 0u);
  EXPECT_EQ(v.view.resident_bytes(), report.model_bytes + report.render_bytes + report.history_bytes);
}

TEST(EditorViewMemory, AComposedPreeditIsLaidOutAloneAndCounted) {
  LaidOutView v("hello world");
  v.view.set_selection_from_host(0, 5);  // over a selection the pre-edit stays apart from the window
  v.view.replace_text_in_range(std::nullopt, "\xE4\xBD\xA0\xE5\xA5\xBD", std::nullopt, true);
  ASSERT_TRUE(v.r().composition);
  v.events.clear();
  v.view.prepaint();
  ASSERT_TRUE(v.r().composition_layout);
  const uint64_t tree = v.r().render_tree->heap_size();
  ASSERT_EQ(v.count<host::ev::MemoryReport>(), 1u);
  // The pre-edit adds the capacity of its string, not its length, and the heap of its own layout,
  // as it is laid out apart from the window's tree.
  EXPECT_EQ(v.last<host::ev::MemoryReport>().render_bytes,
            tree + v.r().composition->text.capacity() + v.r().composition_layout->heap_bytes());
  // No history term appears in this sum, since a pre-edit that is not yet committed adds nothing
  // to the edit history.
  EXPECT_EQ(v.view.resident_bytes(), v.last<host::ev::MemoryReport>().model_bytes +
                                         v.last<host::ev::MemoryReport>().render_bytes);
  // The caret stands after the pre-edit, inside its box.
  const auto start = v.view.caret_rect_at(v.r().composition->start);
  const auto caret = v.view.caret_rect_for(v.r().projection.head);
  ASSERT_TRUE(start && caret);
  EXPECT_GT(caret->x, start->x + 4);
  // An unchanged pre-edit is not laid out again.
  v.events.clear();
  v.view.prepaint();
  EXPECT_EQ(v.count<host::ev::MemoryReport>(), 0u);
}

TEST(EditorViewLayout, AConfirmedGroupKeepsTheLayout) {
  LaidOutView v("Some text.");
  v.view.set_selection_from_host(4, 4);
  v.type("x");
  v.view.prepaint();
  const auto* tree = v.r().render_tree.get();
  const auto label = v.r().projection.edit_history.front().host_label;
  // Confirming the group moves the window to revision 2 but leaves its text alone. The cache has
  // to follow the new revision, or each confirmation would cost a full layout of unchanged text.
  ASSERT_TRUE(v.view.confirm_edit_group(label, 2));
  EXPECT_EQ(v.r().projection.window_model->identity.revision, 2u);
  EXPECT_TRUE(v.view.layout_cache_matches_model());
  v.events.clear();
  v.view.prepaint();
  EXPECT_EQ(v.r().render_tree.get(), tree);
  EXPECT_EQ(v.count<host::ev::MemoryReport>(), 0u);
}

}  // namespace
}  // namespace kova::editor_view
