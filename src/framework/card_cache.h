#pragma once

#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QSize>

#include <cstdint>

#include <functional>
#include <optional>
#include <vector>

#include "framework/layer_cache.h"

class QPainter;

namespace kova::framework {

// A card floating over changing content (text scrolling under it), kept so a repaint of what
// lies below repaints the card without painting it anew, with the very pixels painting it gives.
// Its inside is opaque whatever lies below (an opaque fill with the contents over it): kept as
// the image its painting gave. Its edge (anti-aliased corners, a translucent border) blends with
// what lies below: kept as its layers, each one blend (the fill, the border), the way LayerCache
// keeps a shadow's rings, but for where a layer blends more than once (a stroke one device pixel
// wide may blend a pixel twice where its segments meet, in a rounded corner): there the layers
// are painted anew each time, clipped to each rectangle of `edge_direct`. Whether the painting
// keeps to that is checked when building: an inside pixel that is not opaque, or an edge pixel
// that is not what the edge gives, and nothing is kept.
//
//   CardCache::Card card{size(), ratio, inside, content_version, look_version, 2, paint_edge_layer,
//                        [&](QPainter& q) { paint_all(q); }};
//   if (!cache.holds(card) && !cache.build(card, painter)) paint_all(painter);
//   else if (!cache.paint(painter)) paint_all(painter);
class CardCache {
 public:
  struct Card {
    QSize size;           // logical
    qreal ratio = 1;      // device pixels per logical pixel
    QRegion inside;       // logical: where the card is opaque whatever lies below
    uint64_t content = 0; // changes whenever what the card paints changes
    uint64_t edge = 0;    // changes whenever what the edge layers paint changes (size and ratio aside)
    int edge_layers = 0;
    // Paints edge layer `index` alone (onto transparent pixels, its part outside `inside` kept).
    LayerCache::PaintLayer paint_edge_layer;
    // Logical, within the edge: where the layers are painted anew every time.
    QRegion edge_direct;
    // The layers before it blend each pixel once in `edge_direct` too, so they are kept there
    // as well and only the later ones are painted anew (the border over a card's shadow rings).
    int direct_from = 0;
    // Paints the whole card, as its paint event does.
    std::function<void(QPainter&)> paint;
  };

  // Whether what is kept is the card's of that content, edge, size and ratio.
  bool holds(const Card& card) const;
  // Paints the card onto an image with the set-up of `like` (pen, font, hints, the device's
  // resolution) and keeps it. False, with nothing kept, when the ratio is not a whole number or
  // the painting does not keep to the inside and the edge layers.
  bool build(const Card& card, const QPainter& like);
  // Paints the kept card at the painter's origin; the painter's clip applies (a region clip
  // makes each blend much slower; none is needed). False, with nothing painted, when nothing is
  // kept or the painter does not map its origin onto a whole device pixel at the kept ratio.
  bool paint(QPainter& p) const;
  // The card from what is kept of it, built first when what is kept is not the card's; false,
  // with nothing painted, where it cannot be kept (a card build() refused is not tried again
  // until its content changes) or paint() is false.
  bool paint_kept(const Card& card, QPainter& p);
  // Paints the card's edge alone from its layers, kept first when need be (the card's contents
  // aside): with an opaque fill of the inside, the very pixels painting the edge layers anew
  // gives, for a card whose contents change too often to be kept whole. False, with nothing
  // painted, where paint() would be false for the ratio.
  bool paint_edge_of(const Card& card, QPainter& p);
  void clear();
  // The stored pixels, for keeping an eye on the memory.
  int64_t stored_pixels() const;

 private:
  // The edge: the kept layers, then the layers painted anew where they must be.
  void paint_edge(QPainter& p) const;
  // Keeps the card's edge layers (anew only when its edge, size, ratio or direct part changed);
  // false for a ratio that is not a whole number or an empty card.
  bool keep_edge(const Card& card);

  bool built_ = false;
  std::optional<uint64_t> refused_;  // the content build() could not keep
  QSize size_;
  qreal ratio_ = 1;
  uint64_t content_ = 0;
  uint64_t edge_key_ = 0;
  bool edge_built_ = false;
  LayerCache edge_;       // the layers before direct_from_, over all of the edge
  LayerCache edge_late_;  // the others, over the edge but its direct part
  QRegion edge_direct_;
  int edge_layers_ = 0;
  int direct_from_ = 0;
  LayerCache::PaintLayer paint_edge_layer_;
  std::vector<KeptPiece> inside_;
};

}  // namespace kova::framework
