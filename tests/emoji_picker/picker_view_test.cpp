/*
 * Drives the real picker widget with key presses, typed text, compositions and clicks, and checks
 * its model, its hit boxes and the events it reports. PickerFixture makes a picker on its own;
 * OpenPicker hangs one in a popover under an anchor widget, for presses outside the panel and for
 * moves beneath it. A load ends only when the app runs until idle, and hit boxes are a snapshot,
 * so tests run until idle first and call rebuild_hit_boxes() before they look boxes up. Key
 * presses reach the picker by way of its search field.
 */
#include "emoji_picker/picker_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPointer>

#include <string>

#include "components/widgets.h"
#include "drivers.h"
#include "editing/key_bindings.h"
#include "framework/app.h"
#include "framework/dispatch.h"
#include "framework/element.h"
#include "framework/actions.h"
#include "i18n/interface_texts.h"

namespace kova::emoji_picker {
namespace {

using emoji_index::EmojiEntry;
using emoji_index::EmojiIndex;

// n smileys in group 0 and one flag in group 9, so n + 1 entries. Unlike the model's test entries
// these have keywords, which the query tests count on: "smile" is shared by the smileys, "smile_3"
// begins the keywords of 3 and 30 to 39, and "flag" belongs to the flag alone.
std::shared_ptr<const EmojiIndex> picker_index(std::size_t smileys) {
  auto index = std::make_shared<EmojiIndex>();
  for (std::size_t i = 0; i < smileys; ++i) {
    EmojiEntry e;
    e.key = "s" + std::to_string(i);
    e.group = 0;
    e.label = "smile " + std::to_string(i);
    e.localized_label = "笑" + std::to_string(i);
    e.names = {"smile_" + std::to_string(i)};
    e.keywords = {"smile_" + std::to_string(i), "smile"};
    e.order = i;
    index->entries.push_back(std::move(e));
  }
  EmojiEntry flag;
  flag.key = "🏁";
  flag.group = 9;
  flag.label = "chequered flag";
  flag.localized_label = "方格旗";
  flag.names = {"checkered_flag"};
  flag.keywords = {"checkered_flag", "flag"};
  flag.order = 1000;
  index->entries.push_back(std::move(flag));
  return index;
}

// A loader that succeeds on every call with the same index; the lambda holds a share of it, so the
// caller need not keep it.
IndexLoader loads(std::shared_ptr<const EmojiIndex> index) {
  return [index]() -> Expected<std::shared_ptr<const EmojiIndex>> { return index; };
}

// Counts the boxes of the last rebuild, so a change to the picker does not show until
// rebuild_hit_boxes() runs again.
std::size_t boxes_named(const EmojiPicker& p, const std::string& id) {
  std::size_t n = 0;
  for (const auto& b : p.hit_boxes().boxes()) n += b.id == id;
  return n;
}

// Finds a box by id and, where several share the id, by index: the position of a cell among the
// results or of a tab in the row. Returns null if it was not built, as for a cell scrolled out of
// view. The pointer goes into the picker's own list, so look it up again after a rebuild.
const framework::HitBox* box_of(const EmojiPicker& p, const std::string& id, std::size_t index = 0) {
  for (const auto& b : p.hit_boxes().boxes())
    if (b.id == id && b.index == index) return &b;
  return nullptr;
}

// The app comes first because Qt needs an application before any widget. The event callback
// captures the fixture, so the fixture has to outlive its picker; declaring it first in each test
// sees to that.
struct PickerFixture {
  test::TestApp app;
  std::vector<EmojiPickerEvent> events;
  std::unique_ptr<EmojiPicker> make(IndexLoader loader, QSize window = {800, 600}) {
    framework::App::get().install_key_dispatch();
    editing::register_builtin_key_bindings();
    auto p = std::make_unique<EmojiPicker>(framework::PopoverAnchor{}, std::move(loader), window);
    // The expected captions and labels are in English, so the language is set here and not left to
    // a default.
    p->set_language("en-US");
    p->on_event([this](const EmojiPickerEvent& e) { events.push_back(e); });
    return p;
  }
};

TEST(EmojiPickerView, LoadsThenBuildsOnlyTheRowsInView) {
  PickerFixture f;
  auto p = f.make(loads(picker_index(200)));
  // The app has not run yet, so the load is still pending and the panel shows the loading text.
  p->rebuild_hit_boxes();
  EXPECT_EQ(p->objectName(), "emoji-picker");
  ASSERT_NE(box_of(*p, "emoji-loading"), nullptr);
  EXPECT_EQ(box_of(*p, "emoji-loading")->text, "Loading emoji…");
  f.app.run_until_idle();
  p->rebuild_hit_boxes();
  EXPECT_EQ(p->model().content_state(), ContentState::Results);
  EXPECT_EQ(p->width(), kPanelWidth);
  // 201 results make 26 rows; six are in view.
  EXPECT_EQ(boxes_named(*p, "emoji-item"), 6u * kCellsPerRow);
  // Cells are built for the visible rows only: 6 * 8 = 48 boxes rather than 201.
  const auto* grid = box_of(*p, "emoji-grid");
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->rect.height(), kGridHeight);
  const auto* cell = box_of(*p, "emoji-item", 0);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->rect.height(), kRowHeight);
  EXPECT_EQ(cell->tooltip, "smile 0 · :smile_0:");
  // The footer describes the selected entry, here the first: its label, a line break, then its
  // alias between colons.
  EXPECT_EQ(box_of(*p, "emoji-footer")->text, "smile 0\n:smile_0:");
  EXPECT_EQ(box_of(*p, "emoji-close")->tooltip, "Close emoji picker");
  EXPECT_EQ(boxes_named(*p, "emoji-group"), 10u);
  EXPECT_EQ(box_of(*p, "emoji-group", 5)->text, "Activities");
  EXPECT_EQ(box_of(*p, "emoji-group", 6)->text, "Travel & places");
  EXPECT_EQ(p->search_field()->field().placeholder(), "Search in English or Chinese");
  // zh-CN: the tabs, placeholder and captions in Chinese.
  p->set_language("zh-CN");
  p->rebuild_hit_boxes();
  EXPECT_EQ(box_of(*p, "emoji-group", 9)->text, "旗帜");
  EXPECT_EQ(p->search_field()->field().placeholder(), "用中文或英文搜索表情");
  EXPECT_EQ(box_of(*p, "emoji-item", 0)->tooltip, "笑0 · :smile_0:");
}

