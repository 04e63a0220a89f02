// The link and table-size popovers on their own: the table's key table and ring, the link
// width, the outside-press rule, the link fields' events and error line, and the popover in a
// window placed from its anchor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

#include "app/motion.h"
#include "components/text_field_view.h"
#include "components/tooltip.h"
#include "drivers.h"
#include "framework/app.h"
#include "framework/element.h"
#include "framework/overlay.h"
#include "framework/surface.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "popovers/editor_popover.h"

using namespace kova;
using namespace kova::editor_popovers;

namespace {

// A state holds rows, columns, whether the ring shows and the ring's index, which is (rows - 1) *
// 6 + (columns - 1): 5 x 4 gives 4 * 6 + 3 = 27. Tab from a state without a ring starts at an end
// of the grid, not at the current size. The arrows change the size by one, stop at 1 and at 5 x 6,
// and then put the ring on the result.
TEST(TableKeys, RingsMovesAndClampsAsTheKeyTableSays) {
  struct Case {
    const char* name;
    // An empty state is 3 rows by 4 columns without a ring, so "right", "down" leads to 4 x 5 and
    // index 3 * 6 + 4 = 22.
    TableState start;
    std::vector<std::pair<const char*, bool>> keys;  // key, shift
    TableState end;
  } cases[] = {
      {"tab from the initial state rings 1 x 1", {}, {{"tab", false}}, {1, 1, true, 0}},
      {"shift+tab from the initial state rings 5 x 6", {}, {{"tab", true}}, {5, 6, true, 29}},
      {"tab on 29 wraps to 0", {5, 6, true, 29}, {{"tab", false}}, {1, 1, true, 0}},
      {"shift+tab on 0 wraps to 29", {1, 1, true, 0}, {{"tab", true}}, {5, 6, true, 29}},
      {"tab reads on in reading order", {1, 6, true, 5}, {{"tab", false}}, {2, 1, true, 6}},
      {"down at 5 rows stays but rings", {5, 4, false, 0}, {{"down", false}}, {5, 4, true, 27}},
      {"right at 6 columns stays but rings", {3, 6, false, 0}, {{"right", false}}, {3, 6, true, 17}},
      {"up at 1 row stays at 1", {1, 4, false, 0}, {{"up", false}}, {1, 4, true, 3}},
      {"left at 1 column stays at 1", {2, 1, false, 0}, {{"left", false}}, {2, 1, true, 6}},
      {"right then down from 3 x 4", {}, {{"right", false}, {"down", false}}, {4, 5, true, 22}},
      {"shift does not change the arrows", {}, {{"up", true}}, {2, 4, true, 9}},
  };
  for (const auto& c : cases) {
    TableState s = c.start;
    // An arrow that cannot move further still counts as handled, so it does not travel on to
    // whatever lies behind the popover.
    for (const auto& [key, shift] : c.keys) EXPECT_TRUE(table_key_down(s, key, shift).handled) << c.name;
    EXPECT_EQ(s, c.end) << c.name;
  }
}

// The 3 x 4 in the insert events is the size of the untouched initial state. A key that is not
// handled carries no event and is left for others.
TEST(TableKeys, EnterSpaceAndEscapeSendTheirEventsAndOtherKeysPass) {
  struct Case {
    const char* key;
    bool handled;
    std::optional<EditorPopoverEvent> event;
  } cases[] = {
      {"enter", true, InsertTable{3, 4}}, {"space", true, InsertTable{3, 4}}, {"escape", true, Dismiss{}},
      {"a", false, std::nullopt},         {"home", false, std::nullopt},
  };
  for (const auto& c : cases) {
    TableState s;
    KeyOutcome out = table_key_down(s, c.key, false);
    EXPECT_EQ(out.handled, c.handled) << c.key;
    EXPECT_EQ(out.event, c.event) << c.key;
    EXPECT_EQ(s, TableState{}) << c.key;  // no ring from these
  }
}

TEST(LinkPopover, WidthFollowsTheViewport) {
  struct Case {
    // The width is the viewport less 24, held between 0 and 392: 100 gives 76, 23 gives 0 instead
    // of -1, and 416 is the first of these to reach 392.
    double viewport, width;
  } cases[] = {{0, 0}, {10, 0}, {23, 0}, {24, 0}, {100, 76}, {416, 392}, {417, 392}, {1600, 392}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(link_popover_width(c.viewport), c.width) << c.viewport;
}

TEST(PopoverAnchors, PressesOutsideDismissExceptOnTheTrackedElement) {
  // Covers x from 100 up to but not including 128, and y from 40 up to but not including 68. The
  // edge cases below pin down that half-open rule.
  auto cell = std::make_shared<std::optional<QRectF>>(QRectF(100, 40, 28, 28));
  // A cell without a rectangle, as before the button's first paint. A press then dismisses even at
  // the fallback point, since there is no element to spare.
  auto empty = std::make_shared<std::optional<QRectF>>();
  struct Case {
    const char* name;
    PopoverAnchor anchor;
    QPointF at;
    bool dismisses;
  } cases[] = {
      {"on the toolbar button", PopoverAnchor::tracked({5, 5}, cell), {110, 50}, false},
      {"its left and top edges are inside", PopoverAnchor::tracked({5, 5}, cell), {100, 40}, false},
      {"its right edge is outside", PopoverAnchor::tracked({5, 5}, cell), {128, 50}, true},
      {"its bottom edge is outside", PopoverAnchor::tracked({5, 5}, cell), {110, 68}, true},
      {"elsewhere", PopoverAnchor::tracked({5, 5}, cell), {400, 300}, true},
      {"a cell not painted yet", PopoverAnchor::tracked({110, 50}, empty), {110, 50}, true},
      {"a fixed anchor, on it", PopoverAnchor::fixed({100, 40, 28, 28}), {110, 50}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(press_dismisses(c.anchor, c.at), c.dismisses) << c.name;
  // With an empty cell the anchor resolves to a rectangle of zero size at the fallback point; once
  // the cell is filled, the fallback is ignored.
  EXPECT_EQ(PopoverAnchor::tracked({24, 110}, empty).resolve({}), QRectF(24, 110, 0, 0));
  EXPECT_EQ(PopoverAnchor::tracked({24, 110}, cell).resolve({}), QRectF(100, 40, 28, 28));
}

// Opens popovers in a real window with nobody acting on their events. The tests can thus see what
// a popover reports and that it stays open, because closing it is left to its owner.
class EditorPopoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framework::App::get().start();
    framework::App::get().set_global<MotionPreference>(MotionPreference{false});
    // The keys pressed in the link fields reach them through these actions and bindings, so both
    // are set up before a popover is opened.
    components::text_field::register_actions(framework::App::get().actions());
    components::text_field::add_key_bindings(framework::App::get().keymap());
    i18n::set_interface_language("en-US");
    window = new framework::Window(framework::WindowOptions{.size = QSize(900, 640)});
    host = new QWidget(window);
    host->setGeometry(0, 0, 900, 640);
    window->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    // Takes the host and the popovers opened in it along, since they are children of the window.
    delete window.data();
    i18n::set_interface_language("");
  }
  EditorPopover* open_link(const std::string& text, const std::string& url, bool existing) {
    auto* p = EditorPopover::new_link_popover(text, url, existing);
    p->set_anchor(PopoverAnchor::fixed({24, 110, 0, 0}));
    // Subscribed before opening, so no early event is missed. Detaching lets the subscription go
    // on after this statement, where the returned handle ends.
    p->events.subscribe(p, [this](const EditorPopoverEvent& e) { seen.push_back(e); }).detach();
    p->open_in(host, false);
    // The focus is set and the pending events are processed here, so a test can press keys at
    // once.
    p->link_text_field()->setFocus();
    QApplication::processEvents();
    return p;
  }
  EditorPopover* open_table() {
    auto* p = EditorPopover::new_table_popover();
    p->set_anchor(PopoverAnchor::fixed({24, 110, 0, 0}));
    p->events.subscribe(p, [this](const EditorPopoverEvent& e) { seen.push_back(e); }).detach();
    p->open_in(host, false);
    // The table popover takes the keys itself; unlike the link popover it has no field to focus.
    p->setFocus();
    QApplication::processEvents();
    return p;
  }

  test::TestApp app;
  QPointer<framework::Window> window;
  QWidget* host = nullptr;
  // The events of every popover opened in a test, in order. Opening another one does not clear it.
  std::vector<EditorPopoverEvent> seen;
};

TEST_F(EditorPopoverTest, TabMovesBetweenTheFieldsSelectingAllAndShiftMakesNoDifference) {
  auto* p = open_link("word", "https://a.example", false);
  auto* text = p->link_text_field();
  auto* url = p->url_field();
  ASSERT_TRUE(text->hasFocus());
  test::press(text, "tab");
  EXPECT_TRUE(url->hasFocus());
  // Ranges count bytes, so the end of a full selection is the size of the stored text.
  EXPECT_EQ(url->field().selected_range(), (components::text_field::ByteRange{0, url->field().text().size()}));
  // With two fields the next and the previous one are the same, so shift leads to the same place
  // as plain tab.
  test::press(url, "shift-tab");
  EXPECT_TRUE(text->hasFocus());
  EXPECT_EQ(text->field().selected_range(), (components::text_field::ByteRange{0, 4}));
  EXPECT_TRUE(seen.empty());
}

TEST_F(EditorPopoverTest, EnterSubmitsBothFieldsAsTypedAnEmptyAddressIncluded) {
  auto* p = open_link("  word ", "", false);
  test::press(p->link_text_field(), "enter");
  ASSERT_EQ(seen.size(), 1u);
  // The blanks around the text are kept and the empty address is passed on: the popover neither
  // trims nor judges what was typed.
  EXPECT_EQ(seen[0], EditorPopoverEvent(ApplyLink{"  word ", ""}));
  // The popover is still open after the first submission, so the button submits the same fields
  // once more.
  test::click_element(window, "link-apply");
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(EditorPopoverTest, ARefusalShowsRedTextAndMarksTheUrlFieldUntilTheUrlChanges) {
  auto* p = open_link("word", "x", false);
  p->set_error("Unsupported");
  // The error is general to the popover, but the mark goes on the URL field, which is also the one
  // whose editing clears it.
  EXPECT_TRUE(p->url_field()->field().style().invalid);
  auto* line = window->findChild<QLabel*>("editor-popover-error");
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->isVisible());
  EXPECT_EQ(line->palette().color(QPalette::WindowText), QColor(0xEF, 0x44, 0x44));
  // Typing in the text field keeps both.
  test::type_text(p->link_text_field(), "s");
  // Editing the display text does not answer a refused address, so the message has to outlast it.
  EXPECT_TRUE(p->error());
  EXPECT_TRUE(p->url_field()->field().style().invalid);
  // Typing in the URL field clears both.
  p->url_field()->setFocus();
  test::type_text(p->url_field(), "y");
  EXPECT_FALSE(p->error());
  EXPECT_FALSE(p->url_field()->field().style().invalid);
  EXPECT_FALSE(line->isVisible());
}

TEST_F(EditorPopoverTest, EscapeWhileComposingKeepsThePopoverAndAfterwardsDismisses) {
  auto* p = open_link("", "", false);
  for (auto* field : {p->link_text_field(), p->url_field()}) {
    // The two rounds share one popover and one list; clearing it lets the counts below start from
    // 0 for the second field too.
    seen.clear();
    field->setFocus();
    // Leaves an unfinished composition in the field. Until it ends, escape and enter belong to the
    // input method and must produce no event.
    test::compose(field, "ni");
    ASSERT_TRUE(p->fields_composing());
    test::press(field, "escape");
    test::press(field, "enter");
    EXPECT_TRUE(seen.empty());
    // The close button works at any time.
    test::click_element(window, "link-dismiss");
    EXPECT_EQ(seen.size(), 1u);
    // The third argument commits the text and so ends the composition, after which the same escape
    // key dismisses.
    test::compose(field, "ni", QString("你"));
    ASSERT_FALSE(p->fields_composing());
    test::press(field, "escape");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], EditorPopoverEvent(Dismiss{}));
  }
}

