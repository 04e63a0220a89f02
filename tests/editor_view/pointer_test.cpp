// Pointer input of the editor view: presses, click counts, drags, task boxes, scrollbars, the
// wheel and links; the code-block buttons; the heading marker and the viewport report. Real
// mouse events reach a shown offscreen view; time comes from a manual clock.
#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <thread>

#include "document_host/harness.h"
#include "document_host/session_calls.h"
#include "document_session/structure_calls.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "hand_window.h"
#include "editor_view/pointer_rules.h"
#include "platform/clipboard.h"
#include "temp_dir.h"
#include "app/motion.h"

namespace kova::editor_view {
namespace {

using host::KovaMarkEvent;
using markdown_render::RenderTree;

// A clipboard that keeps what it was given.
struct PointerTestClipboard final : platform::Clipboard {
  // Takes the text of either kind of write; a refused plain write leaves it as it was.
  std::string plain;
  // Set by an HTML write and cleared by a plain one, so it tells which kind of write came last.
  std::optional<std::string> html;
  // When set, a plain write returns this as its error and stores nothing; write_html does not look
  // at it.
  std::optional<std::string> refuse;
  std::optional<std::string> write_plain_text(const std::string& text) override {
    if (refuse) return refuse;
    plain = text;
    html.reset();
    return std::nullopt;
  }
  std::optional<std::string> write_html(const std::string& text, const std::string& h) override {
    plain = text;
    html = h;
    return std::nullopt;
  }
};

using PointerSel = std::pair<uint64_t, uint64_t>;

// A shown view of one window of `text` (document offset 0), laid out, recording its events.
struct PointerView {
  // Declared before the view, so it is built first and destroyed last. The manual clock that the
  // tests move comes from here too.
  test::TestApp app;
  KovaMark view;
  std::vector<KovaMarkEvent> events;
  // The event sink captures `this`, so a PointerView has to stay where it was built. The checks
  // are EXPECT and not ASSERT because a fatal assertion returns from its function, which a
  // constructor does not allow.
  explicit PointerView(std::string text, int width = 600, int height = 400) {
    view.resize(width, height);
    view.set_event_sink([this](host::HostedView&, KovaMarkEvent e) { events.push_back(std::move(e)); });
    EXPECT_TRUE(view.install_host_window(hand_window(std::move(text)), 1, true, std::nullopt));
    view.show();
    view.setFocus();
    view.ensure_layout();
    view.ensure_layout();
    // Hit boxes come from the finished layout, so they are built after it; nothing here waits for
    // a real paint to do so.
    view.rebuild_hit_boxes();
    EXPECT_EQ(p().status, host::ProjectionStatus::Editable);
  }
  // Reads the live record, so after an event it shows the new state without being fetched again.
  const host::LocalProjection& p() const { return view.record().projection; }
  // Anchor first and head second, not sorted: a backward selection has the larger number first.
  std::pair<uint64_t, uint64_t> sel() const { return {p().anchor, p().head}; }
  const std::string& text() const { return *p().window_model->text; }
  const RenderTree& tree() const { return *view.record().render_tree; }
  // Tree coordinates start at the top left of the text, not of the view. The bounds are read
  // without a check, so a layout must have set them.
  QPointF origin() const { return {view.record().bounds->x, view.record().bounds->y}; }
  // The view point of a tree point.
  QPointF at(float x, float y) const { return origin() + QPointF(x, y); }
  // A point inside the character at document offset `o`.
  QPointF char_point(uint64_t o) const {
    // The caret rectangle is the left edge of the character, already in view coordinates, so no
    // origin is added. Two pixels to the right and half way down lies inside the glyph, near
    // enough to its left edge that a press there resolves to `o` and not to `o + 1`.
    auto c = view.caret_rect_at(o);
    // A missing rectangle is reported with its offset, and the test goes on with the point (0, 0).
    EXPECT_TRUE(c) << o;
    return c ? QPointF(c->x + 2, c->y + c->height / 2) : QPointF();
  }
  // `held` is the button state after the event, as Qt reports it: the left button for a press or a
  // drag, none for a release. A move names no button of its own, and a move with nothing held
  // stands for plain motion.
  void mouse(QEvent::Type type, QPointF where, Qt::MouseButtons held, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent e(type, where, view.mapToGlobal(where), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  held, mods);
    // sendEvent delivers before it returns, so the next line of a test can check the result.
    QApplication::sendEvent(&view, &e);
  }
  // `count` presses and releases in a row at one point, then time moves on past any double click.
  void click(QPointF where, int count = 1, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    for (int i = 0; i < count; ++i) {
      // Qt sends the second press of a series as a double click event and the third as an ordinary
      // press. For a count of 3 the view therefore gets press, double click, press, and has to
      // count to three itself.
      mouse(i == 1 ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, where, Qt::LeftButton, mods);
      mouse(QEvent::MouseButtonRelease, where, Qt::NoButton, mods);
    }
    // The clock stands still within one call, so its presses belong together; the five seconds
    // afterwards keep the next call from continuing the series.
    app.clock().advance(framework::Millis(5000));
  }
  bool wheel(QPointF where, QPoint pixels, QPoint angle, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWheelEvent e(where, view.mapToGlobal(where), pixels, angle, Qt::NoButton, mods, Qt::NoScrollPhase, false);
    // Cleared beforehand, so a true result means that the view consumed the wheel. False means it
    // left the event to the page.
    e.setAccepted(false);
    QApplication::sendEvent(&view, &e);
    return e.isAccepted();
  }
  void repaint() { view.rebuild_hit_boxes(); }
  template <class E>
  std::vector<E> all() const {
    // Copies in the order of arrival. Nothing clears `events`, so the counts in a test add up from
    // the construction of the view onwards.
    std::vector<E> out;
    for (const auto& e : events)
      if (auto* v = std::get_if<E>(&e)) out.push_back(*v);
    return out;
  }
  template <class N>
  const N* first_node() const {
    // Returns the first match in tree order, or null. The pointer leads into the present tree, so
    // tests fetch the node again after something that may lay the text out anew.
    for (const auto& n : tree().nodes)
      if (auto* v = std::get_if<N>(&n)) return v;
    return nullptr;
  }
};

// Without a pixel delta the result is angle / 120 * lines * 20. For the third case that is -240 /
// 120 = -2 notches, times one line of 20 px, so -40.
TEST(PointerRules, WheelDeltasBecomePixels) {
  struct Case {
    QPointF pixels, angle;
    int lines;
    QPointF out;
  } cases[] = {
      {{0, 7}, {0, 120}, 3, {0, 7}},      // pixels win
      {{0, 0}, {0, 120}, 3, {0, 60}},     // one notch: three lines of 20 px
      {{0, 0}, {0, -240}, 1, {0, -40}},
      {{0, 0}, {60, 0}, 3, {30, 0}},      // half a notch sideways
  };
  for (const auto& c : cases) {
    framework::WheelEvent e{{}, c.pixels, c.angle, Qt::NoModifier};
    EXPECT_EQ(wheel_pixels(e, c.lines), c.out) << c.angle.y();
  }
}

TEST(PointerRules, ScrollbarBandsThumbsAndDrags) {
  // The box spans x 10 to 310 and y 100 to 150. Its scrollbar band is the bottom eight pixels with
  // both edges included, 142 to 150, so 141 and 150.5 just miss it.
  const markdown_render::Box table{10, 100, 300, 50};
  struct Band {
    float py;
    bool hit;
  } bands[] = {{150, true}, {142, true}, {141, false}, {150.5f, false}, {120, false}};
  for (const auto& b : bands) EXPECT_EQ(in_table_scrollbar(table, 20, b.py), b.hit) << b.py;
  // The height 145 lies in the band, but x 311 is one pixel past the right edge at 310.
  EXPECT_FALSE(in_table_scrollbar(table, 311, 145));
  // A 100 px view of 400 px: the thumb is 25 px; centring it on the pointer, clamped at both ends.
  struct Jump {
    float q, scroll;
  } jumps[] = {{50, 150}, {0, 0}, {10, 0}, {100, 300}, {95, 300}};
  // The thumb can travel 100 - 25 = 75 px while the scroll runs from 0 to 300. Pointer 50 puts the
  // thumb's start at 37.5, and 37.5 / 75 * 300 = 150. Pointer 10 would put it at -2.5 and pointer
  // 95 at 82.5, so these are held at 0 and 300.
  for (const auto& j : jumps) EXPECT_FLOAT_EQ(centred_thumb_scroll(0, 100, 400, j.q), j.scroll) << j.q;
  // Scroll 40 of 300 moves the thumb 40 / 300 * 75 = 10 px along, so pointer 10 is its very first
  // pixel.
  EXPECT_TRUE(on_thumb(0, 100, 400, 40, 10));
  EXPECT_FALSE(on_thumb(0, 100, 400, 40, 36));  // the thumb covers [10, 35]
  // Dragging beyond either end leaves the scroll at 0 or at the maximum.
  EXPECT_FLOAT_EQ(dragged_scroll(100, 50, 60, 100, 400), 140);
  // One pointer pixel is worth 300 / 75 = 4 px of scroll. In the case above, 10 px of movement
  // turns scroll 100 into 140; here -550 px would give -2100, which is held at 0.
  EXPECT_FLOAT_EQ(dragged_scroll(100, 50, -500, 100, 400), 0);
  EXPECT_FLOAT_EQ(dragged_scroll(100, 50, 900, 100, 400), 300);
}

// The room needed grows with the zoom: 48 px at zoom 1 and 48 * 1.5 = 72 px at zoom 1.5, where
// 70.5 is too little. Exactly the needed width is enough.
TEST(PointerRules, HeadingMarkerMargin) {
  struct Case {
    float margin, zoom;
    bool room;
  } cases[] = {{47, 1, false}, {48, 1, true}, {70.5f, 1.5f, false}, {72, 1.5f, true}, {0, 1, false}};
  for (const auto& c : cases) EXPECT_EQ(heading_marker_has_room(100 + c.margin, 100, c.zoom), c.room) << c.margin;
}

TEST(PointerRules, WordsAndLinesUnderAnOffset) {
  using R = std::optional<std::pair<uint64_t, uint64_t>>;
  struct Case {
    std::string text;
    // Offsets count UTF-8 bytes. An ideograph in the cases below takes three, so offset 3 is the
    // start of the second one and its word is 3 to 6.
    uint64_t offset;
    R word;
  } cases[] = {
      {"one two", 5, R({4, 7})},
      {"one two", 4, R({4, 7})},
      {"one two", 3, R({3, 4})},  // the blank is a segment of its own
      {"one two", 7, std::nullopt},
      {"ab\ncd", 3, R({3, 5})},
      {"中文字", 3, R({3, 6})},  // one ideograph is one word
      // Right of a line's end: the word before it, never the line break.
      {"ab cd\nef", 5, R({3, 5})},
      {"ab cd  \nef", 7, R({3, 5})},
      {"ab\r\ncd", 2, R({0, 2})},
      {"ab\n\ncd", 3, std::nullopt},
      {"  \ncd", 2, std::nullopt},
  };
  // The end of the whole text gives no word, as in "one two" at 7, while the end of a line before
  // a break gives the word to its left, past trailing blanks. An empty or blank line has none to
  // give.
  for (const auto& c : cases) EXPECT_EQ(word_at(c.text, c.offset), c.word) << c.text << " " << c.offset;
  using L = std::pair<uint64_t, uint64_t>;
  // The range takes in the line feed: "cd" is 3 to 5 and its break ends at 6.
  EXPECT_EQ(line_with_break_at("ab\ncd\nef", 4), L(3, 6));
  EXPECT_EQ(line_with_break_at("ab\ncd", 4), L(3, 5));  // the last line without a line feed
  // Offset 2 is the line feed itself, and it belongs to the line that it ends.
  EXPECT_EQ(line_with_break_at("ab\ncd", 2), L(0, 3));
}

TEST(PointerPress, ClicksPlaceTheCaretSelectWordsAndBlocksAndDragsSelect) {
  // The offsets used below: "beta" is 6 to 10, "gamma" starts at 11, and the second paragraph runs
  // from 18 to 34 with its line feed at 34.
  PointerView v("alpha beta gamma\n\nsecond para here\n");
  v.click(v.char_point(7));  // "b|eta"
  EXPECT_EQ(v.p().anchor, 7u);
  EXPECT_EQ(v.p().head, 7u);
  EXPECT_FALSE(v.p().pointer_active);  // the release ended the press
  v.click(v.char_point(7), 2);
  EXPECT_EQ(v.sel(), PointerSel(6, 10));
  v.click(v.char_point(20), 3);  // the whole paragraph, without its line break
  EXPECT_EQ(v.sel(), PointerSel(18, 34));
  // A drag from "alpha" to "gamma".
  v.mouse(QEvent::MouseButtonPress, v.char_point(1), Qt::LeftButton);
  // The press alone makes the pointer active; pointer_selected is checked only after the move.
  EXPECT_TRUE(v.p().pointer_active);
  v.mouse(QEvent::MouseMove, v.char_point(13), Qt::LeftButton);
  EXPECT_TRUE(v.p().pointer_selected);
  v.mouse(QEvent::MouseButtonRelease, v.char_point(13), Qt::NoButton);
  EXPECT_EQ(v.sel(), PointerSel(1, 13));
  EXPECT_FALSE(v.p().pointer_active);
  // Shift extends from the anchor.
  v.app.clock().advance(framework::Millis(5000));
  // The anchor 1 is left over from the drag and stays, only the head moves to 15. The raw events
  // above did not move the clock, so it was advanced by hand to keep this press apart from the
  // drag.
  v.click(v.char_point(15), 1, Qt::ShiftModifier);
  EXPECT_EQ(v.sel(), PointerSel(1, 15));
  EXPECT_FALSE(v.all<host::ev::SelectionChanged>().empty());
}

TEST(PointerPress, APressDuringACompositionOnlyCommitsIt) {
  PointerView v("hello world\n");
  // The composed text takes the place of the selected "hello", which is why the line reads "ni
  // world" afterwards.
  v.view.set_selection_from_host(0, 5);
  v.view.replace_text_in_range(std::nullopt, "ni", std::nullopt, true);
  ASSERT_TRUE(v.view.record().composition);
  v.view.ensure_layout();
  // The point is well to the right of "ni". A press that also placed the caret would move the head
  // away from 2, so the last check tells committing apart from committing and clicking.
  v.mouse(QEvent::MouseButtonPress, v.at(300, 5), Qt::LeftButton);
  v.mouse(QEvent::MouseButtonRelease, v.at(300, 5), Qt::NoButton);
  EXPECT_FALSE(v.view.record().composition);
  EXPECT_EQ(v.text(), "ni world\n");
  EXPECT_EQ(v.p().head, 2u);  // the committed text's end, not the press point
}

TEST(PointerPress, ATaskBoxTogglesOneByteAsItsOwnGroup) {
  PointerView v("- [ ] first\n- [x] second\n");
  std::vector<const markdown_render::TaskCheckbox*> boxes;
  for (const auto& n : v.tree().nodes)
    if (auto* b = std::get_if<markdown_render::TaskCheckbox>(&n)) boxes.push_back(b);
  ASSERT_EQ(boxes.size(), 2u);
  // Both points are worked out before the first click, because the toggle changes the text and the
  // node pointers belong to the tree from before it.
  const QPointF second = v.at(boxes[1]->x + boxes[1]->size / 2, boxes[1]->y + boxes[1]->size / 2);
  const QPointF first = v.at(boxes[0]->x + boxes[0]->size / 2, boxes[0]->y + boxes[0]->size / 2);
  v.click(first);
  EXPECT_EQ(v.text(), "- [x] first\n- [x] second\n");
  ASSERT_EQ(v.p().edit_history.size(), 1u);
  EXPECT_EQ(v.p().edit_history.front().group_label, "task-toggle");
  // In "- [ ] first" the brackets are bytes 2 and 4, so the edit replaces just the blank between
  // them, 3 to 4, with "x".
  EXPECT_EQ(v.p().edit_history.front().edits, (std::vector<host::Replacement>{{"x", 3, 4}}));
  EXPECT_EQ(v.all<host::ev::EditGroupReady>().size(), 1u);
  v.click(second);  // laid out again first: the press reads the tree of this text
  EXPECT_EQ(v.text(), "- [x] first\n- [ ] second\n");
}

// Typing and then a press before any paint: the press lays the edited window out and ticks
// the box that stands there now, not the byte the old tree named.
TEST(PointerPress, ATaskBoxPressedRightAfterTypingTogglesTheRightBox) {
  // The box's blank is byte 9 here and byte 12 once "xyz" is typed in front. In the new text byte
  // 9 is the list dash, so a press that trusted the old tree would overwrite that.
  PointerView v("para\n\n- [ ] task\n");
  const auto* box = v.first_node<markdown_render::TaskCheckbox>();
  ASSERT_TRUE(box);
  // Taken before the typing. Three more letters in the first line add no line, so the box still
  // stands at this point afterwards.
  const QPointF spot = v.at(box->x + box->size / 2, box->y + box->size / 2);
  v.view.set_selection_from_host(0, 0);
  v.view.replace_text_in_range(std::nullopt, "xyz", std::nullopt, false);
  // Guards the setup: the layout has to be out of date when the click comes, or the test would
  // prove nothing. For the same reason there is no ensure_layout before the click.
  ASSERT_FALSE(v.view.layout_cache_matches_model());
  v.click(spot);
  EXPECT_EQ(v.text(), "xyzpara\n\n- [x] task\n");
}

TEST(PointerPress, ReadOnlyViewsSelectButTickNoBox) {
  PointerView v("- [ ] first\n");
  v.view.set_read_only(true);
  const auto* box = v.first_node<markdown_render::TaskCheckbox>();
  ASSERT_TRUE(box);
  v.click(v.at(box->x + box->size / 2, box->y + box->size / 2));
  EXPECT_EQ(v.text(), "- [ ] first\n");
  // Offset 8 is inside "first", which spans 6 to 11; selecting still works where editing does not.
  v.click(v.char_point(8), 2);
  EXPECT_EQ(v.sel(), PointerSel(6, 11));
}

TEST(PointerPress, TheBottomEightPixelsOfAWideTableStartItsScrollbarDrag) {
  std::string wide = "| " + std::string(120, 'a') + " | " + std::string(120, 'b') + " |\n|---|---|\n| c | d |\n";
  struct Case {
    // Distance of the press from the table's bottom edge: 0 is the edge itself, 8 the last pixel
    // that still counts, and 9 belongs to the text.
    float above_bottom;
    bool drag;
  } cases[] = {{0, true}, {8, true}, {9, false}};
  for (const auto& c : cases) {
    // A new view for each case, so no scroll or drag is carried over from the one before.
    PointerView v(wide, 400, 400);
    const auto* table = v.first_node<markdown_render::HorizontalScroll>();
    ASSERT_TRUE(table);
    // Only a table wider than its box has something to scroll, so the cells of 120 letters must
    // really overflow the 400 px view.
    ASSERT_GT(table->content_width, table->box.width);
    const QPointF spot = v.at(table->box.x + table->box.width / 2, table->box.y + table->box.height - c.above_bottom);
    v.mouse(QEvent::MouseButtonPress, spot, Qt::LeftButton);
    EXPECT_EQ(v.view.record().table_scroll_drag.has_value(), c.drag) << c.above_bottom;
    if (c.drag) {
      // The thumb is centred on the pointer; a drag to the right end leaves the maximum.
      const float max = table->content_width - table->box.width;
      // The press is at the middle of the table while the thumb rests at the left end, so centring
      // it there has to scroll at once, before any motion.
      EXPECT_GT(v.p().wide_scroll.at(0), 0.0f);
      v.mouse(QEvent::MouseMove, spot + QPointF(1000, 0), Qt::LeftButton);
      EXPECT_FLOAT_EQ(v.p().wide_scroll.at(0), max);
      // The kept scroll and the node in the tree must agree, or the table would be drawn elsewhere
      // than the state says.
      EXPECT_FLOAT_EQ(v.first_node<markdown_render::HorizontalScroll>()->scroll_x, max);
      // A release outside the view never came: the first button-less motion ends the drag.
      v.mouse(QEvent::MouseMove, spot, Qt::NoButton);
      // Without this, a release that went missing would leave the table following a pointer with
      // no button down.
      EXPECT_FALSE(v.view.record().table_scroll_drag);
      EXPECT_FALSE(v.p().pointer_active);
    } else {
      EXPECT_TRUE(v.p().pointer_active);  // an ordinary press: a selection drag
    }
    // Ends the selection drag of the 9 px case; in the other two the scrollbar drag is already
    // over.
    v.mouse(QEvent::MouseButtonRelease, spot, Qt::NoButton);
  }
}

TEST(PointerWheel, ShiftScrollsCodeSidewaysAndAPlainWheelLeavesTablesToThePage) {
  PointerView v("```\n" + std::string(300, 'x') + "\n```\n\n| " + std::string(150, 'a') + " | b |\n|---|---|\n| c | d |\n",
                400, 600);
  const auto* code = v.first_node<markdown_render::ScrollArea>();
  ASSERT_TRUE(code);
  // Near the top of the block, well away from the scrollbar at its bottom edge.
  const QPointF in_code = v.at(code->box.x + code->box.width / 2, code->box.y + 10);
  // A vertical notch over a block with nothing to scroll vertically goes on to the page.
  EXPECT_FALSE(v.wheel(in_code, {}, {0, -120}));
  // Shift turns the vertical notch into a sideways one. At three lines a notch that is 3 * 20 = 60
  // px, and a negative delta raises the scroll, as the next two checks show.
  EXPECT_TRUE(v.wheel(in_code, {}, {0, -120}, Qt::ShiftModifier));
  EXPECT_FLOAT_EQ(v.first_node<markdown_render::ScrollArea>()->content->scroll_x, 60);
  EXPECT_FLOAT_EQ(v.p().code_scroll.at(0).first, 60);
  const auto* table = v.first_node<markdown_render::HorizontalScroll>();
  ASSERT_TRUE(table);
  const QPointF in_table = v.at(table->box.x + 20, table->box.y + 5);
  // A table does not take the plain wheel although it could scroll sideways; the event stays
  // unaccepted and the scroll stays 0.
  EXPECT_FALSE(v.wheel(in_table, {}, {0, -120}));
  EXPECT_FLOAT_EQ(v.first_node<markdown_render::HorizontalScroll>()->scroll_x, 0);
  // Here only a pixel delta is given, so it is used as it is: -25 scrolls by 25, with no notches
  // or lines involved.
  EXPECT_TRUE(v.wheel(in_table, {0, -25}, {}, Qt::ShiftModifier));
  EXPECT_FLOAT_EQ(v.first_node<markdown_render::HorizontalScroll>()->scroll_x, 25);
}

TEST(PointerPress, TheSecondaryModifierFollowsALinkAndAPlainPressPlacesTheCaret) {
  PointerView v("see [the site](https://example.org) and [more](https://more.example) now\n");
  const QPointF on_link = v.char_point(6);  // "t|he"
  v.click(on_link, 1, Qt::ControlModifier);
  auto links = v.all<host::ev::LinkActivated>();
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].target, "https://example.org");
  // The Meta key follows a link just as Control does. The count becomes 2 because the events add
  // up.
  v.click(on_link, 1, Qt::MetaModifier);
  EXPECT_EQ(v.all<host::ev::LinkActivated>().size(), 2u);
  v.click(v.char_point(2), 1, Qt::ControlModifier);  // "se|e": no link there
  EXPECT_EQ(v.all<host::ev::LinkActivated>().size(), 2u);
  // No modifier now: the count stays at 2 and the press only leaves a collapsed selection.
  v.click(on_link);
  EXPECT_EQ(v.all<host::ev::LinkActivated>().size(), 2u);
  EXPECT_EQ(v.p().head, v.p().anchor);
}