// 300 - 16 = 284 fits under the cap; 400 - 16 = 384 does not and becomes 352. The width changes
// within set_window_size(), with no run of the app in between.
TEST(EmojiPickerView, WidthFollowsTheWindow) {
  PickerFixture f;
  auto p = f.make(loads(picker_index(3)), {300, 600});
  EXPECT_EQ(p->width(), 284);
  p->set_window_size({400, 600});
  EXPECT_EQ(p->width(), 352);
}

TEST(EmojiPickerView, UpAndDownReachThePickerBeforeTheField) {
  PickerFixture f;
  // 101 results leave room for seven "down" presses, 7 * 8 = 56, without reaching the clamp at
  // 100.
  auto p = f.make(loads(picker_index(100)));
  p->show();
  f.app.run_until_idle();
  auto* field = p->search_field();
  field->setFocus();
  for (int i = 0; i < 7; ++i) test::press(field, "down");
  // Row 7 is scrolled into view; the rows above it are no longer built.
  EXPECT_EQ(p->model().selected(), 56u);
  // The smallest scroll that shows all of row 7: its bottom edge, eight row heights down, lines up
  // with the bottom of the grid.
  EXPECT_EQ(p->grid_scroll(), 8 * kRowHeight - kGridHeight);
  p->rebuild_hit_boxes();
  EXPECT_EQ(box_of(*p, "emoji-item", 0), nullptr);
  EXPECT_NE(box_of(*p, "emoji-item", 56), nullptr);
  test::press(field, "up");
  EXPECT_EQ(p->model().selected(), 48u);
  // During a composition the keys go to the field.
  test::compose(field, "ni");
  test::press(field, "down");
  EXPECT_EQ(p->model().selected(), 48u);
}