TEST_F(EditorPopoverTest, RemoveShowsOnlyOnAnExistingLink) {
  open_link("a", "https://a.example", false);
  EXPECT_FALSE(framework::find_element(window, "link-remove"));
  // Removes the first popover, so that the lookup of "link-remove" below can only meet the second.
  delete window->findChild<EditorPopover*>();
  auto* p = open_link("a", "https://a.example", true);
  ASSERT_TRUE(test::click_element(window, "link-remove"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], EditorPopoverEvent(RemoveLink{}));
  EXPECT_TRUE(p->editing_existing());
}

// The popover's own buttons show their labels in the interface's tooltip view after the rest.
TEST_F(EditorPopoverTest, TheButtonsTooltipsOpenInTheTooltipView) {
  components::install_tooltip_view();
  open_link("a", "https://a.example", true);
  for (const char* id : {"link-apply", "link-remove", "link-dismiss"}) {
    auto* button = qobject_cast<QWidget*>(framework::find_element(window, id).object);
    ASSERT_TRUE(button) << id;
    ASSERT_TRUE(test::hover_element(window, id)) << id;
    // Hovering alone opens nothing; the tooltip appears once the rest delay has passed on the
    // test's clock.
    EXPECT_FALSE(framework::widget_tooltip_view(button)) << id;
    app.advance(framework::kTooltipRestDelay);
    auto* view = dynamic_cast<components::Tooltip*>(framework::widget_tooltip_view(button));
    ASSERT_TRUE(view) << id;
    EXPECT_FALSE(view->text().isEmpty()) << id;
    // Qt's own tooltip text stays empty, otherwise Qt could show a second tooltip next to the
    // interface's.
    EXPECT_TRUE(button->toolTip().isEmpty()) << id;
    test::leave(button);
    EXPECT_FALSE(framework::widget_tooltip_view(button)) << id;
  }
  // The factory is set outside the popover and the window, so it is taken back here and does not
  // carry over to later tests.
  framework::set_tooltip_view_factory(nullptr);
}

