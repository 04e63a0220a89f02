// The focus ring stays inside the control's box, covers its edge and leaves its inside alone.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "framework/focus_ring.h"

using namespace kova::framework;

namespace {

TEST(FocusRing, IsDrawnJustInsideTheBox) {
  QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const QColor ring(20, 90, 200);
  {
    QPainter p(&image);
    // A pen of unusual colour and width, so that the checks after the call notice any painter
    // state the ring leaves changed.
    p.setPen(QPen(Qt::red, 7));
    // The box ends at x 50 and y 30, so its last pixels are column 49 and row 29; the cases probe
    // either side of that border.
    paint_focus_ring(p, QRectF(10, 10, 40, 20), 5, ring);
    // The painter is left as it was.
    EXPECT_EQ(p.pen().color(), QColor(Qt::red));
    EXPECT_EQ(p.pen().widthF(), 7);
  }
  struct Case {
    const char* where;
    QPoint at;
    bool ringed;
  } cases[] = {
      {"the top edge", {30, 10}, true},       {"the bottom edge", {30, 29}, true},
      {"the left edge", {10, 20}, true},      {"the right edge", {49, 20}, true},
      {"above the box", {30, 9}, false},      {"right of the box", {50, 20}, false},
      {"the middle", {30, 20}, false},        {"three pixels in", {30, 13}, false},
      {"the rounded corner's outside", {10, 10}, false},
  };
  for (const auto& c : cases) {
    const QColor got = image.pixelColor(c.at);
    if (c.ringed) {
      // The alpha limits leave room for antialiasing: an edge pixel must be nearly opaque, any
      // other may carry a faint trace. rgb() ignores alpha, so the colour can be compared exactly.
      EXPECT_GT(got.alpha(), 200) << c.where;
      EXPECT_EQ(got.rgb(), ring.rgb()) << c.where;
    } else {
      EXPECT_LT(got.alpha(), 60) << c.where;
    }
  }
}

TEST(FocusRing, ContrastRatios) {
  struct Case {
    QColor a, b;
    // The order of the colours does not matter. Black and white give (1 + 0.05) / (0 + 0.05) = 21,
    // and equal colours give 1.
    double ratio;
  } cases[] = {{Qt::black, Qt::white, 21}, {Qt::white, Qt::black, 21}, {QColor(0x77, 0x77, 0x77), Qt::white, 4.48},
               {QColor(231, 240, 238), QColor(243, 244, 246), 1.05}, {Qt::red, Qt::red, 1}};
  for (const auto& c : cases) EXPECT_NEAR(contrast_ratio(c.a, c.b), c.ratio, 0.01) << c.a.name().toStdString();
}

TEST(FocusRing, ABoxTooSmallForTheRingGetsNone) {
  QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  // A 4 by 4 box must leave the whole image untouched, not get a clipped or partial ring.
  paint_focus_ring(p, QRectF(2, 2, 4, 4), 2, Qt::blue);
  p.end();
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(image.pixelColor(x, y).alpha(), 0) << x << "," << y;
}

}  // namespace