TEST(EmojiPickerView, TypingSearchesAndEnterPicksOnceTheCompositionEnds) {
  PickerFixture f;
  auto p = f.make(loads(picker_index(20)));
  p->show();
  f.app.run_until_idle();
  auto* field = p->search_field();
  field->setFocus();
  test::type_text(field, "checkered");
  EXPECT_EQ(p->model().results().size(), 1u);
  // The marked text counts in the query; Enter during the composition picks nothing.
  test::compose(field, "_fl");
  ASSERT_EQ(p->model().results().size(), 1u);
  // Submits on the field itself, past the key dispatch, so the composition check has to hold on
  // this path too.
  field->field().submit();
  EXPECT_TRUE(f.events.empty());
  // The third argument is the text that gets committed. It ends the composition and leaves
  // "checkered_flag" in the field, after which Enter may pick.
  test::compose(field, "_fl", QString("_flag"));
  test::press(field, "enter");
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0], EmojiPickerEvent(Picked{"🏁"}));
  // A pick does not close the picker by itself. It only reports the event, so the same widget can
  // still report Dismissed afterwards.
  test::press(field, "escape");
  ASSERT_EQ(f.events.size(), 2u);
  EXPECT_EQ(f.events[1], EmojiPickerEvent(Dismissed{}));
}

TEST(EmojiPickerView, TabsClicksAndClose) {
  PickerFixture f;
  auto p = f.make(loads(picker_index(20)));
  p->show();
  f.app.run_until_idle();
  p->rebuild_hit_boxes();
  ASSERT_TRUE(test::click_element(p.get(), "emoji-group", 9));
  EXPECT_EQ(p->model().current_tab(), 9u);
  EXPECT_EQ(p->model().results().size(), 1u);
  // The tab changed what cell 0 stands for, so the boxes are built again before the click on it.
  p->rebuild_hit_boxes();
  ASSERT_TRUE(test::click_element(p.get(), "emoji-item", 0));
  ASSERT_TRUE(test::click_element(p.get(), "emoji-close"));
  ASSERT_EQ(f.events.size(), 2u);
  EXPECT_EQ(f.events[0], EmojiPickerEvent(Picked{"🏁"}));
  EXPECT_EQ(f.events[1], EmojiPickerEvent(Dismissed{}));
}

TEST(EmojiPickerView, AFailedLoadOffersRetryAndNothingFoundSaysSo) {
  PickerFixture f;
  // The loader captures this counter by reference, so it is declared before the picker and
  // outlives it.
  int calls = 0;
  auto p = f.make([&calls]() -> Expected<std::shared_ptr<const EmojiIndex>> {
    // Only the first call fails. The retry then gets an index with the flag alone, which the later
    // "zzzz" does not match.
    if (++calls == 1) return Outcome("Emoji download timed out");
    return picker_index(0);
  });
  p->show();
  f.app.run_until_idle();
  p->rebuild_hit_boxes();
  EXPECT_EQ(p->model().content_state(), ContentState::Failed);
  ASSERT_NE(box_of(*p, "emoji-retry"), nullptr);
  EXPECT_EQ(box_of(*p, "emoji-retry")->text, "Retry");
  // The whole message, wrapped inside the picker, Retry clear of it and inside the picker too.
  const auto* message = box_of(*p, "emoji-failed");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text.toStdString(), i18n::toolbar_text("en-US", "emoji_failed"));
  const QRectF retry = box_of(*p, "emoji-retry")->rect;
  EXPECT_LE(message->rect.right(), p->width());
  EXPECT_LE(retry.right(), p->width());
  EXPECT_LE(retry.bottom(), p->height());
  // Has to be the font the message is drawn in, since the line height and text width below are
  // worked out from it.
  const QFontMetricsF m(components::ui_font(13));
  // Beside the message's last line (the message wraps at this width), or below it.
  ASSERT_GT(message->rect.height(), m.height() * 1.5) << "the message fits one line";
  // Beside means that Retry starts no higher than the top of the last line, which is the message's
  // bottom less one line height, and ends no lower than the message. Each comparison allows 1 px
  // for rounding.
  const bool beside = retry.top() >= message->rect.bottom() - m.height() - 1 && retry.bottom() <= message->rect.bottom() + 1;
  EXPECT_TRUE(beside || retry.top() >= message->rect.bottom())
      << "Retry over the message: at " << retry.top() << ", the message " << message->rect.top() << "–"
      << message->rect.bottom();
  // Checks that the box has room for the whole text: its width times its number of lines must
  // reach the length of the text on one line, less 1% for rounding. A text 500 px long needs two
  // lines in a box 300 px wide, as 2 * 300 = 600.
  EXPECT_GE(message->rect.width() * std::ceil(message->rect.height() / m.height()), m.horizontalAdvance(message->text) * 0.99);
  // The click goes back to Loading at once; the loader's second result arrives only with the next
  // run until idle.
  ASSERT_TRUE(test::click_element(p.get(), "emoji-retry"));
  EXPECT_EQ(p->model().content_state(), ContentState::Loading);
  f.app.run_until_idle();
  test::type_text(p->search_field(), "zzzz");
  p->rebuild_hit_boxes();
  ASSERT_NE(box_of(*p, "emoji-empty"), nullptr);
  EXPECT_EQ(box_of(*p, "emoji-empty")->text, "No emoji found");
}

