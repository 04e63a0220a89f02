// A pane's element over a real host: the column mirrors the pane record, failure elements and
// the pane's error bar retry through their buttons, source mode empties the column, and the
// container's padding follows the layout.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>

#include "drivers.h"
#include "framework/element.h"
#include "framework/phrases.h"
#include "language_scope.h"
#include "pane_view_fixture.h"
#include "phrase_lines.h"

namespace kova::window_panes {
namespace {

using testing::numbered_lines;
using testing::PaneViewHost;
using Kind = PaneItem::Kind;

QAbstractButton* pane_button(QWidget* root, const std::string& id) {
  return qobject_cast<QAbstractButton*>(framework::find_element(root, id).object);
}

// The pane's window run: its own window, then a placeholder for `rest` px of the unlisted rest.
void list_pane_slots(PaneViewHost& f, float own, float rest) {
  auto& p = f.pane(0);
  const uint64_t length = f.host().session().document_length;
  p.slots = {viewport::WindowSlot{"w0", 1.0, 0, length, 1, own, 1},
             viewport::WindowSlot::make_placeholder(length, length + 1, rest)};
  const float heights[] = {own, rest};
  p.model = viewport_model::ViewportModel::from_heights(heights);
}

TEST(PaneWidget, TheColumnMirrorsThePaneAndTheContainerCarriesItsId) {
  PaneViewHost f(numbered_lines(20));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  PaneWidget pane(f.services, 0);
  pane.set_view_widgets(f.widget_of());
  // The views lay out at the text width before the container's after-layout step reads them.
  std::vector<float> laid_out;
  pane.set_view_layout([&](host::HostedView&, float width) { laid_out.push_back(width); });
  pane.resize(800, 600);
  pane.show();
  pane.sync();
  EXPECT_EQ(laid_out, std::vector<float>{480});
  const uint64_t id = f.pane(0).id;
  EXPECT_EQ(framework::find_element(&pane, "document-pane-" + std::to_string(id)).object, pane.container());
  // No slots: the pane's own view, at its measured height (20 lines of 20 px).
  QWidget* own = f.stand_ins.at(f.pane(0).view).get();
  EXPECT_EQ(own->parentWidget(), pane.column());
  EXPECT_EQ(own->geometry(), QRect(0, 0, 480, 400));  // 0.6 of 800
  EXPECT_EQ(pane.container()->padding(), QMarginsF(0, 32, 0, 32));
  EXPECT_FLOAT_EQ(pane.container()->content_height(), 400);

  // With slots: the view at its slot, a spacer for the rest, the content their total.
  list_pane_slots(f, 400, 5000);
  pane.sync();
  ASSERT_EQ(pane.items().size(), 2u);
  EXPECT_EQ(pane.items()[1], (PaneItem{Kind::Spacer, 0, nullptr, {}, 400, 5000}));
  EXPECT_FLOAT_EQ(pane.container()->content_height(), 5400);
  EXPECT_FLOAT_EQ(f.pane(0).scroll_handle.max_offset, 5400 + 64 - 600);

  // Source mode: nothing in the column; the view goes back to its owner, hidden.
  f.host().session().source_mode = true;
  pane.sync();
  EXPECT_TRUE(pane.items().empty());
  EXPECT_EQ(own->parentWidget(), nullptr);
  EXPECT_FALSE(own->isVisible());
  f.host().session().source_mode = false;
}

// Content taller than any widget can be (16,777,215 px): the column holds the part around the
// visible band, so the end of a long document still shows where the container puts it, and the
// top again after scrolling back.
TEST(PaneWidget, ContentTallerThanAWidgetStillShowsAtBothEnds) {
  PaneViewHost f(numbered_lines(20));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  PaneWidget pane(f.services, 0);
  pane.set_view_widgets(f.widget_of());
  pane.resize(800, 600);
  pane.show();
  list_pane_slots(f, 400, 40'000'000);
  pane.sync();
  QWidget* own = f.stand_ins.at(f.pane(0).view).get();
  auto* box = pane.container();
  EXPECT_FLOAT_EQ(box->content_height(), 40'000'400);
  EXPECT_EQ(own->mapTo(box, QPoint(0, 0)).y(), 32);

  // At the end: the content's bottom edge sits at the bottom padding.
  f.pane(0).scroll_handle.offset = -box->max_offset();
  pane.sync();
  QWidget* content = box->content();
  EXPECT_LE(content->height(), 16'777'215);
  EXPECT_EQ(content->geometry().bottom() + 1, box->height() - 32);
  EXPECT_FALSE(own->isVisible());  // millions of px above the band

  f.pane(0).scroll_handle.offset = 0;
  pane.sync();
  EXPECT_TRUE(own->isVisible());
  EXPECT_EQ(own->mapTo(box, QPoint(0, 0)).y(), 32);
}

// Shows the pane over two slots of 400 and 700 px whose second failed with `error`; its start.
uint64_t fail_second_slot(PaneViewHost& f, PaneWidget& pane, const std::string& error) {
  pane.set_view_widgets(f.widget_of());
  pane.resize(800, 600);
  pane.show();
  list_pane_slots(f, 400, 700);
  const uint64_t length = f.host().session().document_length;
  f.pane(0).window_errors[length] = error;
  pane.sync();
  return length;
}

TEST(PaneWidget, AFailedWindowShowsAtItsSlotAndRetriesForThePaneItWasDrawnFor) {
  PaneViewHost f(numbered_lines(20));
  kova::test::LanguageScope chinese("zh-CN");  // after the settings load: the zh-CN texts are asserted
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  PaneWidget pane(f.services, 0);
  const uint64_t length = fail_second_slot(f, pane, "读取失败");
  auto* failure = qobject_cast<QWidget*>(framework::find_element(&pane, "window-failure-1").object);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->geometry(), QRect(0, 400, 480, 700));  // exactly the slot
  EXPECT_EQ(framework::wrapped_text_of(failure->findChild<QLabel*>()).toStdString(), "此处内容加载失败：读取失败");
  auto* retry = pane_button(&pane, "retry-window-1");
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->text().toStdString(), "重新加载");