TEST_F(EditorPopoverTest, ANewTableShowsThreeByFourAndEnterInsertsIt) {
  auto* p = open_table();
  auto* label = window->findChild<QLabel*>("table-size-label");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), QString::fromUtf8("3 \u00d7 4"));
  EXPECT_FALSE(p->table().keyboard_ring);
  test::press(p, "enter");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], EditorPopoverEvent(InsertTable{3, 4}));
}

TEST_F(EditorPopoverTest, HoveringACellDropsTheRingAndSelectsItsSize) {
  auto* p = open_table();
  test::press(p, "tab");
  EXPECT_TRUE(p->table().keyboard_ring);
  // A cell's element index is rows * 6 + columns, counted from 1, so 2 x 5 is 17 and the click on
  // 15 below is 2 x 3. This is not the ring's numbering, where 2 x 5 would be 6 + 4 = 10.
  ASSERT_TRUE(test::hover_element(window, "table-size", 2 * 6 + 5));
  // The ring index is compared with itself on purpose of no constraint: with the ring off, its
  // value does not matter here.
  EXPECT_EQ(p->table(), (TableState{2, 5, false, p->table().ring_index}));
  ASSERT_TRUE(test::click_element(window, "table-size", 15));
  ASSERT_FALSE(seen.empty());
  // Looks at the last event because the test cares about the size inserted, not about how many
  // events came before.
  EXPECT_EQ(seen.back(), EditorPopoverEvent(InsertTable{2, 3}));
}

