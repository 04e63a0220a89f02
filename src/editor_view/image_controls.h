// The width presets bar over the image under the pointer: where the image's box is in the
// render tree, where the 120 × 28 bar goes in its top-right corner, and which preset it lights.
//
//   auto hit = image_controls::image_box_at(tree, pointer, bounds);     // tree coordinates
//   auto bar = hit ? image_controls::clamp_size(hit->box, bounds) : std::nullopt;
//   auto [state, active] = image_controls::hover_state(context_image::image_width_at(w, s, e));
#pragma once

#include <QRectF>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "document_render/render_tree.h"
#include "editor_view/context_image.h"

namespace kova::image_controls {

struct Preset {
  uint8_t value;
  const char* label;
};
inline constexpr std::array<Preset, 3> kWidthPresets{{{100, "100%"}, {75, "75%"}, {50, "50%"}}};

inline constexpr float kBarWidth = 120, kBarHeight = 28;
inline constexpr float kBarMinWidth = 100, kBarMinHeight = 22;
inline constexpr int kBarFadeMs = 140;

// Hover states: 255 no bar, 2 the range holds no image, 0 a bar without a lit preset, 1 a bar
// lighting the active preset.
inline constexpr uint8_t kNoBar = 255, kNoImage = 2, kBar = 0, kBarActive = 1;

// The bar's rectangle for an image's visible box inside `bounds`, or none when the bounds leave
// it under 100 × 22.
std::optional<QRectF> clamp_size(const QRectF& image_box, const QRectF& bounds);

struct ImageHit {
  uint64_t start = 0, end = 0;  // the image's source range (window offsets)
  QRectF box;                   // its visible box
};
// The first image whose visible box holds the pointer: block images, images inside text, and
// those inside horizontally scrolled blocks (clipped to them).
std::optional<ImageHit> image_box_at(const markdown_render::RenderTree& tree, QPointF pointer, const QRectF& bounds);
// The visible box of the image of [start, end).
std::optional<ImageHit> image_box_of_range(const markdown_render::RenderTree& tree, uint64_t start, uint64_t end,
                                           const QRectF& bounds);

// (state, active preset) for the width an image carries.
std::pair<uint8_t, uint8_t> hover_state(const context_image::WidthAt& width);

}  // namespace kova::image_controls
