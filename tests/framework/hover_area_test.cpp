// Hover areas: a box that shows its cursor and tooltip but leaves every pointer event to the
// box beneath it.
#include <gtest/gtest.h>

#include <QPainter>

#include "drivers.h"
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
