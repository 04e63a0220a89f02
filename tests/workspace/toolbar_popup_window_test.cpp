// The toolbar and the navigation sidebar in a real window: buttons clicked, popups opened and
// driven by keys, insertions checked against the document they were opened on, the width
// budget followed as the editor area changes, and the sidebar's tabs, keys and drags.
#include <gtest/gtest.h>

#include <QApplication>

#include "drivers.h"
#include "editor_window_fixture.h"
#include "i18n/interface_texts.h"
#include "workspace_panels/diagram_templates.h"
#include "workspace_panels/navigation_view.h"
#include "workspace_panels/toolbar_view.h"

namespace kova::workspace {
namespace {

// Drives a real editor window through clicks, key presses and drags, and checks the outcome in the
// document text, the settings and the window's records. A test usually opens a document with
// window_with, fixes the toolbar's width with editor_area, acts on an element found by its id, and
// calls flush so that delayed work is done before it looks. Popup state lives in popovers_record
// and sidebar state in panels_record, while the controllers take keys and pointer moves directly.
// Settings that shape the first layout are written before the window opens.
class ToolbarPopupWindowTest : public test::EditorWindowFixture {
 protected:
  void SetUp() override {
    EditorWindowFixture::SetUp();
    // The sidebar starts hidden, so the toolbar tests run without it. The sidebar tests set this
    // key to false before they open a window.
    use_settings({{"sidebarHidden", true}});
  }
  Settings& settings() { return framework::App::get().global<Settings>(); }
  // Moves the foreground clock on by 50 ms between two settles: the first lets pending work
  // schedule its timers, the second handles what those timers produced.
  void flush() {
    settle();
    foreground().advance(framework::Millis(50));
    settle();
  }
  // The editor area as if the last frame had measured it `width` px wide.
  void editor_area(Workspace* ws, int width) {
    // The toolbar takes its width budget from the bounds recorded for the pane, not from the
    // window's size, so writing them and redrawing is enough to choose a layout.
    ws->frame_record().pane_bounds = QRect(0, 80, width, 600);
    ws->redraw();
    settle();
  }
  // Gives null both when no element has this id and when the element is not a widget, so callers
  // check the result before using it.
  QWidget* element(Workspace* ws, const char* id) {
    return qobject_cast<QWidget*>(framework::find_element(ws->window(), id).object);
  }
  bool shown(Workspace* ws, const char* id) {
    // Nothing on the way up to the window is hidden (the window itself need not be mapped).
    auto* w = element(ws, id);
    if (!w) return false;
    // The walk ends below the window itself. isVisible would not do here, as it also needs the
    // window to be shown.
    for (; w && !w->isWindow(); w = w->parentWidget()) {
      if (w->isHidden()) return false;
    }
    return true;
  }
};

// The selection from 0 to 4 covers "word", so the markers go around it and the space after it
// stays outside.
TEST_F(ToolbarPopupWindowTest, BoldButtonBoldsTheSelectionAndShowsActive) {
  auto* ws = window_with("word here\n", 0, 4);
  editor_area(ws, 1200);
  ASSERT_TRUE(test::click_element(ws->window(), "bold"));
  flush();
  EXPECT_EQ(text(ws), "**word** here\n");
  // The strip shows the state from its last drawing, so it is drawn again before the button's
  // active mark is read.
  ws->redraw();
  settle();
  ASSERT_TRUE(ws->toolbar_controller().toolbar_strip());
  // Button 1 is bold. Its neighbour is checked too, so that a strip marking everything active
  // would fail.
  EXPECT_TRUE(ws->toolbar_controller().toolbar_strip()->tool_button(1)->active());
  EXPECT_FALSE(ws->toolbar_controller().toolbar_strip()->tool_button(2)->active());
}

TEST_F(ToolbarPopupWindowTest, DiagramDownEnterInsertsTheSequenceTemplate) {
  auto* ws = window_with("a\n", 2);
  editor_area(ws, 1200);
  ASSERT_TRUE(test::click_element(ws->window(), "diagram"));
  settle();
  ASSERT_TRUE(ws->popovers_record().toolbar_popup);
  EXPECT_EQ(ws->popovers_record().toolbar_popup->highlighted, 1u);  // the default: flowchart
  auto* popup = element(ws, "toolbar-popup");
  ASSERT_TRUE(popup);
  EXPECT_TRUE(popup->hasFocus());
  EXPECT_EQ(popup->width(), 190);  // the formula and diagram popups are narrower than the others
  // The popup opens on row 1, so one "down" reaches row 2 and "enter" inserts that row's template,
  // which is looked up below with the same number.
  test::press(popup, "down enter");
  flush();
  EXPECT_FALSE(ws->popovers_record().toolbar_popup);
  EXPECT_NE(text(ws).find(std::string(toolbar::diagram_template_row(2).text)), std::string::npos) << text(ws);
  EXPECT_NE(text(ws).find("```mermaid"), std::string::npos) << text(ws);
}

TEST_F(ToolbarPopupWindowTest, NarrowEditorAreasMoveToolsBehindMoreTools) {
  auto* ws = window_with("word\n", 0, 4);
  editor_area(ws, 1200);
  // At 1200 px all 21 tools fit, so there is no need for the overflow button.
  EXPECT_EQ(ws->popovers_record().toolbar_inline_count, 21u);
  EXPECT_FALSE(shown(ws, "more-tools"));
  EXPECT_TRUE(shown(ws, "toc"));
  EXPECT_TRUE(shown(ws, "content-width"));
  // 815 px, right-outline, semantic: 12 tools and the compact width control.
  editor_area(ws, 815);
  EXPECT_EQ(ws->popovers_record().toolbar_inline_count, 12u);
  EXPECT_TRUE(shown(ws, "more-tools"));
  EXPECT_TRUE(shown(ws, "callout"));
  EXPECT_FALSE(shown(ws, "details"));
  EXPECT_TRUE(shown(ws, "content-width-compact"));
  ASSERT_TRUE(test::click_element(ws->window(), "more-tools"));
  settle();
  ASSERT_TRUE(ws->popovers_record().toolbar_popup);
  // This refers to the value held in the record, which goes away when "enter" closes the popup.
  // The checks after that read the record again.
  const ToolbarPopup& popup = *ws->popovers_record().toolbar_popup;
  // The 12 inline tools have indices 0 to 11, so the popup starts at 12, the first tool that did
  // not fit.
  EXPECT_EQ(popup.highlighted, 12u);
  const float x = popup.click_x, y = popup.click_y;
  // Down three times: row 15, the table tool, which opens its popover where the popup opened.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ws->toolbar_controller().on_toolbar_popup_key("down"));
  EXPECT_EQ(ws->popovers_record().toolbar_popup->highlighted, 15u);
  EXPECT_TRUE(ws->toolbar_controller().on_toolbar_popup_key("enter"));
  settle();
  EXPECT_FALSE(ws->popovers_record().toolbar_popup);
  ASSERT_TRUE(ws->popovers_record().editor_popover);
  EXPECT_EQ(ws->popovers_record().editor_popover->kind, PopoverKind::Table);
  (void)x;
  (void)y;
  ws->close_editor_popover(false);
  // Open again, then grow the area until everything fits: the popup closes.
  ws->toolbar_controller().toggle_toolbar_popup(toolbar::kMoreToolsPopup, 10, 10);
  settle();
  ASSERT_TRUE(ws->popovers_record().toolbar_popup);
  // Growing the area is not enough to close the popup: at 1000 px 19 of the 21 tools are inline,
  // so two still need it. At 1400 px none is left over and it closes.
  editor_area(ws, 1000);
  EXPECT_TRUE(ws->popovers_record().toolbar_popup) << "still 19 tools";
  editor_area(ws, 1400);
  EXPECT_FALSE(ws->popovers_record().toolbar_popup);
  EXPECT_FALSE(shown(ws, "more-tools"));
}

// Escape on an open popup, as the window delivers it to the focused list, hands the keyboard
// back to the editor: what is typed next lands in the document.
TEST_F(ToolbarPopupWindowTest, EscapeOnAPopupGivesTheEditorTheKeyboardBack) {
  const char* openers[] = {"more-tools", "diagram", "math"};
  for (const char* opener : openers) {
    SCOPED_TRACE(opener);
    auto* ws = window_with("word\n", 4);
    editor_area(ws, 815);  // "more-tools" shows only when tools do not fit
    // At 815 px an opener may itself have moved behind the overflow button. It is then looked for
    // in a wide area, where "more-tools" would be the one missing.
    if (!shown(ws, opener)) editor_area(ws, 1200);
    ASSERT_TRUE(test::click_element(ws->window(), opener));
    settle();
    ASSERT_TRUE(ws->popovers_record().toolbar_popup);
    auto* popup = element(ws, "toolbar-popup");
    ASSERT_TRUE(popup);
    ASSERT_TRUE(popup->hasFocus());
    test::press(popup, "escape");
    flush();
    EXPECT_FALSE(ws->popovers_record().toolbar_popup);
    EXPECT_TRUE(editor(ws)->hasFocus());
    // The key goes to whatever widget the application says has the focus, not to the editor by
    // name, so the test would notice a popup that kept the keyboard.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    test::type_text(focus, "s");
    flush();
    // The caret was at 4, after "word", and must still be there for the typed "s" to give "words".
    EXPECT_EQ(text(ws), "words\n");
    // Each opener gets a new window and an unedited document, as the typed letter has changed this
    // one.
    close_all();
  }
}

TEST_F(ToolbarPopupWindowTest, FormulaPopupWithoutInlineMathStaysOnDisplayFormula) {
  auto* ws = window_with("a\n", 2);
  editor_area(ws, 1200);
  ws->editor_modes().set_editor_mode(1);  // source: no inline formula
  flush();
  ws->toolbar_controller().toggle_toolbar_popup(toolbar::kFormulaPopup, 5, 5);
  settle();
  ASSERT_TRUE(ws->popovers_record().toolbar_popup);
  // The popup still opens in source mode, with the inline row ruled out. The highlight therefore
  // starts on row 1 instead of row 0.
  EXPECT_FALSE(ws->popovers_record().toolbar_popup->inline_allowed);
  EXPECT_EQ(ws->popovers_record().toolbar_popup->highlighted, 1u);
  // "up" would lead to the barred row 0, and "down" has nowhere further to go. The keys are still
  // reported as handled, so they do not pass on to something else.
  for (const char* key : {"up", "down", "down"}) {
    EXPECT_TRUE(ws->toolbar_controller().on_toolbar_popup_key(key));
    EXPECT_EQ(ws->popovers_record().toolbar_popup->highlighted, 1u) << key;
  }
  // The same opener again closes it; another opener switches.
  ws->toolbar_controller().toggle_toolbar_popup(toolbar::kFormulaPopup, 5, 5);
  EXPECT_FALSE(ws->popovers_record().toolbar_popup);
  // The diagram popup is not closed first: asking for a different kind replaces the open popup,
  // while asking for the same kind closes it.
  ws->toolbar_controller().toggle_toolbar_popup(toolbar::kDiagramPopup, 5, 5);
  ws->toolbar_controller().toggle_toolbar_popup(toolbar::kFormulaPopup, 5, 5);
  ASSERT_TRUE(ws->popovers_record().toolbar_popup);
  EXPECT_EQ(ws->popovers_record().toolbar_popup->kind, toolbar::kFormulaPopup);
}

// A popup belongs to the document as it was when the popup opened. Typing "b" changes that
// document, so the commit must leave "ab" alone, close the popup and report the edit as stale.
// Opening the popup again takes the new state, and the same row then goes in.
TEST_F(ToolbarPopupWindowTest, AnEditBetweenOpeningAndChoosingRefusesTheInsertion) {
  auto* ws = window_with("a\n", 1);
  editor_area(ws, 1200);
  ws->toolbar_controller().toggle_toolbar_popup(toolbar::kFormulaPopup, 5, 5);
  settle();
  ASSERT_TRUE(ws->popovers_record().toolbar_popup);
  editor(ws)->setFocus();
  keys(ws, "type:b");
  const std::string before = text(ws);
  ASSERT_EQ(before, "ab\n");
  ws->toolbar_controller().commit(1);
  flush();
  EXPECT_EQ(text(ws), before);
  EXPECT_FALSE(ws->popovers_record().toolbar_popup);
  // The message can be on show already or still be held in the notices record, so both places are
  // read, with an empty text if neither has one.
  EXPECT_EQ(ws->shown_notice() ? ws->shown_notice()->text : ws->notices_record().notice_primary.value_or(""),
            i18n::edit_error_text(i18n::interface_language(), EditWindowError::stale()));
  // Without an edit the display formula goes in.
  ws->toolbar_controller().toggle_toolbar_popup(toolbar::kFormulaPopup, 5, 5);
  ws->toolbar_controller().commit(1);
  flush();
  EXPECT_NE(text(ws).find("$$"), std::string::npos) << text(ws);
}

// The width popup's header names the control and shows the setting as a whole percentage,
// following the slider.
TEST_F(ToolbarPopupWindowTest, WidthPopupHeaderShowsThePercentage) {
  // Stored before the window opens, so the popup's first header already has 72 to show.
  settings().set_value("contentWidthPercent", Json(72), false);
  auto* ws = window_with("a\n", 1);
  // The compact width control, which opens this popup, takes the place of the full one only in
  // narrow areas; 700 px is narrow enough.
  editor_area(ws, 700);
  ASSERT_TRUE(test::click_element(ws->window(), "content-width-compact"));
  settle();
  auto* list = qobject_cast<workspace_panels::ToolbarPopupList*>(element(ws, "toolbar-popup"));
  ASSERT_TRUE(list);
  const QString title = QString::fromStdString(
      std::string(i18n::toolbar_text(i18n::interface_language(), "width")));
  EXPECT_EQ(list->width_header(), std::make_pair(title, QString("72%")));
  EXPECT_EQ(list->width(), 220);
  // "end" moves the slider to its upper limit, 90, and the header must follow while the popup
  // stays open.
  EXPECT_TRUE(ws->toolbar_controller().on_toolbar_popup_key("end"));
  settle();
  EXPECT_EQ(list->width_header().second, "90%");
}

// The slider runs from 45 to 90 and each key writes the setting at once. Keys the popup has no use
// for return false and leave it open, so a caller can tell them from handled ones.
TEST_F(ToolbarPopupWindowTest, WidthPopupKeys) {
  auto* ws = window_with("a\n", 1);
  editor_area(ws, 700);
  ASSERT_TRUE(test::click_element(ws->window(), "content-width-compact"));
  settle();
  ASSERT_TRUE(ws->popovers_record().toolbar_popup);
  EXPECT_EQ(ws->popovers_record().toolbar_popup->kind, toolbar::kWidthPopup);
  EXPECT_TRUE(shown(ws, "compact-width-slider"));
  EXPECT_TRUE(ws->toolbar_controller().on_toolbar_popup_key("end"));
  EXPECT_EQ(settings().value("contentWidthPercent"), 90);
  EXPECT_TRUE(ws->toolbar_controller().on_toolbar_popup_key("home"));
  // "home" has already reached 45, so this step to the left must stop at the limit and not go
  // below it.
  EXPECT_TRUE(ws->toolbar_controller().on_toolbar_popup_key("left"));
  EXPECT_EQ(settings().value("contentWidthPercent"), 45);
  EXPECT_FALSE(ws->toolbar_controller().on_toolbar_popup_key("enter"));
  EXPECT_FALSE(ws->toolbar_controller().on_toolbar_popup_key("up"));
  EXPECT_TRUE(ws->popovers_record().toolbar_popup);
  EXPECT_TRUE(ws->toolbar_controller().on_toolbar_popup_key("escape"));
  EXPECT_FALSE(ws->popovers_record().toolbar_popup);
}

TEST_F(ToolbarPopupWindowTest, ReadOnlyDocumentsDisableTheTools) {
  auto* ws = window_with("word\n", 0, 4);
  editor_area(ws, 1200);
  ws->toggle_edit_lock();
  flush();
  ws->redraw();
  settle();
  EXPECT_FALSE(ws->toolbar_controller().toolbar_strip()->tool_button(1)->isEnabled());
  // The click's own result is not checked, since the button is disabled; what counts is that the
  // text below has not changed.
  test::click_element(ws->window(), "bold");
  flush();
  EXPECT_EQ(text(ws), "word\n");
}

// With the last tab closed the window shows its empty state: no tool has a document to act on.
TEST_F(ToolbarPopupWindowTest, WithoutADocumentTheToolsAreDisabled) {
  auto* ws = window_with("word\n", 0, 4);
  editor_area(ws, 1200);
  ASSERT_TRUE(ws->toolbar_controller().toolbar_strip()->tool_button(1)->isEnabled());
  ws->close_tab(0);
  flush();
  ws->redraw();
  settle();
  ASSERT_TRUE(ws->tabs_record().tabs.empty());
  // Closing the last tab must not have led to the home screen, or the checks below would cover a
  // different state from the empty one.
  ASSERT_FALSE(ws->tabs_record().home_shown);
  // Goes through all the tools, including those behind the overflow button, which is checked by
  // itself afterwards.
  for (size_t i = 0; i < toolbar::kToolCount; ++i) EXPECT_FALSE(ws->toolbar_controller().toolbar_strip()->tool_button(i)->isEnabled()) << i;
  EXPECT_FALSE(ws->toolbar_controller().toolbar_strip()->more_button()->isEnabled());
}

TEST_F(ToolbarPopupWindowTest, ModeSegmentSwitchesModesAndSlidesItsIndicator) {
  auto* ws = window_with("a\n", 1);
  editor_area(ws, 1200);
  ASSERT_TRUE(test::click_element(ws->window(), "mode-source"));
  settle();
  flush();
  // The modes are stored as numbers: 1 is source and 2, further down, is split.
  EXPECT_EQ(ws->tabs_record().tabs[0].editor_mode, 1);
  EXPECT_TRUE(ws->panels_record().toolbar_mode.running());
  // The indicator sits under the source button once the slide is over.
  ws->apply_reduced_motion(true);
  ws->redraw();
  settle();
  EXPECT_FALSE(ws->panels_record().toolbar_mode.running());
  auto* indicator = element(ws, "toolbar-mode-indicator");
  ASSERT_TRUE(indicator);
  EXPECT_EQ(indicator->x(), 2 + 34 - 4);  // 4 px of it are shadow
  EXPECT_FALSE(shown(ws, "split-guide"));
  ASSERT_TRUE(test::click_element(ws->window(), "mode-split"));
  flush();
  EXPECT_EQ(ws->tabs_record().tabs[0].editor_mode, 2);
  ws->redraw();
  settle();
  // The guide belongs to split mode alone: it was absent in source mode above and appears once the
  // strip is drawn in mode 2.
  EXPECT_TRUE(shown(ws, "split-guide"));
}

TEST_F(ToolbarPopupWindowTest, TooltipsCarryTheLiveShortcutAndTheFullWidthControlTakesKeys) {
  auto* ws = window_with("a\n", 1);
  editor_area(ws, 1200);
  // Builds the expected label from the same texts and language as the interface, so the checks do
  // not depend on the language in use.
  const auto label = [](std::string_view key) {
    return QString::fromStdString(std::string(i18n::toolbar_text(i18n::interface_language(), key)));
  };
  auto* strip = ws->toolbar_controller().toolbar_strip();
  EXPECT_EQ(strip->tool_button(1)->toolTip(), label("bold") + " Ctrl+B");
  // Only the beginning is compared, so the tooltip may go on after the first shortcut.
  EXPECT_EQ(strip->tool_button(0)->toolTip().startsWith(label("h1") + " Ctrl+1"), true) << strip->tool_button(0)->toolTip().toStdString();
  // A tool whose command has no binding shows its label alone.
  EXPECT_EQ(strip->tool_button(19)->toolTip(), label("footnote"));
  EXPECT_EQ(element(ws, "hide-toolbar")->toolTip(), label("hide-toolbar") + " Ctrl+Shift+B");
  EXPECT_EQ(element(ws, "content-width")->toolTip(), label("width"));
  // A stored 30 % shows as such; any key writes at least 45.
  settings().set_value("contentWidthPercent", Json(30), false);
  ws->redraw();
  settle();
  auto* control = element(ws, "content-width");
  control->setFocus();
  // The step starts from 30, which is below the range, and the result is brought up to the lower
  // limit of 45 even though the key pressed was "down".
  test::press(control, "down");
  settle();
  EXPECT_EQ(settings().value("contentWidthPercent"), 45);
  test::press(control, "end");
  settle();
  EXPECT_EQ(settings().value("contentWidthPercent"), 90);
}

// ---- the navigation sidebar ----

TEST_F(ToolbarPopupWindowTest, OutlineTabShowsTheOutline) {
  settings().set_value("sidebarHidden", false, false);
  settings().set_value("documentNavigationLayout", Json("left-tabs"), false);
  // The layout and visibility settings above come first, so the sidebar is built with tabs from
  // the start. The files tab is the one in front until the outline is chosen.
  auto* ws = window_with("# One\n\n## Two\n\ntext\n", 0);
  ws->window()->resize(1200, 800);
  flush();
  ASSERT_TRUE(shown(ws, "navigation-sidebar"));
  EXPECT_TRUE(shown(ws, "navigation-files"));
  EXPECT_FALSE(shown(ws, "navigation-outline-region"));
  ASSERT_TRUE(test::click_element(ws->window(), "navigation-outline-tab"));
  flush();
  // The chosen tab is written to the settings as well as shown, so it is checked in both places.
  EXPECT_EQ(settings().value("documentNavigationTab"), "outline");
  EXPECT_TRUE(shown(ws, "navigation-outline-region"));
  EXPECT_FALSE(shown(ws, "navigation-files"));
  // The bounds hold a value only once the outline has been laid out in the sidebar, which shows
  // that it was drawn there and not just unhidden.
  EXPECT_TRUE(ws->panels_record().outline.sidebar_bounds->has_value());
  ASSERT_TRUE(test::click_element(ws->window(), "navigation-files-tab"));
  flush();
  EXPECT_EQ(settings().value("documentNavigationTab"), "files");
  EXPECT_TRUE(shown(ws, "navigation-files"));
}

TEST_F(ToolbarPopupWindowTest, OutlineSideWithTheOutlineHiddenOffersToShowIt) {
  settings().set_value("sidebarHidden", false, false);
  settings().set_value("documentNavigationLayout", Json("left-tabs"), false);
  // Both conditions are needed for the button: the outline tab is in front, and the outline itself
  // is switched off by the next setting.
  settings().set_value("documentNavigationTab", Json("outline"), false);
  settings().set_value("outlineVisible", false, false);
  auto* ws = window_with("# One\n", 0);
  flush();
  ASSERT_TRUE(shown(ws, "navigation-show-outline"));
  ASSERT_TRUE(test::click_element(ws->window(), "navigation-show-outline"));
  flush();
  // The button changes the stored visibility, and its own disappearance follows from that.
  EXPECT_EQ(settings().value("outlineVisible"), true);
  EXPECT_FALSE(shown(ws, "navigation-show-outline"));
}

TEST_F(ToolbarPopupWindowTest, WidthDragWritesTheWidthOnceOnRelease) {
  settings().set_value("sidebarHidden", false, false);
  auto* ws = window_with("a\n", 0);
  ws->window()->resize(1200, 800);
  flush();
  auto* sidebar = ws->navigation_controller().navigation_sidebar();
  ASSERT_TRUE(sidebar && sidebar->isVisible());
  EXPECT_EQ(sidebar->width(), 250);
  ASSERT_TRUE(test::drag_element(ws->window(), "navigation-width-resizer", QPoint(60, 0)));
  flush();
  EXPECT_FALSE(ws->panels_record().navigation_width_dragging);
  ASSERT_TRUE(ws->panels_record().navigation_width);
  // The pointer's position sets the width: pressing at 247.5 and moving 60 to the right gives
  // 307.5. The margin of 1 allows for the press landing on a whole pixel.
  EXPECT_NEAR(*ws->panels_record().navigation_width, 250 - 2.5 + 60, 1);  // from the grip's middle
  // The setting keeps the fractional width that the record has, while the widget is given the
  // nearest whole number of pixels.
  EXPECT_NEAR(settings().value("documentSidebarWidth").get<double>(), *ws->panels_record().navigation_width, 0.01);
  EXPECT_EQ(sidebar->width(), static_cast<int>(std::lround(*ws->panels_record().navigation_width)));
}

// Covers a release the window never saw. The first move has the left button down and changes only
// the live width; the second arrives with no button, so it is taken as the end of the drag and the
// width is stored.
TEST_F(ToolbarPopupWindowTest, AMoveWithoutTheButtonEndsADrag) {
  settings().set_value("sidebarHidden", false, false);
  auto* ws = window_with("a\n", 0);
  flush();
  ASSERT_TRUE(test::press_element(ws->window(), "navigation-width-resizer"));
  settle();
  EXPECT_TRUE(ws->panels_record().navigation_width_dragging);
  ws->navigation_controller().resize_navigation_sidebar(QPointF(400, 100), Qt::LeftButton);
  ASSERT_TRUE(ws->panels_record().navigation_width);
  // Nothing is stored while the button is held.
  EXPECT_FALSE(settings().value("documentSidebarWidth").is_number());
  ws->navigation_controller().resize_navigation_sidebar(QPointF(450, 100), Qt::NoButton);
  EXPECT_FALSE(ws->panels_record().navigation_width_dragging);
  EXPECT_TRUE(settings().value("documentSidebarWidth").is_number());
}

TEST_F(ToolbarPopupWindowTest, SplitDividerKeysAndHiding) {
  settings().set_value("sidebarHidden", false, false);
  settings().set_value("documentNavigationLayout", Json("left-split"), false);
  settings().set_value("documentNavigationSplitRatio", Json(0.85), false);
  auto* ws = window_with("# One\n", 0);
  ws->window()->resize(1200, 800);
  flush();
  ASSERT_TRUE(shown(ws, "navigation-split-resizer"));
  auto* divider = element(ws, "navigation-split-resizer");
  divider->setFocus();
  test::press(divider, "shift-down");
  settle();
  // 0.85 plus the Shift step of 0.1 would be 0.95, so the result stops at 0.9. The ratio is kept
  // in single precision, so the exact comparison needs 0.9f; the double 0.9 is a slightly
  // different number.
  EXPECT_EQ(settings().value("documentNavigationSplitRatio"), 0.9f);
  test::press(divider, "home");
  settle();
  EXPECT_NEAR(settings().value("documentNavigationSplitRatio").get<double>(), 0.1, 1e-6);
  // Hiding the sidebar moves the keyboard to the document.
  ASSERT_TRUE(divider->hasFocus());
  ws->toggle_sidebar();
  flush();
  EXPECT_FALSE(shown(ws, "navigation-sidebar"));
  EXPECT_EQ(QApplication::focusWidget(), editor(ws));
}

// The splitter's keys from what the settings file holds: a number clamped to 0.1..0.9, any
// other value read as 0.55; steps of 0.02, or 0.1 with Shift, never leaving the range.
TEST_F(ToolbarPopupWindowTest, SplitDividerKeyTable) {
  settings().set_value("sidebarHidden", false, false);
  settings().set_value("documentNavigationLayout", Json("left-split"), false);
  auto* ws = window_with("# One\n", 0);
  ws->window()->resize(1200, 800);
  flush();
  ASSERT_TRUE(shown(ws, "navigation-split-resizer"));
  struct Case {
    Json stored;
    const char* key;
    double want;
  } cases[] = {
      {Json(0.5), "down", 0.52},      {Json(0.5), "up", 0.48},      {Json(0.5), "shift-down", 0.6},
      {Json(0.5), "shift-up", 0.4},   {Json(0.5), "home", 0.1},     {Json(0.5), "end", 0.9},
      {Json(0.12), "shift-up", 0.1},  {Json(0.89), "down", 0.9},    {Json(2), "up", 0.88},
      {Json(2), "down", 0.9},         {Json("wide"), "down", 0.57}, {Json(-1), "up", 0.1},
  };
  for (const auto& c : cases) {
    settings().set_value("documentNavigationSplitRatio", c.stored, false);
    // The divider has to take in the new ratio before the key arrives, or the step would start
    // from the previous case's result.
    flush();
    // Looked up again for each case, so no pointer is carried across the redraws.
    auto* divider = element(ws, "navigation-split-resizer");
    ASSERT_TRUE(divider);
    divider->setFocus();
    test::press(divider, c.key);
    settle();
    const Json got = settings().value("documentNavigationSplitRatio");
    // For the text case this also proves that the key press replaced the unusable value with a
    // number.
    ASSERT_TRUE(got.is_number()) << c.stored.dump() << " " << c.key;
    EXPECT_NEAR(got.get<double>(), c.want, 1e-6) << c.stored.dump() << " " << c.key;
  }
}

}  // namespace
}  // namespace kova::workspace
