// The preview of a formula or diagram draft as numbers: the text a draft asks the embed store
// for, the view modes and their labels, the scales of the embed editor, the inline formula box
// and the full view, and the full view's zoom step around a point.
//
//   auto asked = object_editor::preview_source(ObjectKind::InlineMath, "$x$", false);  // "x"
//   float s = object_editor::full_view_scale(PreviewMode::FitWindow, 1, {2000, 1000}, {1080, 720});
//   auto z = object_editor::zoom_step(s, 0.1f, QPointF(540, 360), {1080, 720}, {0, 0});
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "objects/object_kind.h"

namespace kova::object_editor {

enum class PreviewMode : uint8_t { FitWindow = 0, Readable = 1, OriginalSize = 2, Custom = 3 };

inline constexpr std::string_view kPreviewRenderingKey = "editor.previewRendering";
inline constexpr std::string_view kFullViewLoadingKey = "editor.previewLoading";
inline constexpr float kMinZoom = 0.1f, kMaxZoom = 3.0f;
inline constexpr float kWheelLine = 16.0f;  // pixels per wheel line in the full view

// The full view's label of a mode, and the embed editor's (custom reads as readable there).
std::string_view full_view_mode_label(PreviewMode mode, std::string_view language);
std::string_view embed_mode_label(PreviewMode mode, std::string_view language);
// The mode a kind opens with and returns to on reset.
PreviewMode default_preview_mode(ObjectKind kind);

// What a draft's text asks the embed store for: the source and, for a formula, the display flag.
struct PreviewSource {
  std::string text;
  bool formula = true;
  bool display = false;
  bool operator==(const PreviewSource&) const = default;
};
// None for kinds without a preview and for a text that derives to nothing. `attributes`: the
// diagram's text is its inner text already (no fence lines to drop).
std::optional<PreviewSource> preview_source(ObjectKind kind, std::string_view draft, bool attributes);

// The embed editor's scale of a w × h picture in a pane of inner size aw × ah.
float embed_preview_scale(bool diagram, PreviewMode mode, QSizeF picture, QSizeF inner);

// The inline formula's preview: the picture's scale at zoom z (never above 1), and where the box
// goes for the slot: above it when less than 130z is left below it in the visible area.
float inline_preview_scale(QSizeF picture, float zoom);
struct ViewExtent {
  std::optional<float> width;           // the view's width, when its bounds are known
  std::optional<float> visible_bottom;  // the visible area's bottom, when known
};
QPointF inline_preview_origin(const QRectF& slot, float zoom, const ViewExtent& view);
// The editor box over the slot.
QRectF inline_editor_box(const QRectF& slot, float zoom);

// The full view's scale of a picture (none: no picture) in a viewport `viewport`.
float full_view_scale(PreviewMode mode, float zoom, std::optional<QSizeF> picture, QSizeF viewport);
// "{}%" of a scale, rounded, never below 0.
std::string scale_percent(float scale);
// A zoom step of `step` from the current scale `scale` around `anchor` (none: the centre): the
// new factor within 0.1..3.0 and the pan that keeps the anchored picture point in place.
struct ZoomStep {
  float zoom = 1;
  QPointF pan;
};
ZoomStep zoom_step(float scale, float step, std::optional<QPointF> anchor, QSizeF viewport, QPointF pan);

}  // namespace kova::object_editor
