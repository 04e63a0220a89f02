#include "framework/card_cache.h"

#include <QPaintDevice>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kova::framework {
namespace {

QRegion scaled(const QRegion& region, int k) {
  QRegion out;
  for (const QRect& r : region) out += QRect(r.x() * k, r.y() * k, r.width() * k, r.height() * k);
  return out;
}

bool opaque_within(const QImage& image, const QRect& area) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = area.left(); x <= area.right(); ++x)
      if (qAlpha(line[x]) != 255) return false;
  }
  return true;
}

bool same_within(const QImage& a, const QImage& b, const QRect& area) {
  const auto bytes = static_cast<size_t>(area.width()) * sizeof(QRgb);
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y)) + area.left();
    const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y)) + area.left();
    if (std::memcmp(la, lb, bytes) != 0) return false;
  }
  return true;
}

}  // namespace

bool CardCache::holds(const Card& card) const {
  return built_ && content_ == card.content && edge_key_ == card.edge && size_ == card.size && ratio_ == card.ratio;
}

bool CardCache::keep_edge(const Card& card) {
  const qreal ratio = card.ratio;
  // At a whole number of device pixels per logical one every logical rectangle is whole device
  // pixels, so the inside and the edge split the pixels exactly.
  if (ratio < 1 || ratio != std::floor(ratio) || ratio > 8 || card.size.isEmpty()) return false;
  const QRect all(QPoint(0, 0), card.size);
  const QRegion inside = card.inside & all;
  const QRegion edge_direct = card.edge_direct & (QRegion(all) - inside);
  const int direct_from = std::clamp(card.direct_from, 0, std::max(card.edge_layers, 0));
  if (!edge_built_ || edge_key_ != card.edge || !edge_late_.fits(card.size, ratio) || edge_direct != edge_direct_ ||
      direct_from != direct_from_) {
    // The inside kept so far went with the old edge.
    built_ = false;
    inside_.clear();
    const QRegion edge = QRegion(all) - inside;
    if (direct_from > 0) edge_.build(card.size, ratio, edge, direct_from, card.paint_edge_layer);
    else edge_.clear();
    const LayerCache::PaintLayer& paint_layer = card.paint_edge_layer;
    edge_late_.build(card.size, ratio, edge - edge_direct, card.edge_layers - direct_from,
                     [&paint_layer, direct_from](QPainter& q, int i) { paint_layer(q, direct_from + i); });
    edge_key_ = card.edge;
    edge_direct_ = edge_direct;
    direct_from_ = direct_from;
    edge_built_ = true;
  }
  edge_layers_ = card.edge_layers;
  paint_edge_layer_ = card.paint_edge_layer;
  return true;
}

bool CardCache::build(const Card& card, const QPainter& like) {
  built_ = false;
  inside_.clear();
  if (!keep_edge(card)) return false;
  const qreal ratio = card.ratio;
  const int k = static_cast<int>(ratio);
  const QRegion inside = card.inside & QRect(QPoint(0, 0), card.size);
  const QSize pixels = card.size * k;
  QImage canvas(pixels, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  canvas.setDevicePixelRatio(ratio);
  // Fonts sized in points come out the size they come out on the device.
  if (const QPaintDevice* device = like.device()) {
    canvas.setDotsPerMeterX(qRound(device->logicalDpiX() / 0.0254));
    canvas.setDotsPerMeterY(qRound(device->logicalDpiY() / 0.0254));
  }
  {
    QPainter q(&canvas);
    q.setRenderHints(like.renderHints());
    q.setPen(like.pen());
    q.setBrush(like.brush());
    q.setFont(like.font());
    q.setBackground(like.background());
    q.setBackgroundMode(like.backgroundMode());
    q.setLayoutDirection(like.layoutDirection());
    card.paint(q);
  }
  const QRegion device_inside = scaled(inside, k);
  for (const QRect& r : device_inside)
    if (!opaque_within(canvas, r)) return false;
  // Along the edge the painting must be the edge layers and nothing more: the edge alone onto
  // transparent pixels gives there what the whole painting gave.
  QImage layers(pixels, QImage::Format_ARGB32_Premultiplied);
  layers.fill(Qt::transparent);
  layers.setDevicePixelRatio(ratio);
  {
    QPainter q(&layers);
    paint_edge(q);
  }
  for (const QRect& r : QRegion(QRect(QPoint(0, 0), pixels)) - device_inside)
    if (!same_within(canvas, layers, r)) return false;
  for (const QRect& r : device_inside) {
    QImage piece = canvas.copy(r);
    piece.setDevicePixelRatio(1);
    inside_.push_back({r.topLeft(), std::move(piece)});
  }
  size_ = card.size;
  ratio_ = ratio;
  content_ = card.content;
  built_ = true;
  return true;
}

bool CardCache::paint(QPainter& p) const {
  if (!built_ || !on_whole_device_pixels(p, ratio_)) return false;
  paint_edge(p);
  p.save();
  p.setWorldTransform(QTransform::fromScale(1 / ratio_, 1 / ratio_), true);
  p.setOpacity(1);
  // Every inside pixel is opaque: copied, as blending it over anything would give it.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  for (const KeptPiece& piece : inside_) p.drawImage(piece.at, piece.image);
  p.restore();
  return true;
}

bool CardCache::paint_kept(const Card& card, QPainter& p) {
  if (refused_ == card.content) return false;
  if (!holds(card) && !build(card, p)) {
    refused_ = card.content;
    return false;
  }
  return paint(p);
}

bool CardCache::paint_edge_of(const Card& card, QPainter& p) {
  if (!on_whole_device_pixels(p, card.ratio) || !keep_edge(card)) return false;
  paint_edge(p);
  return true;
}

void CardCache::paint_edge(QPainter& p) const {
  // The early layers wholly, then the late ones: kept apart from the direct part, painted anew
  // in it, on pixels of their own either way.
  edge_.paint(p);
  edge_late_.paint(p);
  // Each rectangle on its own: its clip is a rectangle, which keeps the painting fast.
  for (const QRect& r : edge_direct_) {
    p.save();
    p.setClipRect(r, Qt::IntersectClip);
    for (int i = direct_from_; i < edge_layers_; ++i) {
      p.save();
      paint_edge_layer_(p, i);
      p.restore();
    }
    p.restore();
  }
}

void CardCache::clear() {
  built_ = false;
  refused_.reset();
  edge_built_ = false;
  edge_.clear();
  edge_late_.clear();
  edge_direct_ = QRegion();
  direct_from_ = 0;
  inside_.clear();
}

int64_t CardCache::stored_pixels() const {
  int64_t n = edge_.stored_pixels() + edge_late_.stored_pixels();
  for (const KeptPiece& piece : inside_) n += int64_t(piece.image.width()) * piece.image.height();
  return n;
}

}  // namespace kova::framework
