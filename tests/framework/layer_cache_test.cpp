// The layer cache: translucent fills rasterised once and blended again give, pixel for pixel,
// what filling them anew gives, on any background, at both pixel ratios and either target format.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdint>
#include <string>

#include "framework/layer_cache.h"
#include "text_like_image.h"

namespace kova::framework {
namespace {

constexpr QSize kSize(181, 133);

// Rings of a soft shadow around a card, from the widest and faintest in, and a small opaque dot.
void paint_ring(QPainter& p, int index, QColor base, float opacity) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity);
  const QRectF card = QRectF(QPointF(0, 0), QSizeF(kSize)).adjusted(24, 24, -24, -24);
  if (index == 16) {
    p.fillRect(QRectF(3.5, 2.25, 5.5, 3.75), QColor(200, 40, 10));
    return;
  }
  const float grow = 12.0f * static_cast<float>(16 - index) / 16;
  QColor c = base;
  c.setAlphaF(0.02f + 0.01f * static_cast<float>(index % 5));
  QPainterPath path;
  path.addRoundedRect(card.translated(0, index % 2 ? 6 : 0).adjusted(-grow, -grow, grow, grow), 8 + grow, 8 + grow);
  p.fillPath(path, c);
}

// What the shadow can show through: all but the card's inside.
QRegion around_card() {
  const QRect all(QPoint(0, 0), kSize);
  return QRegion(all) - QRegion(all.adjusted(25, 33, -25, -33)) - QRegion(all.adjusted(33, 25, -33, -25));
}

TEST(LayerCacheTest, BlendingTheCachedLayersGivesThePixelsOfFillingThemAnew) {
  struct Case {
    qreal ratio;
    QImage::Format format;
    bool dark;
    float opacity;
    QPoint origin;   // logical, where the surface sits in its window
    QRect exposed;   // what a paint event asks for (window coordinates), empty for all
    // The cached layers blended without the clip to the kept region: at a whole-number ratio
    // they hold its pixels and no others.
    bool unclipped = false;
  };
  const Case cases[] = {
      {1, QImage::Format_RGB32, false, 1, {0, 0}, {}},
      {1, QImage::Format_ARGB32_Premultiplied, true, 1, {7, 3}, {}},
      {1, QImage::Format_RGB32, true, 0.6f, {5, 11}, {30, 20, 90, 61}},
      {2, QImage::Format_RGB32, false, 1, {3, 5}, {}},
      {2, QImage::Format_ARGB32_Premultiplied, true, 1, {0, 0}, {10, 40, 120, 70}},
      {2, QImage::Format_RGB32, true, 0.85f, {9, 2}, {}},
      {1, QImage::Format_ARGB32_Premultiplied, false, 1, {4, 9}, {}, true},
      {2, QImage::Format_ARGB32_Premultiplied, true, 0.7f, {1, 6}, {25, 10, 100, 80}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(n++));
    const QColor base = c.dark ? QColor(0, 0, 0) : QColor(22, 32, 44);
    const QSize window = kSize + QSize(20, 20);
    QImage direct = testing::text_like(window * c.ratio, c.format, c.dark, 99u + static_cast<uint32_t>(n));
    direct.setDevicePixelRatio(c.ratio);
    QImage cached = direct.copy();
    auto begin = [&](QPainter& p, bool clip_kept) {
      if (!c.exposed.isEmpty()) p.setClipRect(c.exposed);
      p.translate(c.origin);
      if (clip_kept) p.setClipRegion(around_card(), c.exposed.isEmpty() ? Qt::ReplaceClip : Qt::IntersectClip);
    };
    {
      QPainter p(&direct);
      begin(p, true);
      for (int i = 0; i <= 16; ++i) paint_ring(p, i, base, c.opacity);
    }
    LayerCache cache;
    cache.build(kSize, c.ratio, around_card(), 17, [&](QPainter& p, int i) { paint_ring(p, i, base, c.opacity); });
    ASSERT_TRUE(cache.fits(kSize, c.ratio));
    {
      QPainter p(&cached);
      begin(p, !c.unclipped);
      ASSERT_TRUE(cache.paint(p));
    }
    int differing = 0;
    for (int y = 0; y < direct.height(); ++y)
      for (int x = 0; x < direct.width(); ++x) differing += direct.pixel(x, y) != cached.pixel(x, y);
    EXPECT_EQ(differing, 0);
    // Only the rings' part around the card is kept.
    EXPECT_LT(cache.stored_pixels(), int64_t(17) * kSize.width() * kSize.height() * c.ratio * c.ratio / 2);
  }
}

TEST(LayerCacheTest, APainterOffTheDevicePixelsOrAtAnotherRatioPaintsNothing) {
  LayerCache cache;
  EXPECT_FALSE(cache.fits(kSize, 1));
  cache.build(kSize, 2, around_card(), 17, [](QPainter& p, int i) { paint_ring(p, i, QColor(0, 0, 0), 1); });
  EXPECT_TRUE(cache.fits(kSize, 2));
  EXPECT_FALSE(cache.fits(kSize, 1));
  EXPECT_FALSE(cache.fits(kSize + QSize(1, 0), 2));
  QImage image(kSize * 2, QImage::Format_RGB32);
  image.fill(Qt::white);
  image.setDevicePixelRatio(2);
  const QImage before = image.copy();
  {
    QPainter p(&image);
    p.translate(0.25, 0);  // half a device pixel
    EXPECT_FALSE(cache.paint(p));
  }
  image.setDevicePixelRatio(1);
  {
    QPainter p(&image);
    EXPECT_FALSE(cache.paint(p));
  }
  QImage same = before;
  same.setDevicePixelRatio(1);
  EXPECT_TRUE(image == same);
}

}  // namespace
}  // namespace kova::framework
