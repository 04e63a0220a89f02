// Hover areas: a box that shows its cursor and tooltip but leaves every pointer event to the
// box beneath it.
#include <gtest/gtest.h>

#include <QPainter>

#include "drivers.h"
#include "framework/overlay.h"
#include "framework/surface.h"
#include "framework/window.h"

using namespace kova::framework;
namespace test = kova::test;

namespace {

// A text-like canvas with a hover area over part of it.
class HoverCanvas : public Surface {
 public:
  using Surface::Surface;
  std::vector<std::string> log;

 protected:
  void paint(QPainter&, HitBoxList& boxes) override {
    HitBox canvas{QRectF(0, 0, 200, 40), "canvas", Qt::IBeamCursor};
    canvas.on_press = [this](const PointerEvent& e) { log.push_back("press " + std::to_string(int(e.position.x()))); };
    canvas.on_move = [this](const PointerEvent&) { log.push_back("move"); };
    canvas.on_wheel = [this](const WheelEvent&) {
      log.push_back("wheel");
      return true;
    };
    boxes.add(std::move(canvas));
    HitBox link{QRectF(50, 0, 40, 20), "hover-link", Qt::PointingHandCursor, "target"};
    link.hover_only = true;
    link.on_press = [this](const PointerEvent&) { log.push_back("press link"); };
    link.on_hover = [this](bool in) { log.push_back(in ? "enter link" : "leave link"); };
    boxes.add(std::move(link));
  }
};

TEST(HoverAreas, ShowTheirCursorAndPassEventsToTheBoxBeneath) {
  test::TestApp app;
  Window window{WindowOptions{}};
  auto* canvas = new HoverCanvas;
  canvas->setFixedSize(200, 40);
  window.set_root_view(canvas);
  window.show();
  test::process_events();
  canvas->rebuild_hit_boxes();

  const HitBoxList& list = canvas->hit_boxes();
  ASSERT_TRUE(list.at(QPointF(60, 10)));
  EXPECT_EQ(list.at(QPointF(60, 10))->id, "canvas");
  EXPECT_EQ(list.hover_at(QPointF(60, 10))->id, "hover-link");
  EXPECT_EQ(list.hover_at(QPointF(10, 10))->id, "canvas");
  EXPECT_EQ(list.hover_at(QPointF(60, 30))->id, "canvas");

  ASSERT_TRUE(test::hover_element(&window, "hover-link"));
  EXPECT_EQ(canvas->hovered_id(), "hover-link");
  EXPECT_EQ(canvas->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(canvas->toolTip(), "target");
  EXPECT_EQ(canvas->log, (std::vector<std::string>{"enter link", "move"}));

  canvas->log.clear();
  ASSERT_TRUE(test::press_element(&window, "hover-link"));
  EXPECT_EQ(canvas->log, (std::vector<std::string>{"press 70"}));  // the canvas takes the press
}

}  // namespace

namespace {

// A canvas with one box whose tooltip is a view; `with_box` false paints it no more.
class TipCanvas : public Surface {
 public:
  using Surface::Surface;
  bool with_box = true;
  bool above = false;
  QRectF box_rect{40, 20, 60, 20};
  int built = 0;