TEST_F(EditorPopoverTest, PressesOutsideDismissOnceAndPressesInsideStayInside) {
  auto* p = open_table();
  // A sibling in the same host, placed well away from the popover, to receive the outside press.
  QWidget* below = new QWidget(host);
  below->setGeometry(600, 400, 100, 100);
  below->show();
  QApplication::processEvents();
  // Index 8 is 1 * 6 + 2, the cell for 1 x 2.
  test::click_element(window, "table-size", 8);  // inside: an insert, no dismissal
  ASSERT_EQ(seen.size(), 1u);
  const QPoint at = below->rect().center();
  QMouseEvent press(QEvent::MouseButtonPress, at, below->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(below, &press);
  // One event for the insert and one for the outside press: a press reported twice would make it
  // three.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], EditorPopoverEvent(Dismiss{}));
  EXPECT_TRUE(p->isVisible());  // it only reports: its owner closes it
}

TEST_F(EditorPopoverTest, PlacedBelowTheAnchorWithTheLinkWidthAndTheFallbackPoint) {
  auto* p = open_link("a", "", false);
  framework::Popover* frame = p->frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(framework::element_id(frame), "editor-popover-enter");
  // The window is 900 wide; 900 - 24 is 876, so the cap of 392 applies.
  EXPECT_EQ(frame->box_geometry().width(), 392);
  // The anchor has no height, so its bottom edge is at 110 and the gap is measured from there.
  EXPECT_EQ(frame->box_geometry().topLeft(), QPoint(24, 116));  // 6 below (24, 110)
}

TEST_F(EditorPopoverTest, ThePlaceholderFollowsTheLanguageAndTheAddressOneStays) {
  auto* p = open_link("", "", false);
  EXPECT_EQ(p->link_text_field()->field().placeholder(), "Title (display text)");
  i18n::set_interface_language("zh-CN");
  p->set_error(std::nullopt);  // any render
  EXPECT_EQ(p->link_text_field()->field().placeholder(), "标题（显示文字）");
  // The address placeholder is a constant rather than a translated text, so it is the same after
  // the switch.
  EXPECT_EQ(p->url_field()->field().placeholder(), kUrlPlaceholder);
}

}  // namespace