  // The click names the pane and generation it was drawn for, and the slot's start.
  const uint64_t drawn = f.pane(0).generation;
  f.pane(0).generation += 1;
  retry->click();
  ASSERT_EQ(f.services.window_retries.size(), 1u);
  EXPECT_EQ(f.services.window_retries[0], (std::array<uint64_t, 4>{0, f.pane(0).id, drawn, length}));
  // A pane that is no longer at its index: nothing.
  f.pane(0).id += 100;
  retry->click();
  EXPECT_EQ(f.services.window_retries.size(), 1u);
}

TEST(PaneWidget, AFailedWindowReadsInAnEnglishInterface) {
  PaneViewHost f(numbered_lines(20));
  kova::test::LanguageScope english("en-US");
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  PaneWidget pane(f.services, 0);
  fail_second_slot(f, pane, "文档会话已关闭");
  auto* failure = qobject_cast<QWidget*>(framework::find_element(&pane, "window-failure-1").object);
  ASSERT_TRUE(failure);
  EXPECT_EQ(framework::wrapped_text_of(failure->findChild<QLabel*>()).toStdString(),
            "Could not load this part: The document session is closed.");
  EXPECT_EQ(pane_button(&pane, "retry-window-1")->text().toStdString(), "Reload");
}

TEST(PaneWidget, ThePaneErrorBarRetriesThePane) {
  PaneViewHost f(numbered_lines(20));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  PaneWidget pane(f.services, 0);
  pane.set_view_widgets(f.widget_of());
  pane.resize(800, 600);
  pane.show();
  f.pane(0).load_error = "索引不可用";
  pane.sync();
  auto* retry = pane_button(&pane, "retry-pane-" + std::to_string(f.pane(0).id));
  ASSERT_TRUE(retry);
  EXPECT_TRUE(retry->isVisible());
  retry->click();
  EXPECT_EQ(f.services.pane_retries, std::vector<size_t>{0});
  f.pane(0).load_error.reset();
  pane.sync();
  EXPECT_FALSE(retry->isVisible());
}