// A load that ends again (a retry) replaces the catalogue and searches the field's query anew.
TEST(EmojiPickerView, ASecondCatalogueReplacesTheFirstAndSearchesTheQueryAgain) {
  PickerFixture f;
  int calls = 0;
  auto p = f.make([&calls]() -> Expected<std::shared_ptr<const EmojiIndex>> {
    // The two catalogues differ in size, so the result counts tell which one is being searched.
    return picker_index(++calls == 1 ? 20 : 40);
  });
  p->show();
  f.app.run_until_idle();
  auto* field = p->search_field();
  field->setFocus();
  test::type_text(field, "smile_1");
  EXPECT_EQ(p->model().results().size(), 11u);  // smile_1 and smile_10 to smile_19
  test::press(field, "down");
  EXPECT_EQ(p->model().selected(), 8u);
  // Loads again directly, without a failure before it; the query in the field and the selection at
  // 8 are both in place when it starts.
  p->load();
  EXPECT_EQ(p->model().content_state(), ContentState::Loading);
  f.app.run_until_idle();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(field->field().text(), "smile_1");
  EXPECT_EQ(p->model().results().size(), 11u);  // the new catalogue has no smile_1x past 19 either
  // Index 8 would still be valid among 11 results, yet a finished load starts over at the first
  // one and at the top of the grid.
  EXPECT_EQ(p->model().selected(), 0u);
  EXPECT_EQ(p->grid_scroll(), 0);
  // Tells the catalogues apart: the first, with 20 smileys, has only smile_3 itself for this
  // query, so 11 results can come only from the second.
  field->field().set_text("smile_3");
  EXPECT_EQ(p->model().results().size(), 11u);  // smile_3 and smile_30 to smile_39 of 40
}

