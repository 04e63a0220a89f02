// The outline panel in a real window on nested headings: the card and its states, rows chosen
// by click and by keyboard, folds, a heading dragged to a new place and undone in one step, the
// panel dragged and its place saved, and the visibility rules of the three layouts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "document_host/document_host.h"
#include "drivers.h"
#include "editor_window_fixture.h"
#include "framework/element.h"
#include "i18n/interface_texts.h"
#include "themes/theme.h"
#include "workspace_panels/outline_view.h"

namespace kova::workspace {
namespace {

// Rows: 0 One, 1 One A, 2 One A i, 3 Two, 4 Two A, 5 Three.
const std::string kNested =
    "# One\n\ntext one\n\n## One A\n\ntext\n\n### One A i\n\ndeep\n\n"
    "# Two\n\ntext two\n\n## Two A\n\ntext\n\n"
    "# Three\n\nend\n";

class OutlineWindowTest : public test::EditorWindowFixture {
 protected:
  void SetUp() override {
    EditorWindowFixture::SetUp();
    i18n::set_interface_language("en-US");
    // Without the sidebar the card fits beside the text column of a 1200 px window.
    use_settings({{"outlineDefaultExpandLevel", 6}, {"sidebarHidden", true}});
  }
  void TearDown() override {
    i18n::set_interface_language("zh-CN");
    EditorWindowFixture::TearDown();
  }
  host::DocumentHost& host(Workspace* ws) { return *ws->tabs_record().tabs.at(0).host; }
  // Renders until the host's outline has settled with `rows` rows (the index runs on its own thread).
  void wait_for_rows(Workspace* ws, uint64_t rows) {
    for (int i = 0; i < 800; ++i) {
      ws->render();
      settle();
      foreground().advance(framework::Millis(20));
      const auto s = host(ws).outline_rows();
      if (!s.loading && s.view_id && s.visible_count == rows && (rows == 0 || outline::find_row(s, rows - 1))) {
        ws->render();
        if (auto* card = ws->outline_controller().outline_card()) card->rebuild_hit_boxes();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "the outline never showed " << rows << " rows";
  }
  Workspace* window_with_outline(const std::string& text, uint64_t rows) {
    auto* ws = window_with(text, 0);
    ws->window()->resize(1200, 800);
    settle();
    wait_for_rows(ws, rows);
    land(ws);  // the panes measure the new size
    return ws;
  }
  OutlineView* card(Workspace* ws) { return ws->outline_controller().outline_card(); }
  // With KOVA_OUTLINE_SHOT_DIR set, a picture of the widget to look at.
  static void picture(QWidget* w, const char* name) {
    if (const char* dir = std::getenv("KOVA_OUTLINE_SHOT_DIR"))
      w->grab().save(QString::fromUtf8(dir) + "/" + QString::fromUtf8(name) + ".png");
  }
  QPointF row_point(Workspace* ws, uint64_t row, double dy = 0) {
    ws->render();
    card(ws)->rebuild_hit_boxes();
    const auto* box = card(ws)->hit_boxes().find("outline-row", row);
    EXPECT_TRUE(box) << row;
    return box ? box->rect.center() + QPointF(0, dy) : QPointF();
  }
  void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    settle();
  }
  // Lets a jump's scroll animation run to its end.
  void land(Workspace* ws) {
    for (int i = 0; i < 40; ++i) {
      settle();
      foreground().advance(framework::Millis(25));
      ws->render();
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    settle();
  }
  uint64_t caret(Workspace* ws) { return host(ws).primary_selection().head; }
  uint64_t byte_of(const std::string& needle) { return kNested.find(needle); }
  // Where the caret lands on an ATX heading: at its text, past the hidden marks.
  uint64_t heading_text(const std::string& heading) { return byte_of(heading) + heading.find(' ') + 1; }
  // A pointer event at a window point, sent to the card wherever it stands now.
  void card_mouse(Workspace* ws, QEvent::Type type, QPointF window_point, Qt::MouseButton button,
                  Qt::MouseButtons held) {
    const QPointF local = window_point - QPointF(card(ws)->mapTo(ws->window(), QPoint(0, 0)));
    mouse(card(ws), type, local, button, held);
  }
};

TEST_F(OutlineWindowTest, CardListsTheHeadings) {
  auto* ws = window_with_outline(kNested, 6);
  ASSERT_TRUE(card(ws));
  EXPECT_TRUE(card(ws)->isVisible());
  EXPECT_EQ(framework::element_id(card(ws)), "outline-card");
  const auto& f = card(ws)->frame();
  EXPECT_FLOAT_EQ(f.heights.list, 6 * 32);
  EXPECT_FLOAT_EQ(f.heights.panel, 54 + 6 * 32 + 6);
  const auto* title = card(ws)->hit_boxes().find("outline-title", 3);
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text.toStdString(), "Two");
  EXPECT_EQ(title->tooltip.toStdString(), "Two · Line 13");
  EXPECT_TRUE(card(ws)->hit_boxes().find("outline-fold-expanded", 0));
  EXPECT_FALSE(card(ws)->hit_boxes().find("outline-fold-expanded", 5));  // Three has no children
  // The default place: 16 px from the editor area's right edge.
  const QRectF area(*ws->frame_record().pane_bounds);
  EXPECT_NEAR(card(ws)->geometry().right() + 1, area.right() + 1 - 16, 1.0);
  EXPECT_EQ(card(ws)->width(), 220);
}

TEST_F(OutlineWindowTest, TheListBoundsAreTheRowsOnesAndNoneWithoutRows) {
  auto* ws = window_with_outline(kNested, 6);
  const QRectF& bounds = ws->panels_record().outline_scroll.bounds;
  EXPECT_FALSE(bounds.isEmpty());
  EXPECT_FLOAT_EQ(static_cast<float>(bounds.height()), 6 * 32);
  // The same card once its document has no heading left.
  keys(ws, "ctrl-a");
  keys(ws, "type:plain");
  wait_for_rows(ws, 0);
  ASSERT_TRUE(card(ws));
  EXPECT_TRUE(ws->panels_record().outline_scroll.bounds.isNull());
}

TEST_F(OutlineWindowTest, ClickAndKeysGoToHeadings) {
  auto* ws = window_with_outline(kNested, 6);
  ASSERT_TRUE(test::click_element(ws->window(), "outline-row", 3));
  land(ws);
  EXPECT_EQ(caret(ws), heading_text("# Two"));
  EXPECT_EQ(ws->outline_panel().cursor, 3u);
  EXPECT_TRUE(card(ws)->hasFocus());
  test::press(ws->window(), "down down enter");
  land(ws);
  EXPECT_EQ(ws->outline_panel().cursor, 5u);
  EXPECT_EQ(caret(ws), heading_text("# Three"));
  // The cursor stays on the list's ends.
  test::press(ws->window(), "down");
  EXPECT_EQ(ws->outline_panel().cursor, 5u);
  for (int i = 0; i < 7; ++i) test::press(ws->window(), "up");
  EXPECT_EQ(ws->outline_panel().cursor, 0u);
}

// After a row click the caret is at that heading: a letter typed on the card is written there,
// and Escape, with nothing on the card to cancel, gives the editor the keyboard at that place.
TEST_F(OutlineWindowTest, AfterARowClickLettersAndEscapeReachTheDocument) {
  for (bool escape_first : {false, true}) {
    SCOPED_TRACE(escape_first ? "Escape, then a letter" : "a letter");
    auto* ws = window_with_outline(kNested, 6);
    ASSERT_TRUE(test::click_element(ws->window(), "outline-row", 3));
    land(ws);
    ASSERT_EQ(caret(ws), heading_text("# Two"));
    ASSERT_TRUE(card(ws)->hasFocus());
    if (escape_first) {
      test::press(QApplication::focusWidget(), "escape");
      settle();
      EXPECT_TRUE(editor(ws)->hasFocus());
      EXPECT_EQ(caret(ws), heading_text("# Two"));
    }
    test::type_text(QApplication::focusWidget(), "Q");
    land(ws);
    EXPECT_TRUE(editor(ws)->hasFocus());
    std::string want = kNested;
    want.insert(heading_text("# Two"), "Q");
    EXPECT_EQ(text(ws), want);
    close_all();
  }
}

// The card's active heading is the heading holding the caret, and it follows the caret as keys
// move it: the last heading that starts at or before the caret.
TEST_F(OutlineWindowTest, TheActiveHeadingFollowsTheCaret) {
  auto* ws = window_with_outline(kNested, 6);
  auto holding = [](uint64_t caret) {
    std::optional<uint64_t> heading;
    for (size_t at = 0; (at = kNested.find('#', at)) != std::string::npos; at = kNested.find('\n', at)) {
      if (at != 0 && kNested[at - 1] != '\n') continue;
      if (at <= caret) heading = at;
    }
    return heading;
  };
  const char* steps[] = {"ctrl-end", "up up up up", "up up up up", "ctrl-home", "down down down down down down"};
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    keys(ws, step);
    land(ws);
    const auto expected = holding(caret(ws));
    ASSERT_TRUE(expected);
    EXPECT_EQ(host(ws).outline_rows().current_heading_byte, expected) << "caret " << caret(ws);
  }
  // The caret set into the text of "Two" and moved on marks it.
  const uint64_t into_two = byte_of("text two") + 2;
  editor(ws)->set_selection_from_host(into_two, into_two);
  keys(ws, "right");
  land(ws);
  EXPECT_EQ(host(ws).outline_rows().current_heading_byte, byte_of("# Two"));
}

TEST_F(OutlineWindowTest, ASmallMoveIsAClick) {
  auto* ws = window_with_outline(kNested, 6);
  const QPointF at = row_point(ws, 3);
  mouse(card(ws), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  mouse(card(ws), QEvent::MouseMove, at + QPointF(0, 4.9), Qt::NoButton, Qt::LeftButton);
  EXPECT_FALSE(ws->outline_panel().heading_drag->started);
  mouse(card(ws), QEvent::MouseButtonRelease, at + QPointF(0, 4.9), Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(ws->outline_panel().heading_drag);
  land(ws);
  EXPECT_EQ(caret(ws), heading_text("# Two"));
  EXPECT_EQ(test::EditorWindowFixture::text(ws), kNested);
}

TEST_F(OutlineWindowTest, DraggedSectionMovesAndOneUndoRestoresIt) {
  auto* ws = window_with_outline(kNested, 6);
  // Row 1 (One A with its sub-heading) into the After zone of row 4 (Two A).
  const QPointF from = row_point(ws, 1);
  const QPointF to = row_point(ws, 4) + QPointF(0, 32 * 0.8 - 12);
  mouse(card(ws), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  for (int i = 1; i <= 8; ++i)
    mouse(card(ws), QEvent::MouseMove, from + (to - from) * (i / 8.0), Qt::NoButton, Qt::LeftButton);
  ws->render();
  ASSERT_TRUE(ws->outline_panel().heading_drag);
  const auto& d = *ws->outline_panel().heading_drag;
  ASSERT_TRUE(d.target);
  EXPECT_EQ(d.target->position, 4u);
  EXPECT_EQ(d.zone, OutlineDropZone::After);
  EXPECT_TRUE(d.valid);
  // The dragged row is drawn faded, the target with its drop line.
  ASSERT_TRUE(card(ws)->frame().drop);
  EXPECT_EQ(card(ws)->frame().drop->source, 1u);
  EXPECT_EQ(card(ws)->frame().drop->target, 4u);
  mouse(card(ws), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  for (int i = 0; i < 200 && test::EditorWindowFixture::text(ws) == kNested; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    settle();
  }
  const std::string moved =
      "# One\n\ntext one\n\n# Two\n\ntext two\n\n## Two A\n\ntext\n\n## One A\n\ntext\n\n### One A i\n\ndeep\n\n"
      "# Three\n\nend\n";
  EXPECT_EQ(test::EditorWindowFixture::text(ws), moved);
  keys(ws, "ctrl-z");
  EXPECT_EQ(test::EditorWindowFixture::text(ws), kNested);
}

TEST_F(OutlineWindowTest, InvalidDropShowsTheNoticeAndChangesNothing) {
  auto* ws = window_with_outline(kNested, 6);
  struct Case {
    const char* name;
    uint64_t from, to;
    bool notice;
  };
  for (const Case& c : {Case{"own sub-heading", 1, 2, true}, Case{"itself", 1, 1, false}}) {
    ws->notices_record().notice_secondary.reset();
    ws->forget_shown_notice();
    const QPointF a = row_point(ws, c.from);
    const QPointF b = row_point(ws, c.to) + QPointF(0, 8);  // After zone
    mouse(card(ws), QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    mouse(card(ws), QEvent::MouseMove, a + QPointF(0, 6), Qt::NoButton, Qt::LeftButton);
    mouse(card(ws), QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(ws->outline_panel().heading_drag) << c.name;
    EXPECT_FALSE(ws->outline_panel().heading_drag->valid) << c.name;
    mouse(card(ws), QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(secondary_notice(ws).has_value(), c.notice) << c.name;
    if (c.notice) {
      EXPECT_EQ(*secondary_notice(ws), "A section cannot be moved into its own subsection or inside an H6 heading.");
    }
    EXPECT_EQ(test::EditorWindowFixture::text(ws), kNested) << c.name;
  }
}

TEST_F(OutlineWindowTest, RestingOverACollapsedHeadingUnfoldsIt) {
  auto* ws = window_with_outline(kNested, 6);
  // Fold Two (row 3) through its chevron: Two A goes.
  ASSERT_TRUE(test::click_element(ws->window(), "outline-fold-expanded", 3));
  wait_for_rows(ws, 5);
  ASSERT_TRUE(card(ws)->hit_boxes().find("outline-fold-collapsed", 3));
  struct Case {
    int rest_ms;
    uint64_t rows;
  };
  for (const Case c : {Case{400, 5}, Case{500, 6}}) {
    const QPointF a = row_point(ws, 0);
    const QPointF over = row_point(ws, 3);
    mouse(card(ws), QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    mouse(card(ws), QEvent::MouseMove, a + QPointF(0, 6), Qt::NoButton, Qt::LeftButton);
    mouse(card(ws), QEvent::MouseMove, over, Qt::NoButton, Qt::LeftButton);
    foreground().advance(framework::Millis(c.rest_ms));
    settle();
    mouse(card(ws), QEvent::MouseMove, row_point(ws, 0), Qt::NoButton, Qt::LeftButton);  // leave it
    foreground().advance(framework::Millis(600));
    mouse(card(ws), QEvent::MouseButtonRelease, row_point(ws, 0), Qt::LeftButton, Qt::NoButton);
    wait_for_rows(ws, c.rows);
    EXPECT_EQ(host(ws).outline_rows().visible_count, c.rows) << c.rest_ms;
  }
}

TEST_F(OutlineWindowTest, SpaceTogglesInTheCard) {
  auto* ws = window_with_outline(kNested, 6);
  ASSERT_TRUE(test::click_element(ws->window(), "outline-row", 0));
  settle();
  test::press(ws->window(), "space");
  wait_for_rows(ws, 4);  // One folded: One A and One A i are gone
  EXPECT_TRUE(outline::find_row(host(ws).outline_rows(), 0)->collapsed);
}

TEST_F(OutlineWindowTest, FoldWhileLoadingIsIgnored) {
  auto* ws = window_with_outline(kNested, 6);
  host(ws).outline_state().loading = true;
  ws->outline_controller().toggle_outline_heading(*outline::find_row(host(ws).outline_rows(), 0));
  EXPECT_FALSE(ws->outline_panel().scroll_anchor);
  host(ws).outline_state().loading = false;
  ws->outline_controller().toggle_outline_heading(*outline::find_row(host(ws).outline_rows(), 0));
  EXPECT_TRUE(ws->outline_panel().scroll_anchor);
}

TEST_F(OutlineWindowTest, EmptyAndErrorStates) {
  auto* ws = window_with_outline("plain text only\n", 0);
  ASSERT_TRUE(card(ws));
  // One line's 24 px list, more where the message wraps in the card's 220 px (fonts differ).
  const workspace_panels::OutlineHeights& heights = card(ws)->frame().heights;
  EXPECT_EQ(card(ws)->width(), 220);
  EXPECT_FLOAT_EQ(heights.list, workspace_panels::outline_message_list_height(card(ws)->frame().snapshot, 220));
  EXPECT_GE(heights.list, 24);
  EXPECT_LE(card(ws)->message_rect().bottom(), card(ws)->list_rect().bottom() + 0.5);
  EXPECT_FLOAT_EQ(heights.panel, 54 + heights.list + 14);
  EXPECT_EQ(card(ws)->height(), qRound(heights.panel));
  auto* h = ws->tabs_record().tabs.at(0).host.get();
  h->outline_state().error = "index gone";
  ws->render();
  card(ws)->rebuild_hit_boxes();
  EXPECT_FLOAT_EQ(card(ws)->frame().heights.footer, 40);
  picture(card(ws), "error-state");
  const auto* retry = card(ws)->hit_boxes().find("outline-retry");
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->text.toStdString(), "Retry");
  EXPECT_EQ(i18n::ui_text("outline.unavailable"), "Outline unavailable");
  EXPECT_EQ(i18n::ui_text("outline.empty"), "This document has no headings.");
}

TEST_F(OutlineWindowTest, HidingWithFocusInsideGivesTheEditorTheKeyboard) {
  auto* ws = window_with_outline(kNested, 6);
  ASSERT_TRUE(test::click_element(ws->window(), "outline-row", 2));
  settle();
  ASSERT_TRUE(card(ws)->hasFocus());
  ws->outline_controller().set_outline_visible(false);
  ws->render();
  settle();
  EXPECT_FALSE(ws->outline_panel().shown);
  EXPECT_TRUE(editor(ws)->hasFocus());
  EXPECT_EQ(framework::App::get().global<Settings>().value("outlineVisible"), Json(false));
}

TEST_F(OutlineWindowTest, PanelDragSavesItsPlace) {
  auto* ws = window_with_outline(kNested, 6);
  auto& settings = framework::App::get().global<Settings>();
  const auto* bar = card(ws)->hit_boxes().find("outline-document-title");
  ASSERT_TRUE(bar);
  const QPointF grip = bar->rect.center();
  const QRectF area(*ws->frame_record().pane_bounds);
  // Released outside the window: back to where it was, nothing saved.
  const QRect before = card(ws)->geometry();
  mouse(card(ws), QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
  mouse(card(ws), QEvent::MouseMove, grip + QPointF(-100, 20), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(ws->outline_panel().panel_drag, PanelDragState::Dragging);
  const QPointF outside = card(ws)->mapFrom(ws->window(), QPoint(-10, 50));
  mouse(card(ws), QEvent::MouseButtonRelease, outside, Qt::LeftButton, Qt::NoButton);
  ws->render();
  EXPECT_EQ(card(ws)->geometry(), before);
  EXPECT_EQ(settings.value("outlinePanelPosition"), Json({{"positioned", false}}));
  // Dragged to 3 px from the area's left edge: saved at 8.
  const QPointF start = QPointF(card(ws)->mapTo(ws->window(), grip.toPoint()));
  const double dx = (area.left() + 3) - card(ws)->geometry().left();
  card_mouse(ws, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
  card_mouse(ws, QEvent::MouseMove, start + QPointF(dx / 2, 0), Qt::NoButton, Qt::LeftButton);
  card_mouse(ws, QEvent::MouseMove, start + QPointF(dx, 0), Qt::NoButton, Qt::LeftButton);
  card_mouse(ws, QEvent::MouseButtonRelease, start + QPointF(dx, 0), Qt::LeftButton, Qt::NoButton);
  const auto saved = outline::read_saved_position(settings.value("outlinePanelPosition"));
  ASSERT_TRUE(saved);
  EXPECT_FLOAT_EQ(saved->left, 8);
  ASSERT_TRUE(saved->right);
  ws->render();
  EXPECT_EQ(card(ws)->geometry().left(), static_cast<int>(area.left()) + 8);
}

TEST_F(OutlineWindowTest, LayoutsDecideVisibility) {
  auto* ws = window_with_outline(kNested, 6);
  auto& settings = framework::App::get().global<Settings>();
  settings.set_value("sidebarHidden", Json(false), false);  // the left layouts show in the sidebar
  settings.set_value("documentNavigationLayout", Json("left-tabs"), false);
  for (const char* tab : {"files", "Outline"}) {
    settings.set_value("documentNavigationTab", Json(tab), false);
    EXPECT_FALSE(ws->outline_controller().is_outline_shown()) << tab;
  }
  settings.set_value("documentNavigationTab", Json("outline"), false);
  EXPECT_TRUE(ws->outline_controller().is_outline_shown());
  ws->render();
  EXPECT_FALSE(card(ws)->isVisible());  // the card is the right-outline layout's only
  // Hiding in left-split writes only the collapsed flag.
  settings.set_value("documentNavigationLayout", Json("left-split"), false);
  EXPECT_TRUE(ws->outline_controller().is_outline_shown());
  ws->outline_controller().set_outline_visible(false);
  EXPECT_EQ(settings.value("documentNavigationOutlineCollapsed"), Json(true));
  EXPECT_EQ(settings.value("outlineVisible"), Json(true));
  EXPECT_FALSE(ws->outline_controller().is_outline_shown());
}

// In a split the card stands over the right pane: wherever it shows, that pane's text stays
// clear of it, also when it was opened in one pane that narrowed its column and the split then
// leaves the right pane too narrow to keep its shortest line beside it.
TEST_F(OutlineWindowTest, InASplitTheCardNeverStandsOverTheRightPanesText) {
  struct Case {
    int width;
    bool card_shown;
  } cases[] = {{1600, true}, {1200, true}, {1000, false}};
  for (const Case& c : cases) {
    auto* ws = window_with_outline(kNested, 6);
    ws->window()->resize(c.width, 800);
    land(ws);
    ws->outline_controller().set_outline_visible(true);  // opened from the toolbar, in one pane
    land(ws);
    ws->editor_modes().set_editor_mode(2);
    land(ws);
    land(ws);
    auto& panes = host(ws).session().panes;
    ASSERT_EQ(panes.size(), 2u) << c.width;
    const size_t right = panes[0].semantic ? 1 : 0;
    const bool shown = card(ws) && card(ws)->isVisible();
    EXPECT_EQ(shown, c.card_shown) << c.width;
    if (!shown) {
      close_all();
      continue;
    }
    const QRect card_rect(card(ws)->mapTo(ws->window(), QPoint(0, 0)), card(ws)->size());
    size_t views = 0;
    for (const auto& m : panes[right].mounted) {
      auto* view = dynamic_cast<QWidget*>(m.view);
      if (!view || !view->isVisible()) continue;
      ++views;
      const QRect text(view->mapTo(ws->window(), QPoint(0, 0)), view->size());
      EXPECT_LT(text.right(), card_rect.left()) << c.width;
    }
    EXPECT_GT(views, 0u) << c.width;
    close_all();
  }
}

TEST_F(OutlineWindowTest, SidebarRegionDrawsTheSameRows) {
  auto* ws = window_with_outline(kNested, 6);
  auto& settings = framework::App::get().global<Settings>();
  settings.set_value("documentNavigationLayout", Json("left-split"), false);
  OutlineView region(&ws->outline_controller(), OutlineVariant::Sidebar, ws->window());
  region.resize(250, 400);
  *ws->outline_panel().sidebar_bounds = QRectF(0, 0, 250, 400);
  ASSERT_EQ(ws->outline_controller().render_outline_panel(OutlineVariant::Sidebar, 0, &region), &region);
  settle();
  for (int i = 0; i < 400 && host(ws).outline_rows().loading; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    settle();
    ws->outline_controller().render_outline_panel(OutlineVariant::Sidebar, 0, &region);
  }
  ws->outline_controller().render_outline_panel(OutlineVariant::Sidebar, 0, &region);
  region.rebuild_hit_boxes();
  picture(&region, "sidebar");
  EXPECT_TRUE(region.hit_boxes().find("outline-row", 5));
  // A level-1 heading has no chevron in the sidebar, deeper ones do.
  EXPECT_FALSE(region.hit_boxes().find("outline-fold-expanded", 0));
  EXPECT_TRUE(region.hit_boxes().find("outline-fold-expanded", 1));
  // Space on a level-1 heading goes on unhandled there.
  ws->outline_panel().cursor = 0;
  EXPECT_FALSE(ws->outline_controller().on_outline_key("space"));
}

TEST_F(OutlineWindowTest, ContextMenuShowsAtThePointerAndRunsItsRow) {
  auto* ws = window_with_outline(kNested, 6);
  row_point(ws, 3);
  ASSERT_TRUE(test::click_element(ws->window(), "outline-row", 3, Qt::RightButton));
  ws->render();
  settle();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto* menu = qobject_cast<QWidget*>(framework::find_element(ws->window(), "outline-context-menu").object);
  ASSERT_TRUE(menu);
  EXPECT_TRUE(menu->isVisible());
  picture(menu, "context-menu");
  EXPECT_EQ(menu->width(), 280);
  // Later frames keep the menu above the card (the card once raised itself every frame).
  ws->render();
  ws->render();
  const QObjectList& stack = ws->window()->children();
  QWidget* pop = menu;
  while (pop->parentWidget() != ws->window()) pop = pop->parentWidget();
  EXPECT_GT(stack.indexOf(pop), stack.indexOf(card(ws)));
  // Two has a child: go to, copy, fold, the three levels, the reset of the card, hide.
  int items = 0;
  for (QObject* child : menu->children())
    if (framework::element_id(child) == "outline-menu-item") ++items;
  EXPECT_EQ(items, 8);
  ASSERT_TRUE(test::click_element(ws->window(), "outline-menu-item", 0));
  ws->render();
  land(ws);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(caret(ws), heading_text("# Two"));
  EXPECT_FALSE(ws->outline_panel().menu.open);
  EXPECT_FALSE(framework::find_element(ws->window(), "outline-context-menu"));

  // Escape closes it; the next frame draws none.
  ws->outline_controller().open_outline_menu(std::nullopt, QPointF(300, 200));
  ws->render();
  settle();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(framework::find_element(ws->window(), "outline-context-menu"));
  test::press(qobject_cast<QWidget*>(framework::find_element(ws->window(), "outline-context-menu").object), "escape");
  ws->render();
  settle();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(ws->outline_panel().menu.open);
  EXPECT_FALSE(framework::find_element(ws->window(), "outline-context-menu"));

  // The last row hides the outline.
  ws->outline_controller().open_outline_menu(std::nullopt, QPointF(300, 200));
  ws->render();
  settle();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(test::click_element(ws->window(), "outline-menu-item", 4));
  ws->render();
  EXPECT_FALSE(ws->outline_controller().is_outline_shown());
}

// The menu's level rows: all levels, the first alone, and back to the setting's level.
TEST_F(OutlineWindowTest, TheMenuLevelRowsShowTheirLevels) {
  use_settings({{"outlineDefaultExpandLevel", 2}, {"sidebarHidden", true}, {"outlineVisible", true}});
  auto* ws = window_with_outline(kNested, 5);
  struct Case {
    const char* command;
    uint64_t rows;
  } cases[] = {{"collapse", 3}, {"default", 5}, {"expand", 6}, {"default", 5}, {"unknown", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ws->outline_controller().run_menu_command(c.command, {});
    wait_for_rows(ws, c.rows);
  }
  EXPECT_EQ(workspace_panels::OutlineController::default_outline_level(), 2);
}

// While the menu is open it has the keyboard: arrows pick a row, Enter runs it, Escape closes
// it, and none of these keys reaches the card or the document behind it.
TEST_F(OutlineWindowTest, TheContextMenuTakesTheKeys) {
  struct Case {
    const char* keys;
    bool caret_at_two;  // the first row (go to) ran on "# Two"
    bool shown;         // the last row (hide) did not run
  } cases[] = {
      {"down enter", true, true},
      {"up enter", false, false},
      {"down down escape", false, true},
      {"enter escape", false, true},  // nothing highlighted: Enter runs nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // The hide row of an earlier case is undone.
    use_settings({{"outlineDefaultExpandLevel", 6}, {"sidebarHidden", true}, {"outlineVisible", true}});
    auto* ws = window_with_outline(kNested, 6);
    editor(ws)->setFocus();
    settle();
    const uint64_t before = caret(ws);
    ASSERT_NE(before, heading_text("# Two"));
    row_point(ws, 3);
    ASSERT_TRUE(test::click_element(ws->window(), "outline-row", 3, Qt::RightButton));
    ws->render();
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(framework::find_element(ws->window(), "outline-context-menu"));
    const uint64_t at_open = caret(ws);
    test::press(QApplication::focusWidget(), c.keys);
    ws->render();
    land(ws);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(ws->outline_panel().menu.open);
    EXPECT_FALSE(framework::find_element(ws->window(), "outline-context-menu"));
    if (c.caret_at_two) EXPECT_EQ(caret(ws), heading_text("# Two"));
    else EXPECT_EQ(caret(ws), at_open);
    EXPECT_EQ(ws->outline_controller().is_outline_shown(), c.shown);
    EXPECT_EQ(text(ws), kNested);
    // The keyboard comes back from the closed menu: a letter lands at the caret.
    const uint64_t at = caret(ws);
    test::type_text(QApplication::focusWidget(), "Q");
    land(ws);
    std::string want = kNested;
    want.insert(at, "Q");
    EXPECT_EQ(text(ws), want);
    close_all();
  }
}

using test::PaintCount;

TEST_F(OutlineWindowTest, TheCardRepaintsOnlyWhenWhatItShowsChanged) {
  auto* ws = window_with_outline(kNested, 6);
  ws->window()->show();
  land(ws);
  PaintCount count;
  card(ws)->installEventFilter(&count);
  // One render with the clock moved on; the card's paints it caused.
  auto render = [&] {
    count.paints = 0;
    foreground().advance(framework::Millis(40));
    ws->render();
    settle();
    return count.paints;
  };
  // Renders until three in a row paint nothing of the card (the editor's own late work, under
  // the card, repaints it too); the paints on the way.
  auto until_still = [&] {
    int painted = 0;
    for (int i = 0, quiet = 0; i < 200 && quiet < 3; ++i) {
      const int n = render();
      painted += n;
      quiet = n == 0 ? quiet + 1 : 0;
      if (i == 199) ADD_FAILURE() << "the card kept repainting";
    }
    return painted;
  };
  until_still();
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"the active heading (its highlight slides)", [&] { keys(ws, "ctrl-end"); }},
      {"a heading typed (a new row)", [&] {
         keys(ws, "enter enter");
         keys(ws, "type:# Four");
       }},
      {"the theme", [&] { framework::App::get().set_global<Theme>(Theme::builtin(true)); }},
      {"the interface language", [&] { i18n::set_interface_language("ja-JP"); }},
      {"a heading folded", [&] {
         const auto rows = host(ws).outline_rows();
         ws->outline_controller().toggle_outline_heading(*outline::find_row(rows, 0));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(render(), 0) << "a render with nothing changed";
    count.paints = 0;
    c.change();
    const int during = count.paints;
    EXPECT_GT(during + until_still(), 0);
  }
  card(ws)->removeEventFilter(&count);
  framework::App::get().remove_global<Theme>();
}

// Text typed above a heading moves its bytes and its line but not how its row looks: the frame
// that says so repaints nothing, and the hit boxes take the new line.
TEST_F(OutlineWindowTest, RowsThatOnlyMovedInTheTextKeepTheirPixelsAndTakeTheirNewPlaces) {
  auto* ws = window_with_outline(kNested, 6);
  ws->window()->show();
  OutlineView view(&ws->outline_controller(), OutlineVariant::Floating, ws->window());
  view.setGeometry(card(ws)->geometry());
  view.show();
  view.raise();
  workspace_panels::OutlineFrame frame = card(ws)->frame();
  view.set_frame(frame);
  settle();
  PaintCount count;
  view.installEventFilter(&count);
  auto moved = std::make_shared<std::vector<records::OutlineHeading>>(*frame.snapshot.pages.at(0).rows);
  for (auto& row : *moved) {
    row.byte += 6;
    row.to_byte += 6;
    row.line += 2;
  }
  if (frame.snapshot.current_heading_byte) *frame.snapshot.current_heading_byte += 6;
  frame.snapshot.pages.at(0).rows = moved;
  ++frame.snapshot.revision;
  view.set_frame(frame);
  settle();
  EXPECT_EQ(count.paints, 0);
  const auto* title = view.hit_boxes().find("outline-title", 3);
  ASSERT_TRUE(title);
  EXPECT_EQ(title->tooltip.toStdString(), "Two · Line 15");
  // A retitled row is drawn anew.
  auto retitled = std::make_shared<std::vector<records::OutlineHeading>>(*moved);
  (*retitled)[3].title = "Deux";
  frame.snapshot.pages.at(0).rows = retitled;
  view.set_frame(frame);
  settle();
  EXPECT_GT(count.paints, 0);
  view.removeEventFilter(&count);
}

// The card repaints from what it keeps while only what lies below it changes: over text-like
// noise, in both themes, at pixel ratio 1 and 2, with a row hovered, the keyboard's ring, a drop
// indicator, every pixel is the one painting the card anew gives; a changed frame or size is
// painted anew by the card's own paint events, never from what was kept before.
TEST_F(OutlineWindowTest, TheKeptCardGivesThePixelsOfThePaintedOne) {
  auto* ws = window_with_outline(kNested, 6);
  ws->window()->show();
  OutlineView view(&ws->outline_controller(), OutlineVariant::Floating, ws->window());
  view.setGeometry(card(ws)->geometry());
  const workspace_panels::OutlineFrame base = card(ws)->frame();
  ASSERT_GT(base.snapshot.visible_count, 3u);
  const auto& rows = *base.snapshot.pages.at(0).rows;
  auto noise = [](QSize pixels, bool dark, uint32_t seed) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(dark ? QColor(30, 31, 36) : QColor(250, 250, 248));
    for (int y = 0; y < pixels.height(); ++y)
      for (int x = 0; x < pixels.width(); ++x) {
        seed = seed * 1664525u + 1013904223u;
        if ((y % 19) > 4 && (y % 19) < 15 && (seed >> 29) < 3)
          image.setPixel(x, y, dark ? qRgb(190 + (seed >> 27), 200, 210) : qRgb(seed >> 27, 20, 40 + (seed >> 26)));
        else if (y % 97 > 90)
          image.setPixel(x, y, 0xff000000u | (seed >> 8));
      }
    return image;
  };
  struct Case {
    const char* what;
    std::function<void(workspace_panels::OutlineFrame&)> change;
  } cases[] = {
      {"at rest", [](workspace_panels::OutlineFrame&) {}},
      {"dark, a row hovered", [&](workspace_panels::OutlineFrame& f) {
         f.theme = Theme::builtin(true);
         f.fades = {{host::heading_key(rows.at(1)), 0.6f}};
       }},
      {"the keyboard's ring and a drop indicator", [&](workspace_panels::OutlineFrame& f) {
         f.cursor = rows.at(2).position;
         f.drop = workspace_panels::OutlineDropIndicator{rows.at(4).position, rows.at(0).position,
                                                         workspace_panels::OutlineDropZone::Inside, true};
       }},
      {"dark, the list scrolled", [&](workspace_panels::OutlineFrame& f) {
         f.theme = Theme::builtin(true);
         f.scrolled = 9;
       }},
  };
  const QPoint at(13, 7);  // where the card sits in its window
  uint32_t seed = 5;
  for (const auto& c : cases) {
    workspace_panels::OutlineFrame frame = base;
    c.change(frame);
    view.set_frame(frame);
    const bool dark = frame.theme.dark;
    for (qreal ratio : {1.0, 2.0})
      for (int background = 0; background < 2; ++background) {
        SCOPED_TRACE(testing::Message() << c.what << ", ratio " << ratio << ", background " << background);
        QImage painted = noise((view.size() + QSize(30, 20)) * ratio, dark, ++seed);
        painted.setDevicePixelRatio(ratio);
        QImage kept = painted.copy();
        for (auto [image, from_kept] : {std::pair(&painted, false), std::pair(&kept, true)}) {
          QPainter p(image);
          p.translate(at);
          EXPECT_TRUE(view.paint_card(p, from_kept));
        }
        int differing = 0;
        for (int y = 0; y < painted.height(); ++y)
          for (int x = 0; x < painted.width(); ++x) differing += painted.pixel(x, y) != kept.pixel(x, y);
        EXPECT_EQ(differing, 0);
      }
  }
  // The card's own paint events: the first after a change paints anew, the next ones take
  // what is kept; a change of frame or of size is never painted from what was kept before.
  auto rendered = [&](QWidget& w, uint32_t background) {
    QImage image = noise(w.size(), false, background);
    w.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
  };
  auto painted_anew = [&](uint32_t background) {
    QImage image = noise(view.size(), false, background);
    QPainter p(&image);
    view.paint_card(p, false);
    return image;
  };
  workspace_panels::OutlineFrame frame = base;
  view.set_frame(frame);
  EXPECT_TRUE(rendered(view, 1) == painted_anew(1));
  EXPECT_TRUE(rendered(view, 2) == painted_anew(2));
  EXPECT_GT(view.kept().stored_pixels(), 0);
  frame.fades = {{host::heading_key(rows.at(0)), 1.0f}};
  view.set_frame(frame);
  for (uint32_t background : {3u, 4u}) EXPECT_TRUE(rendered(view, background) == painted_anew(background));
  view.resize(view.size() + QSize(12, 30));
  for (uint32_t background : {5u, 6u}) EXPECT_TRUE(rendered(view, background) == painted_anew(background));
  // A fade paints anew every time.
  frame.opacity = 0.5f;
  view.set_frame(frame);
  QImage faded = noise(view.size(), false, 7);
  QPainter p(&faded);
  EXPECT_FALSE(view.paint_card(p, true));
}

// The shadow leaves out the card's opaque inside; with the card painted over it the pixels are
// the ones the whole shadow gives, on any background and in both themes.
TEST_F(OutlineWindowTest, TheShadowLeftOutUnderTheCardChangesNoPixel) {
  auto* ws = window_with_outline(kNested, 6);
  OutlineView* c = card(ws);
  using workspace_panels::OutlineShadow;
  using workspace_panels::outline_card_fill;
  const int outset = OutlineShadow::kOutset;
  QImage noise(c->width() + 2 * outset, c->height() + 2 * outset, QImage::Format_RGB32);
  uint32_t seed = 12345;
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      noise.setPixel(x, y, 0xff000000u | (seed >> 8));
    }
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    framework::App::get().set_global<Theme>(Theme::builtin(dark));
    ws->render();
    settle();
    ASSERT_EQ(c->frame().opacity, 1.0f);
    ASSERT_EQ(outline_card_fill(c->frame().theme).alpha(), 255);
    auto composed = [&](bool card_opaque) {
      OutlineShadow shadow(nullptr);
      shadow.resize(noise.size());
      shadow.set_look(dark, 1, card_opaque);
      QImage out = noise.copy();
      shadow.render(&out, QPoint(), QRegion(), QWidget::RenderFlags());
      c->render(&out, QPoint(outset, outset), QRegion(), QWidget::RenderFlags());
      return out;
    };
    const QImage whole = composed(false), around = composed(true);
    EXPECT_TRUE(whole == around);
    // The part left out is most of the card.
    const QRegion shown = OutlineShadow::shown_region(noise.size(), true);
    int64_t left_out = int64_t(noise.width()) * noise.height();
    for (const QRect& r : shown) left_out -= int64_t(r.width()) * r.height();
    EXPECT_GT(left_out, int64_t(c->width() - 2) * (c->height() - 18));
  }
  framework::App::get().remove_global<Theme>();
}

// The shadow's rings come from a cache at rest: over text-like noise, in both themes, at pixel
// ratio 1 and 2, around an opaque card or not, every pixel is the one filling them gives; a
// change of theme, of size or of ratio builds the rings anew.
TEST_F(OutlineWindowTest, TheCachedShadowGivesThePixelsOfTheFilledOne) {
  using workspace_panels::OutlineShadow;
  const QPoint at(13, 7);  // where the shadow sits in its window
  auto background = [](QSize pixels, bool dark, uint32_t seed) {
    QImage image(pixels, QImage::Format_RGB32);
    image.fill(dark ? QColor(30, 31, 36) : QColor(250, 250, 248));
    for (int y = 0; y < pixels.height(); ++y)
      for (int x = 0; x < pixels.width(); ++x) {
        seed = seed * 1664525u + 1013904223u;
        if ((y % 19) > 4 && (y % 19) < 15 && (seed >> 29) < 3)
          image.setPixel(x, y, dark ? qRgb(190 + (seed >> 27), 200, 210) : qRgb(seed >> 27, 20, 40 + (seed >> 26)));
        else if (y % 97 > 90)
          image.setPixel(x, y, 0xff000000u | (seed >> 8));
      }
    return image;
  };
  OutlineShadow shadow(nullptr);
  uint32_t seed = 7;
  // The ratio outermost: a theme or card change alone must build the rings anew.
  for (qreal ratio : {1.0, 2.0})
    for (const QSize size : {QSize(300, 420), QSize(271, 205)})
      for (bool dark : {false, true})
        for (bool opaque : {true, false}) {
          SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << (dark ? " dark" : " light")
                                          << (opaque ? " opaque card" : "") << " ratio " << ratio);
          shadow.resize(size + QSize(2, 2) * OutlineShadow::kOutset);
          shadow.set_look(dark, 1, opaque);
          QImage filled = background((shadow.size() + QSize(30, 20)) * ratio, dark, ++seed);
          filled.setDevicePixelRatio(ratio);
          QImage cached = filled.copy();
          for (auto [image, from_cache] : {std::pair(&filled, false), std::pair(&cached, true)}) {
            QPainter p(image);
            p.translate(at);
            shadow.paint_rings(p, from_cache);
          }
          int differing = 0;
          for (int y = 0; y < filled.height(); ++y)
            for (int x = 0; x < filled.width(); ++x) differing += filled.pixel(x, y) != cached.pixel(x, y);
          EXPECT_EQ(differing, 0);
          EXPECT_TRUE(shadow.rings().fits(shadow.size(), ratio));
          // What is kept is the rings' part that shows, a few pixels deep around the card.
          if (opaque)
            EXPECT_LT(shadow.rings().stored_pixels(),
                      int64_t(16) * (shadow.width() + shadow.height()) * 2 * 36 * ratio * ratio);
        }
  // The widget's own paint takes the cached rings.
  shadow.set_look(false, 1, true);
  QImage painted = background(shadow.size(), false, 3), filled = painted.copy();
  shadow.render(&painted, QPoint(), QRegion(), QWidget::RenderFlags());
  {
    QPainter p(&filled);
    shadow.paint_rings(p, false);
  }
  EXPECT_TRUE(painted == filled);
  EXPECT_TRUE(shadow.rings().fits(shadow.size(), 1));
}

}  // namespace
}  // namespace kova::workspace
