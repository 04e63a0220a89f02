// The notice badge over pictures and diagram boxes: the minimum box, the height of its lines
// capped by the box, and painting held inside the badge.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>

#include "document_render/notice_badge.h"

namespace kova::images {
namespace {

struct Painted {
  std::optional<QRectF> badge;
  QImage image;
};

Painted paint_badge(std::string_view text, const QRectF& box) {
  Painted out{std::nullopt, QImage(300, 300, QImage::Format_ARGB32_Premultiplied)};
  out.image.fill(Qt::transparent);
  layout::HbTextSystem text_system;
  paint::Palette palette;
  palette.surface = QColor(0, 255, 255);
  QPainter painter(&out.image);
  out.badge = paint_notice_badge(text, box, palette, painter, text_system);
  return out;
}

// The rows of the image that hold any painted pixel.
std::pair<int, int> painted_rows(const QImage& image) {
  int first = -1, last = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) != 0) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  return {first, last};
}

TEST(NoticeBadge, SizesAndClipping) {
  const std::string_view one = "预览";
  const std::string_view two = "动画后续帧无法解码，已显示静态预览";  // wider than 108 px at 11 px
  struct Case {
    const char* what;
    std::string_view text;
    QRectF box;
    std::optional<double> height;  // none: nothing painted
  };
  const Case cases[] = {
      {"35 wide", one, {10, 10, 35, 100}, std::nullopt},
      {"17 high", one, {10, 10, 100, 17}, std::nullopt},
      {"36 × 18 is clipped to the box", one, {10, 50, 36, 18}, 18},
      {"one line", one, {10, 10, 120, 200}, 1 * 15 + 8},
      {"two lines", two, {10, 10, 120, 200}, 2 * 15 + 8},
  };
  for (const Case& c : cases) {
    const Painted p = paint_badge(c.text, c.box);
    if (!c.height) {
      EXPECT_FALSE(p.badge) << c.what;
      EXPECT_EQ(painted_rows(p.image).first, -1) << c.what;
      continue;
    }
    ASSERT_TRUE(p.badge) << c.what;
    EXPECT_EQ(p.badge->height(), *c.height) << c.what;
    EXPECT_EQ(p.badge->bottom(), c.box.bottom()) << c.what;
    EXPECT_EQ(p.badge->width(), c.box.width()) << c.what;
    // Nothing is painted outside the badge.
    const auto [first, last] = painted_rows(p.image);
    EXPECT_GE(first, static_cast<int>(p.badge->top())) << c.what;
    EXPECT_LT(last, static_cast<int>(c.box.bottom())) << c.what;
    // The surface colour at 0.94 across the top row, above the text.
    const QColor top = p.image.pixelColor(static_cast<int>(c.box.center().x()), static_cast<int>(p.badge->top()) + 1);
    EXPECT_TRUE(top.red() < 16 && top.green() > 230 && top.blue() > 230 && std::abs(top.alpha() - 240) <= 1) << c.what;
  }
}

}  // namespace
}  // namespace kova::images
