// The Mini bar's sliding frame: its geometry by progress, and what it paints at 0, a half and 1.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>

#include "workspace_panels/mini_frame.h"

using namespace kova;

namespace {

// Red over its top half, blue over its bottom half: a shift shows as a colour change.
class Stripes : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), height() / 2), Qt::red);
    p.fillRect(QRect(0, height() / 2, width(), height() - height() / 2), Qt::blue);
  }
};

TEST(MiniFrame, GeometryFollowsTheProgress) {
  struct Case {
    double progress;
    int height, top;
    double opacity;
    bool clips;
  } cases[] = {{0, 0, -40, 0, true},       {0.5, 20, -20, 0.5, true}, {0.25, 10, -30, 0.25, true},
               {1, 40, 0, 1, false},       {-1, 0, -40, 0, true},     {2, 40, 0, 1, false},
               {std::numeric_limits<double>::quiet_NaN(), 0, -40, 0, true}};
  for (const auto& c : cases) {
    const auto g = workspace_mini::mini_frame_geometry(40, c.progress);
    EXPECT_EQ(g.outer_height, c.height) << c.progress;
    EXPECT_EQ(g.child_top, c.top) << c.progress;
    EXPECT_DOUBLE_EQ(g.opacity, c.opacity) << c.progress;
    EXPECT_EQ(g.clips, c.clips) << c.progress;
  }
}

TEST(MiniFrame, PaintsNothingThenHalfShiftedAndFadedThenWhole) {
  QWidget page;
  page.setAutoFillBackground(true);
  QPalette palette;
  palette.setColor(QPalette::Window, Qt::white);
  page.setPalette(palette);
  page.resize(100, 40);
  auto* bar = new Stripes;
  auto* frame = workspace_mini::mini_frame(bar, 40, 0.0, &page);
  frame->setGeometry(0, 0, 100, frame->height());
  auto shot = [&] {
    frame->resize(100, frame->height());
    return page.grab().toImage().convertToFormat(QImage::Format_RGB32);
  };
  auto near = [](QRgb got, int r, int g, int b) {
    return std::abs(qRed(got) - r) <= 3 && std::abs(qGreen(got) - g) <= 3 && std::abs(qBlue(got) - b) <= 3;
  };

  // 0: no height, nothing painted.
  EXPECT_EQ(frame->height(), 0);
  QImage img = shot();
  for (int y : {0, 10, 20, 39}) EXPECT_TRUE(near(img.pixel(50, y), 255, 255, 255)) << y;

  // A half: 20 px showing the bar's lower (blue) half at half opacity; below it the page.
  frame->set_progress(0.5);
  EXPECT_EQ(frame->height(), 20);
  EXPECT_EQ(bar->mapTo(frame, QPoint(0, 0)).y(), -20);
  img = shot();
  for (int y : {0, 10, 19}) EXPECT_TRUE(near(img.pixel(50, y), 127, 127, 255)) << y << " " << std::hex << img.pixel(50, y);
  for (int y : {20, 30, 39}) EXPECT_TRUE(near(img.pixel(50, y), 255, 255, 255)) << y;

  // 1: the whole bar in place, opaque.
  frame->set_progress(1.0);
  EXPECT_EQ(frame->height(), 40);
  EXPECT_EQ(bar->mapTo(frame, QPoint(0, 0)).y(), 0);
  EXPECT_EQ(bar->height(), 40);
  img = shot();
  for (int y : {0, 19}) EXPECT_TRUE(near(img.pixel(50, y), 255, 0, 0)) << y;
  for (int y : {20, 39}) EXPECT_TRUE(near(img.pixel(50, y), 0, 0, 255)) << y;
}

}  // namespace