TEST(EmojiPickerView, TheQueryThroughTheFieldWithColonsWordsAndGroups) {
  PickerFixture f;
  auto p = f.make(loads(picker_index(20)));
  p->show();
  f.app.run_until_idle();
  auto& field = p->search_field()->field();
  // Each row gives a query, a tab position and the expected count. Colons around an alias are
  // dropped and case is ignored. All words must match the same entry: "smile flag" finds nothing,
  // since no entry has both, while "smile smile_3" finds one. A tab narrows the matches further,
  // so "flag" gives 1 in tab 9 and 0 in tab 1, which holds the smileys.
  struct Case {
    const char* query;
    std::size_t tab;
    std::size_t results;
  } cases[] = {
      {":smile_3:", 0, 1}, {"smile_3", 0, 1},     {"smile flag", 0, 0}, {"smile smile_3", 0, 1},
      {"flag", 0, 1},      {"flag", 1, 0},        {"flag", 9, 1},       {"", 9, 1},
      {"", 0, 21},         {"SMILE_3", 1, 1},
  };
  // One picker serves all the cases, so the query and the tab are both set every time; otherwise
  // the tab of the case before would still filter.
  for (const auto& c : cases) {
    field.set_text(c.query);
    p->select_tab(c.tab);
    EXPECT_EQ(p->model().results().size(), c.results) << c.query << " in tab " << c.tab;
    // The tab keeps the query.
    EXPECT_EQ(field.text(), c.query);
    // The model keeps the query as typed, with colons and capitals; what the search drops does not
    // show here.
    EXPECT_EQ(p->model().query(), c.query);
  }
  // Through a click on the tab as well.
  field.set_text("flag");
  p->rebuild_hit_boxes();
  ASSERT_TRUE(test::click_element(p.get(), "emoji-group", 1));
  EXPECT_EQ(field.text(), "flag");
  EXPECT_TRUE(p->model().results().empty());
}

// The placeholder is set on every render: a stray change is put right by the next paint.
TEST(EmojiPickerView, EveryRenderSetsThePlaceholder) {
  PickerFixture f;
  auto p = f.make(loads(picker_index(3)));
  p->search_field()->field().set_placeholder("something else");
  // grab() paints the widget into a pixmap, so the picker goes through a paint without being
  // shown.
  p->rebuild_hit_boxes();
  (void)p->grab();
  EXPECT_EQ(p->search_field()->field().placeholder(), "Search in English or Chinese");
}

// Sends a left press straight to the given widget, at a point in that widget's own coordinates.
// sendEvent() picks no child under the point and returns once the event is handled, so its effects
// can be checked on the next line.
void press_window(QWidget* window, QPoint at) {
  const QPointF local(at);
  QMouseEvent e(QEvent::MouseButtonPress, local, window->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                Qt::NoModifier);
  QApplication::sendEvent(window, &e);
}

// A window of 800 × 600 with the picker open below an anchor widget at (100, 100, 200, 40).
struct OpenPicker {
  // Members are built in this order and destroyed in reverse: the app inside the fixture has to
  // exist before the window, and the event list has to outlive the popover that reports to it.
  PickerFixture f;
  QWidget window;
  // The window is the parent and deletes this widget, so there is no delete here.
  QWidget* anchor_widget = new QWidget(&window);
  // Turns null when the popover is deleted. After a dismissal the tests accept either that or a
  // popover that is only hidden.
  QPointer<framework::Popover> pop;
  OpenPicker() {
    window.resize(800, 600);
    anchor_widget->setGeometry(100, 100, 200, 40);
    window.show();
    framework::PopoverAnchor anchor;
    anchor.kind = framework::PopoverAnchor::Kind::Tracked;
    // The tracked rectangle is in window coordinates and matches the widget's geometry, while the
    // rectangle passed to open_picker() is in the anchor widget's own coordinates and so starts at
    // (0, 0).
    anchor.tracked = QRect(100, 100, 200, 40);
    pop = open_picker(&window, anchor_widget, QRectF(0, 0, 200, 40), anchor, loads(picker_index(20)),
                      [this](const EmojiPickerEvent& e) { f.events.push_back(e); });
    f.app.run_until_idle();
  }
};

TEST(EmojiPickerView, APressOnTheTrackedAnchorKeepsThePopoverAnyOtherDismissesOnce) {
  OpenPicker o;
  auto& f = o.f;
  auto& window = o.window;
  auto& pop = o.pop;
  ASSERT_TRUE(pop);
  // Below the anchor, 6 px off, the left edges aligned.
  EXPECT_EQ(pop->box_geometry().topLeft(), QPoint(100, 146));
  press_window(&window, {100, 100});  // left and top edges count as inside
  EXPECT_TRUE(pop && pop->isVisible());
  EXPECT_TRUE(f.events.empty());
  press_window(&window, {300, 120});  // the right edge is outside
  EXPECT_TRUE(!pop || !pop->isVisible());
  // One press gives exactly one event; closing the popover must not report a second Dismissed.
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0], EmojiPickerEvent(Dismissed{}));
}