TEST(PointerPress, AfterAnEditLinksAreFoundWhereTheNewTextHasThem) {
  PointerView v("see [the site](https://example.org) now\n");
  v.click(v.char_point(6), 1, Qt::ControlModifier);  // "t|he"
  ASSERT_EQ(v.all<host::ev::LinkActivated>().size(), 1u);
  // Puts the caret at the start, so the typed text goes in front and moves the link 12 bytes on,
  // from offset 6 to 18.
  v.click(v.char_point(0));
  test::type_text(&v.view, "plain words ");
  // The hit boxes are built from the layout, so the edited text is laid out first and the boxes
  // are rebuilt after it.
  v.view.ensure_layout();
  v.repaint();
  // rfind with position 0 can match only at the start, so this checks a prefix without searching
  // the rest.
  ASSERT_EQ(v.text().rfind("plain words see [the site]", 0), 0u);
  // Where the link stood before the edit there is plain text now; the link moved on.
  const uint64_t link = v.text().find("the site") + 1;
  // The link's box must have moved with the text: it covers the new place and no longer the old
  // one, where "words" now begins.
  const framework::HitBox* hover = v.view.hit_boxes().find("link-hover");
  ASSERT_TRUE(hover);
  EXPECT_TRUE(hover->rect.contains(v.char_point(link)));
  EXPECT_FALSE(hover->rect.contains(v.char_point(6)));
  // A second box under this name would be one left over from before the edit.
  EXPECT_FALSE(v.view.hit_boxes().find("link-hover", 1));
  v.click(v.char_point(6), 1, Qt::ControlModifier);
  EXPECT_EQ(v.all<host::ev::LinkActivated>().size(), 1u);
  v.click(v.char_point(link), 1, Qt::ControlModifier);
  const auto links = v.all<host::ev::LinkActivated>();
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[1].target, "https://example.org");
}

