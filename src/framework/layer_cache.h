#pragma once

#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QSize>

#include <cstdint>

#include <functional>
#include <vector>

class QPainter;

namespace kova::framework {

// Whether `p` maps its origin onto a whole device pixel at `ratio`, unrotated: where kept pixels
// land on the pixels they were rasterised on.
bool on_whole_device_pixels(const QPainter& p, qreal ratio);

// Kept pixels and where they go, in device pixels from the origin.
struct KeptPiece {
  QPoint at;
  QImage image;
};

// Translucent layers painted one over another (a soft shadow's rings), each rasterised once and
// blended again at paint time instead of being filled anew. Each layer must be one blend of one
// source over what is below (one fill, one image): stored on transparent premultiplied pixels,
// the layer is exactly the colour the fill blends, and blending it at whole device pixels is the
// same arithmetic, so the cached layers give the pixels the direct painting gives. Only the
// layers' part within `kept` is stored.
class LayerCache {
 public:
  // Paints layer `index` onto a painter set up as a widget's paint event sets it up (logical
  // coordinates, the device's pixel ratio).
  using PaintLayer = std::function<void(QPainter&, int index)>;

  // Whether the layers were built for this size (logical) and pixel ratio.
  bool fits(QSize size, qreal ratio) const { return built_ && size == size_ && ratio == ratio_; }
  // Rasterises `count` layers of a surface of `size` at `ratio`, keeping what shows within `kept`
  // (logical coordinates).
  void build(QSize size, qreal ratio, const QRegion& kept, int count, const PaintLayer& paint_layer);
  // Blends the layers in order at the painter's origin; the painter's clip applies. False, with
  // nothing painted, when the painter does not map its origin onto a whole device pixel at the
  // built ratio (paint directly then).
  bool paint(QPainter& p) const;
  void clear();
  // The stored pixels, for keeping an eye on the memory.
  int64_t stored_pixels() const;

 private:
  bool built_ = false;
  QSize size_;
  qreal ratio_ = 1;
  std::vector<std::vector<KeptPiece>> layers_;
};

}  // namespace kova::framework