 protected:
  void paint(QPainter&, HitBoxList& boxes) override {
    boxes.add(HitBox{QRectF(0, 0, 300, 200), "canvas", Qt::IBeamCursor});
    if (!with_box) return;
    HitBox note{box_rect, "note", Qt::PointingHandCursor, "plain tip"};
    note.hover_only = true;
    note.tooltip_above = above;
    note.tooltip_view = [this] {
      ++built;
      auto* card = new QWidget;
      card->setObjectName("note-card");
      card->setFixedSize(120, 50);
      return card;
    };
    boxes.add(std::move(note));
  }
};

// The shown card: a closed one stays hidden among the window's children until the event loop
// deletes it.
QWidget* open_card(QWidget* window) {
  for (QWidget* card : window->findChildren<QWidget*>("note-card"))
    if (card->isVisible()) return card;
  return nullptr;
}

// A box that stands above text (a table's edge button) opens its tooltip above itself where
// the window has room; an unmarked one below.
TEST(HoverAreas, ATooltipMarkedAboveOpensAboveItsBox) {
  struct Case {
    const char* name;
    bool above;
    int card_y;  // canvas coordinates, for a box at y 120 and 20 high and a card 50 high
  } cases[] = {
      {"marked above", true, 120 - kPopoverGap - 50},
      {"unmarked", false, 120 + 20 + kPopoverGap},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestApp app;
    Window window{WindowOptions{}};
    auto* canvas = new TipCanvas;
    canvas->above = c.above;
    canvas->box_rect = QRectF(40, 120, 60, 20);
    canvas->setFixedSize(300, 200);
    window.set_root_view(canvas);
    window.show();
    test::process_events();
    canvas->rebuild_hit_boxes();
    ASSERT_TRUE(test::hover_element(&window, "note"));
    app.advance(kTooltipRestDelay);
    QWidget* card = open_card(&window);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->pos(), canvas->mapTo(&window, QPoint(40, c.card_y)));
  }
}

TEST(HoverAreas, ATooltipViewOpensBelowItsBoxAndClosesWhenThePointerLeaves) {
  test::TestApp app;
  Window window{WindowOptions{}};
  auto* canvas = new TipCanvas;
  canvas->setFixedSize(300, 200);
  window.set_root_view(canvas);
  window.show();
  test::process_events();
  canvas->rebuild_hit_boxes();

  ASSERT_TRUE(test::hover_element(&window, "note"));
  app.advance(kTooltipRestDelay);  // the pointer rests on it
  QWidget* card = open_card(&window);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(canvas->tooltip_view(), card);
  EXPECT_TRUE(canvas->toolTip().isEmpty());  // the view takes the plain tip's place
  EXPECT_TRUE(card->testAttribute(Qt::WA_TransparentForMouseEvents));
  const QPoint box_bottom_left = canvas->mapTo(&window, QPoint(40, 40));
  EXPECT_EQ(card->pos(), box_bottom_left + QPoint(0, kPopoverGap));
  // Moving inside the same box keeps the same view.
  ASSERT_TRUE(test::hover_element(&window, "note"));
  EXPECT_EQ(canvas->built, 1);

  test::leave(canvas);
  EXPECT_EQ(open_card(&window), nullptr);
  EXPECT_EQ(canvas->tooltip_view(), nullptr);

  // A paint that no longer draws the box closes its view; one that moves the box moves it on the
  // next motion over the box.
  ASSERT_TRUE(test::hover_element(&window, "note"));
  app.advance(kTooltipRestDelay);  // the pointer rests on it
  ASSERT_NE(open_card(&window), nullptr);
  canvas->box_rect.translate(0, 60);
  canvas->rebuild_hit_boxes();
  test::process_events();
  EXPECT_EQ(open_card(&window), nullptr);
  ASSERT_TRUE(test::hover_element(&window, "note"));
  card = open_card(&window);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->pos(), canvas->mapTo(&window, QPoint(40, 100)) + QPoint(0, kPopoverGap));
  canvas->with_box = false;
  canvas->rebuild_hit_boxes();
  test::process_events();
  EXPECT_EQ(open_card(&window), nullptr);

  // A hidden surface takes its view with it.
  canvas->with_box = true;
  canvas->rebuild_hit_boxes();
  test::leave(canvas);
  ASSERT_TRUE(test::hover_element(&window, "note"));
  app.advance(kTooltipRestDelay);  // the pointer rests on it
  ASSERT_NE(open_card(&window), nullptr);
  canvas->hide();
  EXPECT_EQ(open_card(&window), nullptr);
}

}  // namespace