TEST(CodeControls, CopyFillsTheClipboardAndShowsTheCopiedStateForItsTime) {
  PointerView v("```js\nlet a = 1;\n```\n");
  PointerTestClipboard clip;
  // The clipboard is reached through a pointer set for the whole process, so this local object
  // must stay alive until the pointer is taken back at the end of the test.
  platform::set_clipboard(&clip);
  v.repaint();
  const uint64_t caret = v.p().head;
  ASSERT_TRUE(test::click_element(&v.view, "code-copy"));
  // Only the code is copied, without the fences, the "js" after the opening one, or the line break
  // before the closing one.
  EXPECT_EQ(clip.plain, "let a = 1;");
  ASSERT_TRUE(v.view.record().code_copy_feedback);
  EXPECT_TRUE(v.view.record().code_copy_feedback->success);
  EXPECT_EQ(v.p().head, caret);  // the caret stays
  v.app.advance(framework::Millis(800));
  // The copied state lasts 1200 ms. Starting it again at 800 makes it end at 2000: the check after
  // the next 800 ms is at 1600, when the first copy's time would have run out, and 399 and 1 ms
  // more meet the end exactly.
  ASSERT_TRUE(test::click_element(&v.view, "code-copy"));  // a second copy restarts the state
  v.app.advance(framework::Millis(800));
  EXPECT_TRUE(v.view.record().code_copy_feedback);
  v.app.advance(framework::Millis(399));
  EXPECT_TRUE(v.view.record().code_copy_feedback);
  v.app.advance(framework::Millis(1));
  EXPECT_FALSE(v.view.record().code_copy_feedback);
  // A refused write shows its failure for 1.5 s and reports the clipboard's text.
  clip.refuse = platform::kClipboardNul;
  ASSERT_TRUE(test::click_element(&v.view, "code-copy"));
  EXPECT_FALSE(v.view.record().code_copy_feedback->success);
  // Exactly one, so the two copies that succeeded reported no error.
  ASSERT_EQ(v.all<host::ev::StatusError>().size(), 1u);
  EXPECT_EQ(v.all<host::ev::StatusError>()[0].text, platform::kClipboardNul);
  v.app.advance(framework::Millis(1499));
  EXPECT_TRUE(v.view.record().code_copy_feedback);
  v.app.advance(framework::Millis(1));
  EXPECT_FALSE(v.view.record().code_copy_feedback);
  // `clip` ends with this test, and the process must not keep a pointer to it.
  platform::set_clipboard(nullptr);
}