// The error bar's message, in Japanese, breaks between phrases at every pane width, where its
// text as it stands would break inside some; it still reads out as it stands.
TEST(PaneWidget, TheErrorBarBreaksJapaneseBetweenPhrases) {
  PaneViewHost f(numbered_lines(20));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  PaneWidget pane(f.services, 0);
  pane.set_view_widgets(f.widget_of());
  pane.show();
  const QString message = QString::fromUtf8("「保存」と競合しています。別の組み合わせを選んでください。");
  f.pane(0).load_error = message.toStdString();
  int plain_broke = 0;
  for (int width = 220; width <= 520; width += 20) {
    pane.resize(width, 600);
    pane.sync();
    auto* retry = pane_button(&pane, "retry-pane-" + std::to_string(f.pane(0).id));
    ASSERT_TRUE(retry);
    retry->parentWidget()->layout()->activate();
    auto* label = retry->parentWidget()->findChild<QLabel*>();
    ASSERT_TRUE(label);
    ASSERT_EQ(framework::wrapped_text_of(label), message);
    EXPECT_EQ(label->accessibleName(), message);
    const double room = label->contentsRect().width();
    ASSERT_GT(room, 60) << width;
    EXPECT_EQ(test::breaks_inside_phrases(message, label->text(), label->font(), room), std::vector<qsizetype>{})
        << width;
    if (!test::breaks_inside_phrases(message, message, label->font(), room).empty()) ++plain_broke;
  }
  EXPECT_GT(plain_broke, 0);
}

TEST(PaneWidget, SidePaddingFollowsTheLayout) {
  PaneViewHost f(numbered_lines(5));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  PaneWidget pane(f.services, 0);
  pane.set_view_widgets(f.widget_of());
  pane.resize(500, 400);
  pane.show();
  pane.sync();
  EXPECT_EQ(pane.container()->padding(), QMarginsF(0, 32, 0, 32));
  f.host().session().outline_suspended = true;
  pane.sync();
  EXPECT_EQ(pane.container()->padding(), QMarginsF(25, 48, 25, 56));
  // The column takes the full inner width when suspended.
  EXPECT_EQ(pane.column()->width(), 450);
}

void gutter_mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::NoButton,
                  Qt::MouseButtons buttons = Qt::NoButton, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, mods);
  QApplication::sendEvent(w, &e);
}

