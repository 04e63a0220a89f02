// The callbacks over time: the tracker's slide and jumps, the back layer's gap, the corner
// overlay, the layers' minimum heights and the fade cap.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "drivers.h"
#include "framework/app.h"
#include "themes/color.h"
#include "themes/theme.h"
#include "workspace_surface/layers.h"
#include "workspace_surface/surface.h"

using namespace kova;
using namespace kova::workspace_surface;
using framework::Millis;

namespace {

// A strip whose viewport runs from x 18 over 600 px of the window, scrolled by `scroll`.
struct Strip {
  float scroll = 0;
  // The indexes the tracker asked to scroll to, in order.
  std::vector<std::size_t> scrolled_to;
  // The callbacks read the strip when called, so changing `scroll` between frames is enough to
  // simulate scrolling. They hold `this`, so the strip must outlive the handle; assigning a fresh
  // Strip to the same variable keeps the address valid.
  TabScrollHandle handle() {
    return {[] { return QRectF(18, 42, 600, 30); }, [this] { return double(scroll); },
            [this](std::size_t i) { scrolled_to.push_back(i); }};
  }
};

// Calls the tracker and the paint functions directly on an image, with no widgets involved.
// Everything that has to last from one frame to the next lives in the shared `state`, which the
// tests inspect together with the number of frames requested.
class SurfaceCallbacks : public testing::Test {
 public:
  test::TestApp app;
  std::shared_ptr<SurfaceState> state = std::make_shared<SurfaceState>();
  Strip strip;
  // The layers are painted at y 42 with a height of 358, so they end exactly at the image's bottom
  // edge, 400.
  QImage image{700, 400, QImage::Format_ARGB32_Premultiplied};
  int requests = 0;

  // One frame: the tracker in prepaint for tab `id` at `x`, then both layers.
  void frame(std::uint32_t id, float x, float width = 150) {
    image.fill(Qt::transparent);
    QPainter p(&image);
    PaintContext ctx{p, 1.0, app.clock().now(), [this] { ++requests; }};
    // A new tracker is made for each frame, so the previous tab and a running slide must be
    // remembered in `state`. The tab's id doubles as its index here.
    auto tracker = surface_layer_with_content(state, id, 0, strip.handle(), id, 7);
    // Tracking comes before painting because it sets the target that the layers then move the
    // painted part towards.
    track_active_tab(tracker, QRectF(x, 42, width, 30), ctx);
    const LayerState layer{state, Theme::builtin_default(), 30, false};
    paint_back_layer(layer, QRectF(0, 42, 700, 358), ctx);
    paint_corner_overlay(layer, QRectF(0, 42, 700, 358), ctx);
  }
  float painted_x() const { return state->painted.x; }
};

}  // namespace

TEST_F(SurfaceCallbacks, SwitchingTabsSlidesTheRaisedPartIn180Ms) {
  frame(1, 100);
  EXPECT_TRUE(state->painted.present);
  EXPECT_FLOAT_EQ(painted_x(), 100);
  EXPECT_FALSE(state->animation);
  frame(2, 250);
  ASSERT_TRUE(state->animation);
  // No time has passed since the slide began, so the part is still at the old tab.
  EXPECT_FLOAT_EQ(painted_x(), 100);
  EXPECT_GT(requests, 0);
  // Half of the 180 ms: 0.875 of the 150 px between the tabs puts the part at 231.25, well past
  // the midpoint of 175.
  app.advance(Millis(90));
  frame(2, 250);
  // Eased 1 - (1 - 0.5)^3 of the way.
  EXPECT_NEAR(painted_x(), 100 + 0.875f * 150, 0.01f);
  app.advance(Millis(90));
  frame(2, 250);
  EXPECT_FLOAT_EQ(painted_x(), 250);
  EXPECT_FALSE(state->animation);
  // Counted after the frame that ends the slide, so only a frame at rest is measured.
  const int before = requests;
  frame(2, 250);
  EXPECT_EQ(requests, before);  // at rest nothing asks for frames
}

TEST_F(SurfaceCallbacks, TheRaisedPartJumpsWhenItShouldNotSlide) {
  struct Case {
    const char* name;
    std::function<void(SurfaceCallbacks&)> between;  // after tab 1 showed, before tab 2
  };
  const Case cases[] = {
      {"reduced motion", [](SurfaceCallbacks& s) { s.state->reduced_motion = true; }},
      {"the strip scrolled in the same frame", [](SurfaceCallbacks& s) { s.strip.scroll = 40; }},
      {"no tab tracked before", [](SurfaceCallbacks& s) { s.state->clear_tracking(); }},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh state and strip. Otherwise the reduced motion set by the first case
    // would stay on and make the later ones pass for the wrong reason.
    state = std::make_shared<SurfaceState>();
    strip = Strip{};
    frame(1, 100);
    c.between(*this);
    // The same move from 100 to 250 slides in the test above, so only the step in `between` can
    // account for the jump.
    frame(2, 250);
    EXPECT_FALSE(state->animation) << c.name;
    EXPECT_FLOAT_EQ(painted_x(), 250) << c.name;
  }
}