TEST(CodeControls, WrapTogglesOnceConfirmedAndIsBusyWhileAnEditWaits) {
  PointerView v("```\n" + std::string(200, 'x') + "\n```\n\ntext\n");
  v.repaint();
  ASSERT_TRUE(test::click_element(&v.view, "code-wrap"));
  // A block is known by the byte offset where it starts, and this one opens the text at 0.
  EXPECT_EQ(v.p().wrapped_code_blocks, (std::set<uint64_t>{0}));
  EXPECT_EQ(v.all<host::ev::BlockStatesChanged>().size(), 1u);
  v.repaint();
  ASSERT_TRUE(test::click_element(&v.view, "code-wrap"));
  EXPECT_TRUE(v.p().wrapped_code_blocks.empty());
  // An edit the host has not confirmed yet: the toggle is refused as Busy.
  v.view.set_selection_from_host(v.text().size(), v.text().size());
  // Nothing plays the host in this test, so no confirmation of the edit arrives and the view keeps
  // waiting.
  v.view.replace_text_in_range(std::nullopt, "!", std::nullopt, false);
  v.view.ensure_layout();
  v.repaint();
  // The button is still there and takes the click; the refusal shows as an unchanged set and a
  // StatusError.
  ASSERT_TRUE(test::click_element(&v.view, "code-wrap"));
  EXPECT_TRUE(v.p().wrapped_code_blocks.empty());
  ASSERT_FALSE(v.all<host::ev::StatusError>().empty());
  // A button drawn for a window that has since changed does nothing.
  const host::WindowIdentity old{"doc", "", 0, 0, 0, 0, 0};
  // Counted just before the call, because the toggles above have already added events of this
  // kind.
  const size_t before = v.all<host::ev::BlockStatesChanged>().size();
  v.view.toggle_code_block_state(old, 0, false, true);
  EXPECT_EQ(v.all<host::ev::BlockStatesChanged>().size(), before);
}