// The gutter runs along a view's left edge inside the pane: over it the accent bar marks the
// block the host offers, 2 px wide 4 px in from its right edge, 16 px tall and centred on the
// pointer within the block; a held modifier, leaving or the host declining shows none; a
// press makes the view the editing target.
TEST(PaneWidget, TheGutterMarksTheBlockTheHostOffersBesideThePointer) {
  PaneViewHost f(numbered_lines(20));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  PaneWidget pane(f.services, 0);
  pane.set_view_widgets(f.widget_of());
  pane.resize(800, 600);
  pane.show();
  // The host offers the block from 40 to 80 (view coordinates) of this view only.
  const uint64_t own = f.pane(0).view->view_id();
  f.services.blocks = [own](size_t, uint64_t, uint64_t view_id, float y) -> std::optional<host::BlockAt> {
    if (view_id != own || y < 40 || y >= 80) return std::nullopt;
    return host::BlockAt{0, 10, 40, 80};
  };
  // The view being edited keeps its gutter hidden, out of the way of its own controls.
  pane.sync();
  ASSERT_EQ(pane.gutters().size(), 1u);
  PaneGutter* g = pane.gutters()[0];
  EXPECT_EQ(g->view_id(), own);
  EXPECT_FALSE(g->isVisible());
  // Another view is edited: this one's gutter shows.
  auto& session = f.host().session();
  host::HostedView* const edited = session.primary_view;
  const auto other = f.services.create_view(true, false);
  session.primary_view = other.get();
  pane.sync();
  ASSERT_EQ(pane.gutters().size(), 1u);
  ASSERT_EQ(g, pane.gutters()[0]);
  EXPECT_TRUE(g->isVisible());
  // The view sits at x 160 (a 480 px column in 800), below the 32 px top padding.
  EXPECT_EQ(g->geometry(), QRect(136, 32, 24, 400));
  g->rebuild_hit_boxes();
  ASSERT_TRUE(g->hit_boxes().find("pane-gutter", own));

  struct Move {
    const char* name;
    float y;
    Qt::KeyboardModifiers mods;
    std::optional<QRectF> bar;
  };
  const Move moves[] = {
      {"outside the block", 200, Qt::NoModifier, std::nullopt},
      {"in the block", 50, Qt::NoModifier, QRectF(20, 42, 2, 16)},
      {"at the block's top", 41, Qt::NoModifier, QRectF(20, 40, 2, 16)},
      {"at its bottom", 79, Qt::NoModifier, QRectF(20, 64, 2, 16)},
      {"with Ctrl held", 50, Qt::ControlModifier, std::nullopt},
  };
  for (const Move& m : moves) {
    gutter_mouse(g, QEvent::MouseMove, QPointF(12, m.y), Qt::NoButton, Qt::NoButton, m.mods);
    g->rebuild_hit_boxes();
    EXPECT_EQ(g->bar(), m.bar) << m.name;
    const auto* box = g->hit_boxes().find("pane-gutter", own);
    ASSERT_TRUE(box) << m.name;
    EXPECT_EQ(box->cursor, m.bar ? Qt::PointingHandCursor : Qt::ArrowCursor) << m.name;
  }
  // Leaving takes the bar away.
  gutter_mouse(g, QEvent::MouseMove, QPointF(12, 50));
  g->rebuild_hit_boxes();
  EXPECT_TRUE(g->bar());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(g, &leave);
  g->rebuild_hit_boxes();
  EXPECT_FALSE(g->bar());
  // A press on the offered block activates the view; elsewhere it does nothing.
  const uint64_t before = f.services.activations;
  gutter_mouse(g, QEvent::MouseButtonPress, QPointF(12, 200), Qt::LeftButton, Qt::LeftButton);
  gutter_mouse(g, QEvent::MouseButtonRelease, QPointF(12, 200), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(f.services.activations, before);
  gutter_mouse(g, QEvent::MouseButtonPress, QPointF(12, 50), Qt::LeftButton, Qt::LeftButton);
  gutter_mouse(g, QEvent::MouseButtonRelease, QPointF(12, 50), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(f.services.activations, before + 1);
  session.primary_view = edited;
}

// The gutter takes pointer work only where at least 10 x zoom px of it shows inside the pane.
TEST(PaneWidget, AGutterShowingUnderTenZoomPixelsTakesNothing) {
  struct Case {
    float content_width;  // the column's share of the pane: its left gap is the room for the gutter
    float zoom;
    int shown;            // px of the gutter inside the pane; 0: hidden
    bool registers;
  };
  const Case cases[] = {
      {0.6f, 1.0f, 24, true},    // a 160 px gap: the whole 24 px strip
      {0.97f, 1.0f, 12, true},   // a 12 px gap
      {0.99f, 1.0f, 4, false},   // a 4 px gap
      {0.97f, 1.25f, 12, false}, // 12 px under 12.5
      {1.0f, 1.0f, 0, false},    // the column touches the pane's edge
  };
  for (const Case& c : cases) {
    PaneViewHost f(numbered_lines(20));
    ASSERT_TRUE(f.h->ok()) << f.h->error();
    f.settings().content_width = c.content_width;
    f.settings().zoom = c.zoom;
    host::HostedView* const edited = f.host().session().primary_view;
    const auto other = f.services.create_view(true, false);
    f.host().session().primary_view = other.get();  // the gutter of a view not being edited
    PaneWidget pane(f.services, 0);
    pane.set_view_widgets(f.widget_of());
    pane.resize(800, 600);
    pane.show();
    pane.sync();
    f.host().session().primary_view = edited;
    ASSERT_EQ(pane.gutters().size(), 1u) << c.content_width;
    PaneGutter* g = pane.gutters()[0];
    EXPECT_EQ(g->isVisible() ? g->width() : 0, c.shown) << c.content_width << " " << c.zoom;
    g->rebuild_hit_boxes();
    EXPECT_EQ(g->hit_boxes().find("pane-gutter", g->view_id()) != nullptr, c.registers)
        << c.content_width << " " << c.zoom;
  }
}

// The thumb shows while the pointer is anywhere in the pane's right-most 20 px, wider than the
// 12 px strip widget: the pane watches moves over the container and the views.
TEST(PaneWidget, ThePointerInTheRightMostTwentyPixelsShowsTheThumb) {
  PaneViewHost f(numbered_lines(20));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  f.settings().content_width = 1.0f;  // the view spans the pane
  PaneWidget pane(f.services, 0);
  pane.set_view_widgets(f.widget_of());
  pane.resize(800, 600);
  pane.show();
  pane.sync();
  QWidget* view = f.stand_ins.at(f.pane(0).view).get();
  ASSERT_EQ(view->parentWidget(), pane.column());
  view->setMouseTracking(true);  // as the editor views' surfaces do
  struct Move {
    const char* name;
    QWidget* over;
    int x;  // pane x
    bool hovered;
  };
  const Move moves[] = {
      {"the view, 21 px from the edge", view, 779, false},
      {"the view, 20 px from the edge", view, 780, true},
      {"the view, at the last pixel", view, 799, true},
      {"the container below the view", pane.container(), 790, true},
      {"the container further left", pane.container(), 400, false},
  };
  for (const Move& m : moves) {
    const QPoint local = m.over->mapFrom(&pane, QPoint(m.x, m.over == view ? 100 : 500));
    gutter_mouse(m.over, QEvent::MouseMove, local);
    EXPECT_EQ(pane.scrollbar()->strip_hovered(), m.hovered) << m.name;
  }
  gutter_mouse(view, QEvent::MouseMove, view->mapFrom(&pane, QPoint(790, 100)));
  ASSERT_TRUE(pane.scrollbar()->strip_hovered());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(pane.container()->parentWidget(), &leave);  // the pane's body
  EXPECT_FALSE(pane.scrollbar()->strip_hovered());
}

// The pane syncs on every render (each key typed); the scrollbar repaints only when its thumb
// would look different, so the overlays above its strip (the outline card's shadow, the
// surface's outline) are not painted again with it.
TEST(PaneWidget, TheScrollbarRepaintsOnlyWhenItsThumbChanged) {
  PaneViewHost f(numbered_lines(20));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  PaneWidget pane(f.services, 0);
  pane.set_view_widgets(f.widget_of());
  list_pane_slots(f, 400, 5000);
  pane.resize(800, 600);
  pane.show();
  pane.sync();
  QApplication::processEvents();
  test::PaintCount count;
  pane.scrollbar()->installEventFilter(&count);
  auto paints_after = [&](const std::function<void()>& change) {
    QApplication::processEvents();
    count.paints = 0;
    change();
    QApplication::processEvents();
    return count.paints;
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(paints_after([&] { pane.sync(); }), 0) << "a sync with nothing changed";
  // Scrolled: the thumb shows where the offset put it.
  EXPECT_GT(paints_after([&] {
              f.pane(0).scroll_handle.offset = 1200;
              pane.sync();
            }),
            0);
  ASSERT_TRUE(pane.scrollbar()->thumb().has_value());
  EXPECT_EQ(paints_after([&] { pane.sync(); }), 0) << "the thumb already stands there";
  // The pointer in the strip, then out of it: the thumb's showing follows.
  EXPECT_GT(paints_after([&] { pane.scrollbar()->set_strip_hovered(true); }), 0);
  EXPECT_EQ(paints_after([&] { pane.sync(); }), 0);
  pane.scrollbar()->removeEventFilter(&count);
}

}  // namespace
}  // namespace kova::window_panes