TEST(EmojiPickerView, APressInsideThePanelKeepsItOpen) {
  OpenPicker o;
  ASSERT_TRUE(o.pop);
  auto* picker = o.pop->findChild<EmojiPicker*>();
  ASSERT_NE(picker, nullptr);
  const QPoint inside = picker->mapTo(&o.window, QPoint(picker->width() / 2, 8));
  // The same spot is pressed by two routes, first as an event to the window and then as one to the
  // picker itself. Neither may count as a press outside.
  press_window(&o.window, inside);
  press_window(picker, QPoint(picker->width() / 2, 8));
  EXPECT_TRUE(o.pop && o.pop->isVisible());
  EXPECT_TRUE(o.f.events.empty());
}

// Open under an editor, whose "down" moves its caret: the picker's rows still take Up and Down.
TEST(EmojiPickerView, UpAndDownMoveTheRowsAlsoWhenThePickerHangsUnderAnEditor) {
  PickerFixture f;
  // PickerFixture::make() does this setup for the other key tests, but the picker here comes from
  // open_picker(), so the test has to do it before pressing keys.
  framework::App::get().install_key_dispatch();
  editing::register_builtin_key_bindings();
  QWidget window;
  window.resize(800, 600);
  auto* editor = new QWidget(&window);
  editor->setGeometry(100, 100, 200, 40);
  framework::set_key_context(editor, "KovaMark");
  int moved = 0;
  // Counts the "down" presses that get past the picker to the editor; the count has to stay at 0.
  framework::on_action(editor, "editor::MoveDown", [&](const framework::Action&) { ++moved; });
  window.show();
  QPointer<framework::Popover> pop = open_picker(&window, editor, QRectF(0, 0, 200, 40), framework::PopoverAnchor{},
                                                 loads(picker_index(30)), [](const EmojiPickerEvent&) {});
  f.app.run_until_idle();
  ASSERT_TRUE(pop);
  auto* picker = pop->findChild<EmojiPicker*>();
  ASSERT_NE(picker, nullptr);
  auto* field = picker->search_field();
  field->setFocus();
  test::press(field, "down");
  test::press(field, "down");
  // 31 results, so two "down" presses reach 2 * 8 = 16 with no clamp.
  EXPECT_EQ(picker->model().selected(), 16u);
  test::press(field, "up");
  EXPECT_EQ(picker->model().selected(), 8u);
  EXPECT_EQ(moved, 0);
  // With Shift the keys are not the picker's.
  test::press(field, "shift-down");
  EXPECT_EQ(picker->model().selected(), 8u);
}

// While open, the panel follows what moves under it: a press on where the anchor went keeps it,
// one on where it was dismisses; a narrower window caps its width again.
TEST(EmojiPickerView, TheAnchorAndTheWindowAreFollowedWhileOpen) {
  OpenPicker o;
  auto& f = o.f;
  auto& window = o.window;
  auto& pop = o.pop;
  ASSERT_TRUE(pop);
  auto* picker = pop->findChild<EmojiPicker*>();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->width(), panel_size_limits({800, 600}).width());
  // The limits go from 352 to 300 - 16 = 284, and the open picker has to take the new width
  // without being opened again.
  window.resize(300, 600);
  f.app.run_until_idle();
  EXPECT_EQ(picker->width(), panel_size_limits({300, 600}).width());
  // The anchor now covers x 20 to 219 and y 300 to 339. The first press, (30, 310), is inside that
  // but outside the old place; the second, (110, 110), is the reverse. The app is not run in
  // between, so the bounds have to be current at the moment of the press.
  o.anchor_widget->move(20, 300);  // the text scrolled under the open panel
  press_window(&window, {30, 310});
  EXPECT_TRUE(pop && pop->isVisible());
  EXPECT_TRUE(f.events.empty());
  press_window(&window, {110, 110});
  EXPECT_TRUE(!pop || !pop->isVisible());
  ASSERT_EQ(f.events.size(), 1u);
}

}  // namespace
}  // namespace kova::emoji_picker
