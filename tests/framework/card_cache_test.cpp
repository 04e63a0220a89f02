// The card cache: a card kept as its opaque inside and its edge layers, painted again over
// another background, gives pixel for pixel what painting the card anew there gives; a card
// whose painting does not keep to that is not kept.
#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdint>
#include <functional>
#include <string>

#include "framework/card_cache.h"
#include "text_like_image.h"

namespace kova::framework {
namespace {

constexpr QSize kCard(157, 121);

// Opaque from the second pixel in along the sides, the corners' 9 px squares left out.
QRegion inside_of(QSize size) {
  const QRect all(QPoint(0, 0), size);
  return QRegion(all.adjusted(1, 9, -1, -9)) + QRegion(all.adjusted(9, 1, -9, -1));
}

struct Look {
  QColor fill, border, ink;
  // Something painted over the edge by the contents (which the cache must refuse).
  bool ink_on_edge = false;
};

QPainterPath card_path() {
  QPainterPath path;
  path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(kCard)).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  return path;
}

void paint_edge(QPainter& p, int index, const Look& look) {
  p.setRenderHint(QPainter::Antialiasing);
  if (index == 0) {
    p.fillPath(card_path(), look.fill);
  } else {
    p.setPen(QPen(look.border, 1));
    p.drawPath(card_path());
  }
}

// A card as a view paints it: the edge, then anti-aliased contents, text among them.
void paint_card(QPainter& p, const Look& look) {
  paint_edge(p, 0, look);
  paint_edge(p, 1, look);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath row;
  row.addRoundedRect(QRectF(10.5, 30.25, 120.5, 22.5), 4, 4);
  p.fillPath(row, QColor(look.ink.red(), look.ink.green(), look.ink.blue(), 40));
  p.setPen(QPen(look.ink, 1));
  p.drawRoundedRect(QRectF(10.5, 60.5, 90, 20), 4, 4);
  QLinearGradient g(0, 90, 0, 110);
  g.setColorAt(0, QColor(200, 40, 10, 180));
  g.setColorAt(1, QColor(10, 40, 200, 60));
  p.fillRect(QRectF(20.3, 90.6, 60.4, 18.2), g);
  p.save();
  p.setOpacity(0.45);
  p.drawEllipse(QRectF(100.2, 85.7, 30.3, 24.9));
  p.restore();
  QFont font = p.font();
  font.setPixelSize(13);
  p.setFont(font);
  p.drawText(QRectF(14, 4, 130, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Outline — 1.2 Heading"));
  if (look.ink_on_edge) p.fillRect(QRectF(0.25, 40, 1.5, 6), look.ink);
}

CardCache::Card card_of(const Look& look, qreal ratio, uint64_t content) {
  CardCache::Card card;
  card.size = kCard;
  card.ratio = ratio;
  card.inside = inside_of(kCard);
  card.content = content;
  card.edge = look.fill.rgba();
  card.edge_layers = 2;
  card.paint_edge_layer = [look](QPainter& p, int i) { paint_edge(p, i, look); };
  card.paint = [look](QPainter& p) { paint_card(p, look); };
  // A one-pixel pen's segments meet in the corners and may blend a pixel twice there.
  if (ratio < 2) {
    const QRect all(QPoint(0, 0), kCard);
    card.edge_direct = QRegion(QRect(all.topLeft(), QSize(9, 9))) + QRect(all.topRight() - QPoint(8, 0), QSize(9, 9)) +
                       QRect(all.bottomLeft() - QPoint(0, 8), QSize(9, 9)) + QRect(all.bottomRight() - QPoint(8, 8), QSize(9, 9));
  }
  return card;
}

int differing(const QImage& a, const QImage& b) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

const Look kLight{QColor(251, 251, 250), QColor(20, 30, 40, 209), QColor(60, 70, 200)};
const Look kDark{QColor(38, 39, 44), QColor(200, 210, 220, 209), QColor(230, 200, 120)};

// Where a card is painted: its ratio and target, its theme, its place in its window and what a
// paint event asks for.
struct Place {
  qreal ratio;
  QImage::Format format;
  bool dark;
  QPoint origin;  // logical, where the card sits in its window
  QRect exposed;  // what a paint event asks for (window coordinates), empty for all
  int direct_from = 0;  // 1: the fill kept in the corners too, only the border painted anew there
};
const Place kPlaces[] = {
    {1, QImage::Format_ARGB32_Premultiplied, false, {0, 0}, {}},
    {1, QImage::Format_RGB32, true, {7, 3}, {}},
    {1, QImage::Format_ARGB32_Premultiplied, true, {5, 11}, {30, 20, 90, 61}},
    {1, QImage::Format_ARGB32_Premultiplied, false, {4, 6}, {}, 1},
    {1, QImage::Format_RGB32, true, {2, 9}, {0, 0, 200, 50}, 1},
    {2, QImage::Format_ARGB32_Premultiplied, false, {3, 5}, {}},
    {2, QImage::Format_RGB32, false, {0, 0}, {10, 40, 120, 70}},
    {2, QImage::Format_ARGB32_Premultiplied, true, {9, 2}, {}},
};

// The pixels that differ between painting the card anew and `other` over one text-like
// background (`seed`) at `place`.
int differing_from_anew(const Place& place, uint32_t seed, const std::function<void(QPainter&)>& other) {
  const QSize window = kCard + QSize(20, 20);
  QImage direct = testing::text_like(window * place.ratio, place.format, place.dark, seed);
  direct.setDevicePixelRatio(place.ratio);
  QImage painted = direct.copy();
  auto begin = [&](QPainter& p) {
    if (!place.exposed.isEmpty()) p.setClipRect(place.exposed);
    p.translate(place.origin);
  };
  {
    QPainter p(&direct);
    begin(p);
    paint_card(p, place.dark ? kDark : kLight);
  }
  {
    QPainter p(&painted);
    begin(p);
    other(p);
  }
  return differing(direct, painted);
}

TEST(CardCacheTest, TheKeptCardGivesThePixelsOfPaintingItAnewOverAnyBackground) {
  int n = 0;
  for (const Place& c : kPlaces) {
    SCOPED_TRACE("case " + std::to_string(n++));
    CardCache cache;
    CardCache::Card card = card_of(c.dark ? kDark : kLight, c.ratio, 1);
    card.direct_from = c.direct_from;
    // Built once, painted over two backgrounds: the second stands for the text scrolled on.
    for (uint32_t background = 0; background < 2; ++background) {
      SCOPED_TRACE("background " + std::to_string(background));
      EXPECT_EQ(differing_from_anew(c, 31u * static_cast<uint32_t>(n) + background,
                                    [&](QPainter& p) {
                                      if (!cache.holds(card)) ASSERT_TRUE(cache.build(card, p));
                                      ASSERT_TRUE(cache.paint(p));
                                    }),
                0);
    }
    // Its inside is stored once, its edge as two thin layers.
    EXPECT_LT(cache.stored_pixels(), int64_t(kCard.width()) * kCard.height() * c.ratio * c.ratio * 5 / 4);
  }
}

TEST(CardCacheTest, ACardThatDoesNotKeepToItsInsideAndEdgeLayersIsNotKept) {
  const Look plain = kLight;
  Look on_edge = plain;
  on_edge.ink_on_edge = true;  // the contents reach over the border
  Look see_through = plain;
  see_through.fill = QColor(251, 251, 250, 240);  // the inside shows what lies below
  struct Case {
    const char* name;
    Look look;
    qreal ratio;
  };
  const Case cases[] = {{"contents on the edge", on_edge, 1},
                        {"a translucent fill", see_through, 2},
                        {"a ratio between whole pixels", plain, 1.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage image(kCard * 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    image.setDevicePixelRatio(c.ratio);
    const QImage before = image.copy();
    CardCache cache;
    QPainter p(&image);
    EXPECT_FALSE(cache.build(card_of(c.look, c.ratio, 1), p));
    EXPECT_FALSE(cache.holds(card_of(c.look, c.ratio, 1)));
    EXPECT_FALSE(cache.paint(p));
    p.end();
    EXPECT_TRUE(image == before);
  }
}

TEST(CardCacheTest, AKeptCardHoldsOnlyItsOwnContentSizeAndRatioAndPaintsOnlyOnWholePixels) {
  const Look look = kLight;
  QImage image(kCard * 2 + QSize(4, 4), QImage::Format_RGB32);
  image.fill(Qt::white);
  image.setDevicePixelRatio(2);
  CardCache cache;
  {
    QPainter p(&image);
    ASSERT_TRUE(cache.build(card_of(look, 2, 7), p));
  }
  EXPECT_TRUE(cache.holds(card_of(look, 2, 7)));
  EXPECT_FALSE(cache.holds(card_of(look, 2, 8)));
  EXPECT_FALSE(cache.holds(card_of(look, 1, 7)));
  CardCache::Card other_edge = card_of(look, 2, 7);
  other_edge.edge += 1;
  EXPECT_FALSE(cache.holds(other_edge));
  CardCache::Card wider = card_of(look, 2, 7);
  wider.size += QSize(1, 0);
  EXPECT_FALSE(cache.holds(wider));
  const QImage before = image.copy();
  {
    QPainter p(&image);
    p.translate(0.25, 0);  // half a device pixel
    EXPECT_FALSE(cache.paint(p));
  }
  image.setDevicePixelRatio(1);
  {
    QPainter p(&image);
    EXPECT_FALSE(cache.paint(p));  // another ratio
  }
  QImage same = before;
  same.setDevicePixelRatio(1);
  EXPECT_TRUE(image == same);
  cache.clear();
  EXPECT_FALSE(cache.holds(card_of(look, 2, 7)));
}

// A card whose contents change on every frame paints anew, its edge from the kept layers and its
// inside one opaque fill: the pixels of filling and stroking its path anew, over any background.
TEST(CardCacheTest, TheEdgeFromTheKeptLayersGivesThePixelsOfPaintingThePathAnew) {
  int n = 0;
  for (const Place& c : kPlaces) {
    SCOPED_TRACE("case " + std::to_string(n++));
    const Look& look = c.dark ? kDark : kLight;
    CardCache cache;
    // Contents that change every time: nothing of them is kept, only the edge.
    for (uint32_t frame = 0; frame < 2; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      CardCache::Card card = card_of(look, c.ratio, 1 + frame);
      card.direct_from = c.direct_from;
      EXPECT_EQ(differing_from_anew(c, 17u * static_cast<uint32_t>(n) + frame,
                                    [&](QPainter& p) {
                                      ASSERT_TRUE(cache.paint_edge_of(card, p));
                                      for (const QRect& r : card.inside) p.fillRect(r, look.fill);
                                      Look contents = look;
                                      contents.fill = Qt::transparent;
                                      contents.border = Qt::transparent;
                                      paint_card(p, contents);
                                    }),
                0);
      EXPECT_FALSE(cache.holds(card));
    }
  }
  // Off whole device pixels nothing is painted.
  QImage image(kCard * 2, QImage::Format_RGB32);
  image.fill(Qt::white);
  image.setDevicePixelRatio(2);
  const QImage before = image.copy();
  CardCache cache;
  {
    QPainter p(&image);
    p.translate(0.25, 0);
    EXPECT_FALSE(cache.paint_edge_of(card_of(kLight, 2, 1), p));
  }
  EXPECT_TRUE(image == before);
}

}  // namespace
}  // namespace kova::framework