TEST_F(SurfaceCallbacks, TheSameTabMovingEndsTheSlide) {
  frame(1, 100);
  frame(2, 250);
  app.advance(Millis(40));
  frame(2, 250);
  ASSERT_TRUE(state->animation);
  // The id is still 2, so this is the tab itself moving and not a switch. After 40 ms the part was
  // near 179, and it goes straight to 230 instead of easing there.
  frame(2, 230);  // scrolled or resized: follows at once
  EXPECT_FALSE(state->animation);
  EXPECT_FLOAT_EQ(painted_x(), 230);
}

TEST_F(SurfaceCallbacks, TheTargetIsClippedToTheViewport) {
  // The viewport ends at 18 + 600 = 618, which leaves 618 - 560 = 58 px of the tab visible.
  frame(1, 560, 150);  // sticks out past 618
  EXPECT_FLOAT_EQ(state->target.x, 560);
  EXPECT_FLOAT_EQ(state->target.width, 58);
  frame(2, 700, 150);  // wholly outside: nothing raised
  EXPECT_FALSE(state->target.present);
  EXPECT_FALSE(state->painted.present);
}

TEST_F(SurfaceCallbacks, ANarrowedViewportScrollsToTheTab) {
  struct Narrow {
    float width = 600;
    std::vector<std::size_t> to;
  } n;
  // Id 3 and index 4 differ on purpose: the scroll request must carry the index.
  auto tracker = surface_layer_with_content(
      state, 3, 0, {[&n] { return QRectF(18, 42, n.width, 30); }, [] { return 0.0; }, [&n](std::size_t i) { n.to.push_back(i); }},
      4, 7);
  QPainter p(&image);
  PaintContext ctx{p, 1.0, app.clock().now(), [this] { ++requests; }};
  track_active_tab(tracker, QRectF(400, 42, 150, 30), ctx);
  // The viewport now ends at 558, still beyond the tab's right edge at 550.
  n.width = 540;  // still holds the tab
  track_active_tab(tracker, QRectF(400, 42, 150, 30), ctx);
  EXPECT_TRUE(n.to.empty());
  // The viewport now ends at 318, left of the tab's start at 400, so one scroll request is due.
  n.width = 300;
  track_active_tab(tracker, QRectF(400, 42, 150, 30), ctx);
  EXPECT_EQ(n.to, std::vector<std::size_t>{4});
}

TEST_F(SurfaceCallbacks, NoTallerThanTheInsetDrawsNothing) {
  QPainter p(&image);
  image.fill(Qt::transparent);
  PaintContext ctx{p, 1.0, app.clock().now(), [this] { ++requests; }};
  const LayerState layer{state, Theme::builtin_default(), 30, true};
  // The height equals the 30 px inset, so no surface is left under the band. The last paint call
  // tries an empty width instead.
  paint_back_layer(layer, QRectF(0, 42, 700, 30), ctx);
  paint_corner_overlay(layer, QRectF(0, 42, 700, 30), ctx);
  paint_back_layer(layer, QRectF(0, 42, 0, 300), ctx);
  // Painting has to end before the image's pixels are read.
  p.end();
  // The counters show that the shadow and the outline were not even built, beyond not being
  // visible.
  EXPECT_EQ(state->shadow_builds, 0u);
  EXPECT_EQ(state->outline_builds, 0u);
  EXPECT_EQ(requests, 2);  // the keep-animating flag still asks for frames
  for (int y = 0; y < image.height(); y += 7)
    for (int x = 0; x < image.width(); x += 7) ASSERT_EQ(qAlpha(image.pixel(x, y)), 0);
}

