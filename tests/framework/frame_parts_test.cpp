// The frame parts' painted area: each paint's region lands in its window's coordinates under the
// part its widget draws, a pixel painted by several stacked widgets counts once, and what a
// region holds outside its widget does not count.
#include <gtest/gtest.h>

#include <QWidget>

#include "framework/frame_parts.h"

namespace kova::framework::frame_parts {
namespace {

struct PaintedRig {
  QWidget window;
  QWidget* body = nullptr;
  QWidget* view = nullptr;
  QWidget* card = nullptr;
  PaintedRig() {
    window.resize(400, 300);
    body = new QWidget(&window);
    body->setGeometry(0, 40, 400, 260);
    view = new QWidget(body);  // a document view inside the body
    view->setGeometry(100, 0, 200, 260);
    set_part(view, Part::Views);
    card = new QWidget(&window);  // an overlay over the view's top
    card->setGeometry(250, 50, 100, 60);
    set_part(card, Part::Overlays);
    set_enabled(true);
  }
  ~PaintedRig() { set_enabled(false); }
};

TEST(FrameParts, PaintedAreaIsTheUnionOfTheRegionsInWindowCoordinatesByPart) {
  PaintedRig rig;
  // A line of the view, painted by the view and by the body beneath it (untagged: chrome).
  const QRect line(10, 20, 150, 18);
  record_paint(rig.view, line);
  record_paint(rig.body, line.translated(rig.view->pos()));
  // The overlay over window pixels the line holds too: (250..260, 60..70).
  record_paint(rig.card, QRect(0, 10, 10, 10));
  const Painted p = take_painted();
  EXPECT_EQ(p.parts[static_cast<size_t>(Part::Views)], 150.0 * 18);
  EXPECT_EQ(p.parts[static_cast<size_t>(Part::Chrome)], 150.0 * 18);
  EXPECT_EQ(p.parts[static_cast<size_t>(Part::Overlays)], 100.0);
  // The line stands at window (110..260, 60..78): the card adds nothing to the total.
  EXPECT_EQ(p.total, 150.0 * 18);
  // Taking starts again at nothing.
  EXPECT_EQ(take_painted().total, 0.0);
}

TEST(FrameParts, PaintedAreaKeepsToTheWidgetAndCountsNothingWhileOff) {
  PaintedRig rig;
  // A region reaching past the view's right edge counts only inside the view.
  record_paint(rig.view, QRect(150, 0, 100, 10));
  EXPECT_EQ(take_painted().parts[static_cast<size_t>(Part::Views)], 50.0 * 10);
  // Two paints of the same rectangle in one frame count once.
  record_paint(rig.view, QRect(0, 0, 20, 20));
  record_paint(rig.view, QRect(10, 10, 20, 20));
  EXPECT_EQ(take_painted().total, 20.0 * 20 * 2 - 10 * 10);
  set_enabled(false);
  record_paint(rig.view, QRect(0, 0, 20, 20));
  EXPECT_EQ(take_painted().total, 0.0);
}

}  // namespace
}  // namespace kova::framework::frame_parts