TEST(CodeControls, LongBlocksExpandAndCollapse) {
  std::string code;
  // Sixty lines make the block long enough to get the expand button, which the next step needs.
  for (int i = 0; i < 60; ++i) code += "line " + std::to_string(i) + "\n";
  PointerView v("```\n" + code + "```\n", 600, 400);
  v.repaint();
  ASSERT_TRUE(test::click_element(&v.view, "code-expand"));
  EXPECT_EQ(v.p().block_open_states.count(0), 1u);
  v.view.ensure_layout();
  v.repaint();
  ASSERT_TRUE(test::click_element(&v.view, "code-expand"));
  // Collapsing removes the entry instead of storing a closed state, unlike the fold toggle of a
  // details block, which keeps an explicit 0.
  EXPECT_EQ(v.p().block_open_states.count(0), 0u);
}

TEST(HeadingMarker, ShownWithRoomAndAHeadingThatHoldsTheSelection) {
  PointerView v("# Title\n\nbody text\n");
  // A widget has the keyboard focus only in the active window, so the window is made active first.
  // The marker depends on that focus, hence the assertion.
  QApplication::setActiveWindow(&v.view);
  v.view.setFocus();
  ASSERT_TRUE(v.view.hasFocus());
  // The left edge of the text. Passing x - margin to update_heading_marker as the canvas edge
  // leaves exactly `margin` pixels between the two.
  const float x = v.view.record().bounds->x;
  struct Case {
    // The title's text spans 2 to 7 and the paragraph starts at 9. Both ends of the selection must
    // lie in the heading, so 3 to 12 shows nothing although it begins there.
    uint64_t anchor, head;
    float margin;
    bool shown;
  } cases[] = {
      {3, 3, 48, true},
      {3, 3, 47, false},
      {2, 7, 48, true},
      {3, 12, 48, false},  // from the heading into the paragraph
      {12, 12, 48, false},
  };
  for (const auto& c : cases) {
    v.view.set_selection_from_host(c.anchor, c.head);
    v.view.ensure_layout();
    v.view.update_heading_marker(x - c.margin);
    const auto& m = v.view.record().heading_marker;
    EXPECT_EQ(m.shown, c.shown) << c.anchor << "-" << c.head << " at " << c.margin;
    if (c.shown) {
      EXPECT_TRUE(m.present);
      EXPECT_EQ(m.level, 1u);
      EXPECT_EQ(m.key, 0u);
    }
  }
  // Losing the focus fades it out; once the fade is over it is gone.
  v.view.set_selection_from_host(3, 3);
  // The last case left the marker hidden, so it is brought back before the focus goes.
  v.view.update_heading_marker(x - 48);
  v.view.clearFocus();
  v.view.update_heading_marker(x - 48);
  // `shown` is the state aimed at and drops at once, while `present` stays true as long as there
  // is still something to fade.
  EXPECT_FALSE(v.view.record().heading_marker.shown);
  EXPECT_TRUE(v.view.record().heading_marker.present);
  v.app.clock().advance(framework::Millis(100));
  // Advancing the clock alone is not enough here: the test updates again before it expects the
  // marker to be gone.
  v.view.update_heading_marker(x - 48);
  EXPECT_FALSE(v.view.record().heading_marker.present);
}