TEST_F(SurfaceCallbacks, TheCornerOverlayDrawsTheRoundedCornerAndTheOutline) {
  frame(1, 100);
  const Theme t = Theme::builtin_default();
  // Painted over "documents": the corner shows the rail outside the arc, the surface inside.
  image.fill(Qt::red);
  {
    QPainter p(&image);
    PaintContext ctx{p, 1.0, app.clock().now(), {}};
    paint_corner_overlay({state, t, 30, false}, QRectF(0, 42, 700, 358), ctx);
  }
  const QColor rail = color::to_qcolor(t.rail), surface = color::to_qcolor(t.surface);
  // Allows 20 levels per channel, so a slightly blended pixel near the corner still counts as the
  // plain colour.
  auto close = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 20 && std::abs(a.green() - b.green()) <= 20 && std::abs(a.blue() - b.blue()) <= 20;
  };
  // The surface starts at 42 + 30 = 72, so this pixel lies one px in and one down from its corner,
  // outside the arc, while (10, 82) is ten px in and down, inside it.
  EXPECT_TRUE(close(image.pixelColor(1, 73), rail)) << image.pixelColor(1, 73).name().toStdString();
  EXPECT_TRUE(close(image.pixelColor(10, 82), surface)) << image.pixelColor(10, 82).name().toStdString();
  EXPECT_EQ(image.pixelColor(300, 300), QColor(Qt::red));  // the documents stay
  // x 175 is the middle of the raised part, which runs from 100 to 250, and y 42 is its top edge.
  EXPECT_NE(image.pixelColor(175, 42), QColor(Qt::red));   // the outline over the raised part's top
}

// The corner overlay repaints its outline over every change beneath it from what it kept: over
// noise, in both themes, at pixel ratio 1 and 2, at an odd place in its window, every pixel is
// the one painting the overlay anew gives, and a theme or a raised part moved elsewhere is
// never blended from what was kept before.
TEST_F(SurfaceCallbacks, TheCornerOverlaysKeptOutlineGivesThePixelsOfFillingItAnew) {
  frame(1, 100);
  QWidget window;
  window.resize(730, 470);
  auto* column = new QWidget(&window);
  column->setGeometry(13, 42, 700, 400);
  // One overlay widget serves all the steps, so anything it wrongly kept from an earlier theme or
  // position would show up as differing pixels.
  auto* front = surface_layer_basic(column, state, Theme::builtin_default());
  const QPoint at(13, 42);
  auto noise = [](QSize pixels, qreal ratio, uint32_t seed) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pixels.height(); ++y)
      for (int x = 0; x < pixels.width(); ++x) {
        // A linear congruential generator gives repeatable noise. Its low bits are the least
        // random, so the shift drops them and the upper 24 become the colour of an opaque pixel.
        seed = seed * 1664525u + 1013904223u;
        image.setPixel(x, y, 0xff000000u | (seed >> 8));
      }
    image.setDevicePixelRatio(ratio);
    return image;
  };
  uint32_t seed = 3;
  for (int step = 0; step < 3; ++step) {
    const bool dark = step == 1;
    // Step 1 changes only the theme; step 2 goes back to the first theme and also moves the raised
    // part, written straight into the state without the tracker.
    if (step == 2) state->painted = {true, 300, 120};  // the raised part elsewhere
    const LayerState layer{state, Theme::builtin(dark), 30, false};
    front->set_layer(layer);
    for (qreal ratio : {1.0, 2.0})
      for (int background = 0; background < 2; ++background) {
        SCOPED_TRACE(testing::Message() << "step " << step << ", ratio " << ratio << ", background " << background);
        // The image is sized in device pixels: 730 x 470 at ratio 1 and 1460 x 940 at ratio 2.
        QImage kept = noise(window.size() * ratio, ratio, ++seed);
        QImage anew = kept.copy();
        // Empty render flags leave out the widget's background and children, so only the overlay's
        // own painting lands on the noise.
        front->render(&kept, at, QRegion(), QWidget::RenderFlags());
        {
          QPainter p(&anew);
          p.translate(at);
          const int w = front->width(), h = front->height();
          // The reference painting is limited to the top 43 rows and a 2 px frame along the sides
          // and bottom, given in the overlay's own coordinates.
          QRegion zone(QRect(0, 0, w, 43));
          zone += QRect(0, 0, 2, h);
          zone += QRect(w - 2, 0, 2, h);
          zone += QRect(0, h - 2, w, 2);
          p.setClipRegion(zone);
          p.setRenderHint(QPainter::Antialiasing);
          // The clip stays where it was set; only the coordinates return to the window's, which
          // the layer's rectangle below uses.
          p.translate(-at);
          PaintContext ctx{p, front->devicePixelRatioF(), app.clock().now(), {}};
          paint_corner_overlay(layer, QRectF(at, QSizeF(front->size())), ctx);
        }
        int differing = 0;
        for (int y = 0; y < kept.height(); ++y)
          for (int x = 0; x < kept.width(); ++x) differing += kept.pixel(x, y) != anew.pixel(x, y);
        EXPECT_EQ(differing, 0);
      }
  }
}

