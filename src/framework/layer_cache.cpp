/*
 * Rasterises each layer once on a transparent canvas, cuts out the painted parts inside the kept
 * region, and later blends those pieces back in the same order. build() has to run before paint(),
 * at the ratio of the painter that will be used; otherwise paint() returns false and draws
 * nothing. The stored size and ratio let fits() tell a caller whether a rebuild is due.
 */
#include "framework/layer_cache.h"

#include <QPainter>
#include <QTransform>

#include <cmath>

namespace kova::framework {
namespace {

// The smallest rectangle of `area` holding every non-transparent pixel of `image`.
QRect painted_within(const QImage& image, const QRect& area) {
  // The bounds start inside out, so an area with no painted pixel leaves top greater than bottom:
  // rows 10 to 19 start as top 20, bottom 9, and the result is an empty rectangle.
  int top = area.bottom() + 1, bottom = area.top() - 1, left = area.right() + 1, right = area.left() - 1;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = area.left(); x <= area.right(); ++x) {
      if (line[x] == 0) continue;
      top = std::min(top, y);
      bottom = y;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  return top > bottom ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

bool on_whole_device_pixels(const QPainter& p, qreal ratio) {
  const QTransform t = p.deviceTransform();
  // At ratio 1.5 an origin at logical x 10 gives dx 15 and passes, while x 11 gives 16.5 and is
  // refused.
  return t.type() <= QTransform::TxScale && std::abs(t.m11() - ratio) <= 1e-9 && std::abs(t.m22() - ratio) <= 1e-9 &&
         std::abs(t.dx() - std::round(t.dx())) <= 1e-6 && std::abs(t.dy() - std::round(t.dy())) <= 1e-6;
}

void LayerCache::build(QSize size, qreal ratio, const QRegion& kept, int count, const PaintLayer& paint_layer) {
  clear();
  size_ = size;
  ratio_ = ratio;
  // Set before the return for an empty size, so an empty surface counts as built, with no layers.
  built_ = true;
  const QSize pixels(static_cast<int>(std::ceil(size.width() * ratio)), static_cast<int>(std::ceil(size.height() * ratio)));
  if (pixels.isEmpty()) return;
  // The kept part in device pixels: whole logical rectangles scaled outwards, joined so no
  // pixel is stored (and blended) twice.
  QRegion device_kept;
  // QRect edges are inclusive, hence the + 1 and - 1: left 3 and right 7 at ratio 1.5 become 4 and
  // 11.
  for (const QRect& r : kept)
    device_kept += QRect(QPoint(static_cast<int>(std::floor(r.left() * ratio)), static_cast<int>(std::floor(r.top() * ratio))),
                         QPoint(static_cast<int>(std::ceil((r.right() + 1) * ratio)) - 1,
                                static_cast<int>(std::ceil((r.bottom() + 1) * ratio)) - 1));
  // Keeps painted_within() inside the canvas's scan lines.
  device_kept &= QRect(QPoint(0, 0), pixels);
  QImage canvas(pixels, QImage::Format_ARGB32_Premultiplied);
  canvas.setDevicePixelRatio(ratio);
  layers_.resize(static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    canvas.fill(Qt::transparent);
    {
      // The painter has to end before the canvas is read, copied or filled again.
      QPainter p(&canvas);
      paint_layer(p, i);
    }
    for (const QRect& area : device_kept) {
      const QRect painted = painted_within(canvas, area);
      if (painted.isEmpty()) continue;
      QImage piece = canvas.copy(painted);
      // paint() draws in device pixels, so a piece left at the canvas's ratio would come out
      // shrunk.
      piece.setDevicePixelRatio(1);
      layers_[static_cast<size_t>(i)].push_back({painted.topLeft(), std::move(piece)});
    }
  }
}

bool LayerCache::paint(QPainter& p) const {
  if (!built_ || !on_whole_device_pixels(p, ratio_)) return false;
  p.save();
  // Device pixels from here on: each piece lands on the pixels it was rasterised on.
  p.setWorldTransform(QTransform::fromScale(1 / ratio_, 1 / ratio_), true);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.setOpacity(1);
  for (const auto& layer : layers_)
    for (const KeptPiece& piece : layer) p.drawImage(piece.at, piece.image);
  p.restore();
  return true;
}

void LayerCache::clear() {
  built_ = false;
  layers_.clear();
}

int64_t LayerCache::stored_pixels() const {
  int64_t n = 0;
  for (const auto& layer : layers_)
    for (const KeptPiece& piece : layer) n += int64_t(piece.image.width()) * piece.image.height();
  return n;
}

}  // namespace kova::framework