TEST(HeadingMarker, ReducedMotionShowsAndHidesWithoutAFade) {
  PointerView v("## Sub\n\nbody\n");
  v.app.run_until_idle();
  // Set as a global before the marker first appears, so its very first showing already skips the
  // fade.
  framework::App::get().set_global<kova::MotionPreference>(kova::MotionPreference{true});  // the scope removes it
  QApplication::setActiveWindow(&v.view);
  v.view.setFocus();
  const float x = v.view.record().bounds->x;
  v.view.set_selection_from_host(4, 4);
  v.view.update_heading_marker(x - 48);
  // A reference into the live record, so the checks after the second update see the new state
  // without fetching it again.
  const auto& m = v.view.record().heading_marker;
  EXPECT_TRUE(m.shown);
  EXPECT_EQ(m.level, 2u);
  EXPECT_FALSE(m.fade.is_running());
  // Full strength straight after the first update, with no time passed on the clock.
  EXPECT_FLOAT_EQ(m.fade.value(), 1.0f);
  v.view.set_selection_from_host(9, 9);  // the body: no heading holds it
  v.view.update_heading_marker(x - 48);
  EXPECT_FALSE(m.shown);
  EXPECT_FALSE(m.present);  // gone at once, no fade to wait for
}

TEST(ViewportReport, EmittedWhenWhatTheCanvasShowsChanges) {
  PointerView v("first line\n\nsecond line\n");
  v.repaint();
  // The baseline. The construction of the view may already have reported, so the later checks
  // count from here and not from zero.
  const size_t first = v.all<host::ev::ViewportReport>().size();
  ASSERT_GE(first, 1u);
  const auto report = v.all<host::ev::ViewportReport>().back();
  EXPECT_EQ(report.first_visible_offset, 0u);
  ASSERT_TRUE(report.caret);
  v.repaint();
  EXPECT_EQ(v.all<host::ev::ViewportReport>().size(), first);  // nothing moved
  v.view.set_selection_from_host(0, 5);
  v.repaint();
  ASSERT_EQ(v.all<host::ev::ViewportReport>().size(), first + 1);
  // The selection 0 to 5 lies on one line, so a single piece describes it.
  EXPECT_EQ(v.all<host::ev::ViewportReport>().back().selection.size(), 1u);
  // An invalidated layout reports again on its next frame.
  v.view.invalidate_layout_cache();
  v.repaint();
  EXPECT_EQ(v.all<host::ev::ViewportReport>().size(), first + 2);
}

// A user at a real offscreen window over a document host.
struct PointerHosted : ::testing::Test {
  test::TestApp app;
  test::TempDir dir;
  std::filesystem::path path = dir.write("doc.md", "# Title\n\nSome words here.\n\n```\ncode line\n```\n");
  std::vector<KovaMarkEvent> events;
  KovaMark view;
  // Declared last and so destroyed first: the harness holds a pointer to the view, which has to
  // outlive it. `events` stands before the view for the same reason, since the subscription writes
  // to it.
  std::unique_ptr<host::HostHarness> h;
  void SetUp() override {
    view.resize(640, 480);
    view.show();
    // Subscribed before the harness exists, so whatever the view reports while the document opens
    // is recorded too.
    view.subscribe([this](const KovaMarkEvent& e) { events.push_back(e); });
    h = std::make_unique<host::HostHarness>(path, std::nullopt, host::HostOptions{}, &view);
    // A fatal failure in SetUp keeps the test body from running, so no test meets a harness that
    // did not open.
    ASSERT_TRUE(h->ok()) << h->error();
    view.setFocus();
    view.ensure_layout();
    view.rebuild_hit_boxes();
  }
  // Highlighting still under way would deliver to the harness's executor after it is gone.
  void TearDown() override {
    // Measured in real time, as highlighting does not follow the manual clock. The limit keeps a
    // job that gets stuck from hanging the whole run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (view.highlighter().pending() > 0 && std::chrono::steady_clock::now() < deadline) {
      // Lets the harness handle what has been delivered so far, then the short sleep gives the
      // remaining work time to finish.
      h->wait();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // The whole document as the host holds it and not the view's own window, so an edit shows here
  // only once it has arrived there.
  std::string source() { return *h->source(0, UINT64_MAX); }
  void press_at(QPointF where, int count) {
    for (int i = 0; i < count; ++i) {
      // The same series as PointerView::click: press, double click, press, with the clock moved on
      // only at the end.
      QMouseEvent down(i == 1 ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, where,
                       view.mapToGlobal(where), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&view, &down);
      QMouseEvent up(QEvent::MouseButtonRelease, where, view.mapToGlobal(where), Qt::LeftButton, Qt::NoButton,
                     Qt::NoModifier);
      QApplication::sendEvent(&view, &up);
    }
    app.clock().advance(framework::Millis(5000));
  }
  QPointF point_of(uint64_t offset) {
    // Typing may have made the layout out of date, so it is renewed before the caret is looked up.
    view.ensure_layout();
    auto c = view.caret_rect_at(offset);
    EXPECT_TRUE(c);
    return c ? QPointF(c->x + 2, c->y + c->height / 2) : QPointF();
  }
};

TEST_F(PointerHosted, ADoubleClickedWordIsReplacedByTyping) {
  // Offset 15 lies in "words", which spans 14 to 19, so the typed letter replaces those five bytes
  // and the blanks around them stay.
  press_at(point_of(15), 2);  // "wo|rds"
  test::type_text(&view, "Y");
  // The edit goes through the document host; the source is compared only after the host has had
  // its turn.
  ASSERT_TRUE(h->wait());
  EXPECT_EQ(source(), "# Title\n\nSome Y here.\n\n```\ncode line\n```\n");
  press_at(point_of(2), 3);  // the heading
  test::type_text(&view, "Z");
  ASSERT_TRUE(h->wait());
  // Three presses took the whole heading with its "# ", so the replaced line is plain text, while
  // the line breaks after it are kept.
  EXPECT_EQ(source(), "Z\n\nSome Y here.\n\n```\ncode line\n```\n");
}

TEST_F(PointerHosted, CodeButtonsCopyAndWrapThroughTheSession) {
  // The length of all that stands before the fence is the block's start offset, which here also
  // picks the buttons of this block.
  const uint64_t block = std::string("# Title\n\nSome words here.\n\n").size();
  ASSERT_TRUE(test::click_element(&view, "code-copy", block));
  ASSERT_EQ(h->clipboard().writes.size(), 1u);
  EXPECT_EQ(h->clipboard().writes[0].text, "code line");
  ASSERT_TRUE(test::click_element(&view, "code-wrap", block));
  // The view does not flip the state on its own here. It changes only when the answer comes back,
  // so right after the click the set is still empty.
  EXPECT_TRUE(view.record().projection.wrapped_code_blocks.empty());  // the session answers first
  // The session's answer may wait behind the structure build; the UI thread does not.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // One wait may return before the answer is there, so it is repeated until the set fills or the
  // time is up; the check after the loop then decides.
  while (view.record().projection.wrapped_code_blocks.empty() && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(h->wait());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(view.record().projection.wrapped_code_blocks, (std::set<uint64_t>{block}));
  // The session keeps it: another view of the document would read it from there.
  auto ctx = h->context();
  // The query for the block states is made against a revision, which the snapshot supplies.
  auto status = session_calls::snapshot(ctx);
  ASSERT_TRUE(status);
  auto states = markdown_session::code_block_view_states(*ctx.service, ctx.owner, ctx.document_id, status->revision,
                                                         {block});
  ASSERT_TRUE(states);
  ASSERT_EQ(states->count(block), 1u);
  // The first half of the pair is the wrap state.
  EXPECT_TRUE(states->at(block).first);
}

}  // namespace
}  // namespace kova::editor_view