TEST(SurfaceLayers, MinimumHeightIs30UnlessTheStripIsGone) {
  test::TestApp app;
  struct Case {
    int height;
    bool no_strip;
    bool paints;
  };
  // With a strip, 30 px leaves nothing below the band and 31 leaves one row. Without one the inset
  // is 0, so 10 px is enough to paint and only a height of 0 draws nothing.
  const Case cases[] = {{30, false, false}, {31, false, true}, {10, true, true}, {0, true, false}};
  for (const auto& c : cases) {
    auto state = std::make_shared<SurfaceState>();
    state->no_tab_strip = c.no_strip;
    QWidget parent;
    parent.resize(300, c.height);
    auto* back = surface_layer(&parent, state, Theme::builtin_default(), false);
    auto* front = surface_layer_basic(&parent, state, Theme::builtin_default());
    EXPECT_EQ(back->geometry(), parent.rect());
    EXPECT_FLOAT_EQ(back->layer().top_inset, c.no_strip ? 0 : 30);
    parent.grab();
    EXPECT_EQ(back->painted() > 0, c.paints) << c.height << " " << c.no_strip;
    EXPECT_EQ(front->painted() > 0, c.paints) << c.height << " " << c.no_strip;
    parent.show();
    parent.resize(300, 200);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(front->geometry(), parent.rect());  // the layers fill their parent
  }
}

TEST(SurfaceLayers, AMovedRaisedPartRepaintsTheOverlayOverOpaqueDocuments) {
  test::TestApp app;
  auto state = std::make_shared<SurfaceState>();
  QWidget parent;
  parent.resize(400, 300);
  auto* back = surface_layer(&parent, state, Theme::builtin_default(), false);
  auto* documents = new QWidget(&parent);  // opaque, under the overlay, as the document surface
  // An opaque widget covers the back layer from y 30 down, so the back layer's new painting cannot
  // show through there.
  documents->setAutoFillBackground(true);
  documents->setGeometry(0, 30, 400, 270);
  auto* front = surface_layer_basic(&parent, state, Theme::builtin_default());
  front->raise();
  parent.show();
  QCoreApplication::processEvents();
  ASSERT_GT(back->painted(), 0u);
  // The strip repaints with the raised part elsewhere: the overlay follows below the band too.
  state->target = {true, 50, 100};
  // Only the band is marked for repainting, so the overlay's rows below y 30 are painted again
  // only if the change itself causes it.
  parent.update(QRect(0, 0, 400, 30));
  // Painting can queue a further update, which needs another round of events to be delivered.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(state->painted.present);
  EXPECT_TRUE(front->last_region().contains(QPoint(100, 30))) << "the outline's row under the band";
  EXPECT_TRUE(front->last_region().contains(QPoint(5, 40))) << "the rounded corner";
}

TEST(SurfaceMotionCap, ReducedMotionCapsFadesAndDelaysAt90Ms) {
  test::TestApp app;
  const auto t0 = app.clock().now();
  SurfaceMotion m;
  m.first.set_target(true, false, Millis(160), t0);
  // Only the first item gets a target; the second stays at 0 to check that the cap does not start
  // a fade.
  m.items.resize(2);
  m.items[0].set_target(true, false, Millis(160), t0);
  m.first_delay = Millis(250);
  m.second_delay = Millis(250);
  // A copy taken before capping, so both settings start from the same fades and delays.
  SurfaceMotion plain = m;
  cap_surface_fades(plain, false, t0);
  // The 160 ms fade is still running at 100 ms when the cap is off.
  EXPECT_TRUE(plain.first.is_running(t0 + Millis(100)));
  EXPECT_EQ(plain.first_delay, std::chrono::nanoseconds(Millis(250)));
  cap_surface_fades(m, true, t0);
  EXPECT_FALSE(m.first.is_running(t0 + Millis(90)));
  EXPECT_FLOAT_EQ(m.first.value(t0 + Millis(90)), 1);
  EXPECT_FALSE(m.items[0].is_running(t0 + Millis(90)));
  EXPECT_FLOAT_EQ(m.items[1].value(t0), 0);  // a hidden item stays hidden
  EXPECT_EQ(m.first_delay, std::chrono::nanoseconds(Millis(90)));
  EXPECT_EQ(m.second_delay, std::chrono::nanoseconds(Millis(250)));  // mode unset
  // With the mode set, a second call also cuts the second delay from 250 to 90 ms.
  m.mode = true;
  cap_surface_fades(m, true, t0);
  EXPECT_EQ(m.second_delay, std::chrono::nanoseconds(Millis(90)));
}