namespace kova::editor_view {
namespace {

TEST(PointerPress, AFoldToggleClosesAnOpenDetailsAndTakesTheCaretOut) {
  const std::string text = "<details open>\n<summary>Sum</summary>\n\nhidden body\n\n</details>\n\nafter\n";
  PointerView v(text);
  const auto* fold = v.first_node<markdown_render::FoldToggle>();
  ASSERT_TRUE(fold);
  // State 1 is open, here taken from the `open` attribute in the source, as nothing has been
  // toggled yet.
  ASSERT_EQ(fold->state, 1u);
  const uint64_t body = text.find("body");
  // The caret is put into the part about to be hidden, because a caret left there would stand in
  // text that is no longer drawn.
  v.view.set_selection_from_host(body, body);
  v.view.ensure_layout();
  v.repaint();
  v.click(v.at(fold->x + fold->size / 2, fold->y + fold->size / 2));
  ASSERT_EQ(v.p().block_open_states.count(0), 1u);
  EXPECT_EQ(v.p().block_open_states.at(0), 0u);  // kept as closed, not left to the attribute
  EXPECT_LT(v.p().head, body);                    // out of the hidden part, into the summary
  v.view.ensure_layout();
  v.repaint();
  // Fetched again, because the tree was laid out anew and the old pointer belongs to the one
  // before.
  const auto* closed = v.first_node<markdown_render::FoldToggle>();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->state, 0u);
  v.click(v.at(closed->x + closed->size / 2, closed->y + closed->size / 2));
  // Opening stores an explicit 1 and does not remove the entry.
  EXPECT_EQ(v.p().block_open_states.at(0), 1u);
}

TEST(PointerPress, ACodeScrollbarTrackPressCentresTheThumbAndDragsClampAtTheEnds) {
  PointerView v("```\n" + std::string(400, 'x') + "\n```\n", 400, 400);
  const auto* code = v.first_node<markdown_render::ScrollArea>();
  ASSERT_TRUE(code);
  const auto view = markdown_render::scroll_viewport(*code);
  // Without a horizontal bar the press below would be an ordinary one in the text, so the 400
  // letters must overflow the view.
  ASSERT_TRUE(view.horizontal_bar);
  // The track starts to the right of the gutter, not at the edge of the block.
  const float track = code->box.x + code->content->gutter_width;
  const float content = code->content->content_width;
  // At scroll 0 the thumb lies at the left end, so a point 80 percent along is bare track. Two
  // pixels above the bottom edge is inside the bar.
  const QPointF in_track = v.at(track + view.width * 0.8f, code->box.y + code->box.height - 2);
  v.mouse(QEvent::MouseButtonPress, in_track, Qt::LeftButton);
  const float jumped = v.first_node<markdown_render::ScrollArea>()->content->scroll_x;
  EXPECT_FLOAT_EQ(jumped, centred_thumb_scroll(track, view.width, content, track + view.width * 0.8f));
  // Axis 0 is the horizontal bar; 2 means that no drag is under way, as the check after the
  // release shows.
  EXPECT_EQ(v.view.record().scrollbar_drag.axis, 0u);
  // Far past either end of the track, so only the limits can decide the result: content minus view
  // width on the right, 0 on the left.
  v.mouse(QEvent::MouseMove, in_track + QPointF(2000, 0), Qt::LeftButton);
  EXPECT_FLOAT_EQ(v.first_node<markdown_render::ScrollArea>()->content->scroll_x, content - view.width);
  v.mouse(QEvent::MouseMove, in_track - QPointF(2000, 0), Qt::LeftButton);
  EXPECT_FLOAT_EQ(v.first_node<markdown_render::ScrollArea>()->content->scroll_x, 0);
  EXPECT_FLOAT_EQ(v.p().code_scroll.at(0).first, 0);
  v.mouse(QEvent::MouseButtonRelease, in_track, Qt::NoButton);
  EXPECT_EQ(v.view.record().scrollbar_drag.axis, 2u);
  EXPECT_FALSE(v.p().pointer_active);
}

TEST(PointerDrag, DraggingAcrossTableCellsMakesACellRange) {
  const std::string text = "| a1 | b1 |\n|---|---|\n| c1 | d1 |\n\nafter\n";
  PointerView v(text);
  v.mouse(QEvent::MouseButtonPress, v.char_point(text.find("a1") + 1), Qt::LeftButton);
  // The press only remembers the cell it began in; a cell range comes into being when the drag
  // reaches another one.
  ASSERT_TRUE(v.view.record().drag_origin_cell);
  EXPECT_FALSE(v.view.record().cell_selection);
  v.mouse(QEvent::MouseMove, v.char_point(text.find("d1") + 1), Qt::LeftButton);
  ASSERT_TRUE(v.view.record().cell_selection);
  const auto cells = *v.view.record().cell_selection;
  // The range carries the identity of the window it was made in, because row and column numbers
  // mean nothing for another one.
  EXPECT_EQ(cells.identity, v.view.identity());
  EXPECT_EQ(std::pair(cells.anchor_row, cells.anchor_column), PointerSel(0, 0));
  // The header is row 0 and the delimiter line is not counted, so "d1" is in row 1, column 1.
  EXPECT_EQ(std::pair(cells.head_row, cells.head_column), PointerSel(1, 1));
  v.mouse(QEvent::MouseMove, v.char_point(text.find("after") + 1), Qt::LeftButton);
  EXPECT_TRUE(v.view.record().cell_selection);  // outside every cell: unchanged
  v.mouse(QEvent::MouseMove, v.char_point(text.find("a1")), Qt::LeftButton);
  EXPECT_FALSE(v.view.record().cell_selection);  // back in the origin cell
  v.mouse(QEvent::MouseMove, v.char_point(text.find("b1") + 1), Qt::LeftButton);
  v.mouse(QEvent::MouseButtonRelease, v.char_point(text.find("b1") + 1), Qt::NoButton);
  ASSERT_TRUE(v.view.record().cell_selection);  // kept for a copy after the release
  EXPECT_EQ(std::pair(v.view.record().cell_selection->head_row, v.view.record().cell_selection->head_column),
            PointerSel(0, 1));
  // The origin belongs to the press and goes with the release, while the range itself remains.
  EXPECT_FALSE(v.view.record().drag_origin_cell);
}

TEST(PointerPress, ALinkWrappedOverTwoLinesHitsOnBoth) {
  const std::string text = "start [" + std::string("word ") + std::string("longer words here ") +
                           "and more words that wrap](https://wrap.example) end [x](https://x.example)\n";
  PointerView v(text, 260, 400);
  // The closing bracket in the search picks the last word of the link's label, since the address
  // also contains "wrap".
  const uint64_t first = text.find("word"), last = text.find("wrap]");
  auto a = v.view.caret_rect_at(first), b = v.view.caret_rect_at(last);
  ASSERT_TRUE(a && b);
  // Guards the setup: if the view were wide enough for one line, the loop below would not test a
  // wrapped link.
  ASSERT_GT(b->y, a->y);  // the link runs over more than one line
  for (uint64_t o : {first, last}) {
    v.click(v.char_point(o), 1, Qt::ControlModifier);
    ASSERT_FALSE(v.all<host::ev::LinkActivated>().empty()) << o;
    EXPECT_EQ(v.all<host::ev::LinkActivated>().back().target, "https://wrap.example");
  }
  const size_t hits = v.all<host::ev::LinkActivated>().size();
  // Offset 2 in " end" is the "n", in the plain text between the links. A single box stretched
  // over all the lines of the wrapped link could wrongly cover it.
  v.click(v.char_point(text.find(" end") + 2), 1, Qt::ControlModifier);  // between the two links
  EXPECT_EQ(v.all<host::ev::LinkActivated>().size(), hits);
}

}  // namespace
}  // namespace kova::editor_view

namespace kova::editor_view {
namespace {

TEST(PointerPress, APressOnARuleSelectsTheWholeRule) {
  const std::string text = "above\n\n---\n\nbelow\n";
  PointerView v(text);
  const markdown_render::Region* rule = nullptr;
  for (const auto& n : v.tree().nodes)
    if (auto* r = std::get_if<markdown_render::Region>(&n); r && std::string_view(r->name) == "rule") rule = r;
  ASSERT_TRUE(rule);
  // Copied out before the click, after which the node may no longer belong to the current tree.
  const PointerSel range(rule->range_start, rule->range_end);
  v.click(v.at(rule->box.x + rule->box.width / 2, rule->box.y + rule->box.height / 2));
  // One press gives a whole range here, where in a paragraph it would only place a caret.
  EXPECT_EQ(v.sel(), range);
  EXPECT_EQ(text.substr(v.p().anchor, 3), "---");
}

}  // namespace
}  // namespace kova::editor_view

namespace kova::editor_view {
namespace {

// The pointer's look comes from the rendered parts under it: the hand over links and a
// divider's arrow above the text's I-beam.
TEST(PointerCursor, RenderedPartsSetTheCursor) {
  PointerView v("plain words\n\n---\n\nsee [a link](https://example.org) here\n");
  const auto cursor_at = [&](QPointF point) {
    // Asks for the box that decides the hover at this point, so where boxes overlap the order
    // among them is tested as well.
    const framework::HitBox* box = v.view.hit_boxes().hover_at(point);
    // A point without a box gives a shape that none of the cases wants, so a miss fails instead of
    // passing by chance.
    return box ? box->cursor : Qt::BlankCursor;
  };
  // This takes the first region of any name; the check two lines down makes sure that it is the
  // divider.
  const auto* rule = v.first_node<markdown_render::Region>();
  ASSERT_TRUE(rule);
  ASSERT_STREQ(rule->name, "rule");
  struct Case {
    const char* what;
    QPointF point;
    Qt::CursorShape want;
  } cases[] = {
      {"plain text", v.char_point(2), Qt::IBeamCursor},
      {"the divider", v.at(rule->box.x + rule->box.width / 2, rule->box.y + rule->box.height / 2), Qt::ArrowCursor},
      {"a link", v.char_point(v.text().find("a link") + 2), Qt::PointingHandCursor},
      {"text after the link", v.char_point(v.text().find("here") + 1), Qt::IBeamCursor},
  };
  for (const auto& c : cases) EXPECT_EQ(cursor_at(c.point), c.want) << c.what;
}

}  // namespace
}  // namespace kova::editor_view
