/*
 * Turns a formula or diagram draft into the source to render, and works out scales, positions and
 * zoom steps as plain numbers. Apart from the label lookups, results depend on the arguments
 * alone, so no call has to come before another. preview_source yields the text, and the scale
 * functions take the size of the picture made from it. The factor from zoom_step fits back into
 * full_view_scale as the zoom of Custom mode.
 */
#include "editor_view/embed_preview.h"

#include <algorithm>
#include <cmath>

#include "common/white_space.h"
#include "i18n/interface_texts.h"

namespace kova::object_editor {

namespace {

// A ratio whose first choice is not a number falls back to the second.
float ratio_or(float first, float second) { return std::isnan(first) ? second : std::min(first, second); }

}  // namespace

std::string_view full_view_mode_label(PreviewMode mode, std::string_view language) {
  switch (mode) {
    case PreviewMode::FitWindow: return i18n::app_text(language, "editor.mode.fitWindow");
    // Leaves for the shared return at the end, which also labels a value outside the enumerators.
    case PreviewMode::Readable: break;
    case PreviewMode::OriginalSize: return i18n::app_text(language, "editor.mode.originalSize");
    case PreviewMode::Custom: return i18n::app_text(language, "editor.mode.custom");
  }
  return i18n::app_text(language, "editor.mode.readable");
}

std::string_view embed_mode_label(PreviewMode mode, std::string_view language) {
  if (mode == PreviewMode::OriginalSize || mode == PreviewMode::FitWindow) return full_view_mode_label(mode, language);
  return full_view_mode_label(PreviewMode::Readable, language);
}

PreviewMode default_preview_mode(ObjectKind kind) {
  return kind == ObjectKind::MermaidDiagram ? PreviewMode::Readable : PreviewMode::FitWindow;
}

std::optional<PreviewSource> preview_source(ObjectKind kind, std::string_view draft, bool attributes) {
  std::string_view t = white_space::trim(draft);
  PreviewSource out;
  switch (kind) {
    case ObjectKind::InlineMath:
    case ObjectKind::NewInlineMath:
      // The length check keeps a lone "$" from counting as both delimiters; "$$" passes it,
      // becomes empty and ends as no preview.
      if (t.size() > 1 && t.front() == '$' && t.back() == '$') t = t.substr(1, t.size() - 2);
      break;
    case ObjectKind::MathBlock:
    case ObjectKind::NewMathBlock:
      out.display = true;
      // Four characters are needed so that the two pairs cannot overlap, as they would in "$$$".
      if (t.size() > 3 && t.starts_with("$$") && t.ends_with("$$")) t = t.substr(2, t.size() - 4);
      break;
    case ObjectKind::MermaidDiagram:
      out.formula = false;
      if (!attributes) {
        // The first line goes whatever it holds, but the last only if it starts like a fence, so a
        // diagram whose closing fence is not typed yet keeps its last line.
        if (const size_t first = t.find('\n'); first != std::string_view::npos) t.remove_prefix(first + 1);
        if (const size_t last = t.rfind('\n'); last != std::string_view::npos) {
          const std::string_view tail = white_space::trim(t.substr(last + 1));
          if (tail.starts_with("```") || tail.starts_with("~~~")) t = t.substr(0, last);
        }
      }
      break;
    default:
      return std::nullopt;
  }
  if (white_space::trim(t).empty()) return std::nullopt;
  out.text = std::string(t);
  return out;
}

float embed_preview_scale(bool diagram, PreviewMode mode, QSizeF picture, QSizeF inner) {
  if (!diagram || mode != PreviewMode::FitWindow) return 1.0f;
  // Raising the picture's sides to at least 1 avoids a division by zero. An 800 × 400 picture in a
  // 400 × 300 pane gives h 0.75 and w 0.5, so 0.5 is used.
  const float h = static_cast<float>(inner.height() / std::max(picture.height(), 1.0));
  const float w = static_cast<float>(inner.width() / std::max(picture.width(), 1.0));
  return std::min(ratio_or(h, w), 1.0f);
}

float inline_preview_scale(QSizeF picture, float zoom) {
  const float h = 100.0f * zoom / static_cast<float>(std::max(picture.height(), 1.0));
  const float w = 320.0f * zoom / static_cast<float>(std::max(picture.width(), 1.0));
  return std::min(ratio_or(h, w), 1.0f);
}

QPointF inline_preview_origin(const QRectF& slot, float zoom, const ViewExtent& view) {
  const float x = static_cast<float>(slot.x()), y = static_cast<float>(slot.y());
  const float bottom = static_cast<float>(slot.y() + slot.height());
  float top = bottom + 4;
  // With zoom 1, a slot ending at 520 and a visible bottom of 600, only 80 is left, so a slot at y
  // 500 puts the box at 370.
  if (view.width && view.visible_bottom && *view.visible_bottom - bottom < 130.0f * zoom)
    top = std::max(y - 130.0f * zoom, 0.0f);
  // An unknown width is taken as just enough for the box, which leaves x where the slot has it.
  const float right = view.width ? *view.width : x + 360.0f * zoom;
  return QPointF(std::min(x, std::max(right - 360.0f * zoom, 0.0f)), top);
}

QRectF inline_editor_box(const QRectF& slot, float zoom) {
  return QRectF(slot.x() + 6 * zoom, slot.y() + 3 * zoom, std::max(slot.width() - 12 * zoom, 1.0),
                std::max(slot.height() - 6 * zoom, 1.0));
}

float full_view_scale(PreviewMode mode, float zoom, std::optional<QSizeF> picture, QSizeF viewport) {
  if (!picture) return 1.0f;
  const float across = static_cast<float>(std::max(viewport.width() - 80, 1.0) / std::max(picture->width(), 1.0));
  switch (mode) {
    case PreviewMode::FitWindow: {
      const float down = static_cast<float>(std::max(viewport.height() - 120, 1.0) / std::max(picture->height(), 1.0));
      // A 2000 × 1000 picture in a 1080 × 720 viewport has 1000 × 600 to fill: across is 0.5, down
      // 0.6, and the smaller wins.
      const float s = std::isnan(down) ? across : std::min(across, down);
      return std::max(std::min(s, 1.0f), 0.01f);
    }
    // Height plays no part here, and the 0.85 floor beats the fit, so a wide picture may run past
    // the viewport.
    case PreviewMode::Readable: return std::max(std::min(across, 1.0f), 0.85f);
    case PreviewMode::OriginalSize: return 1.0f;
    case PreviewMode::Custom: return zoom;
  }
  return 1.0f;
}

std::string scale_percent(float scale) {
  const long v = std::lround(static_cast<double>(scale) * 100.0);
  return std::to_string(std::max(v, 0L)) + "%";
}

ZoomStep zoom_step(float scale, float step, std::optional<QPointF> anchor, QSizeF viewport, QPointF pan) {
  // Keeps the divisor in the pan formula above zero.
  const float b = std::max(scale, 0.01f);
  const float n = std::clamp(b + step, kMinZoom, kMaxZoom);
  const QPointF centre(viewport.width() * 0.5, viewport.height() * 0.5);
  const QPointF p = anchor ? *anchor - centre : QPointF(0, 0);
  // The picture point under p lies at (p - pan) / b and must stay there at scale n. From 0.5 to
  // 0.6 with p 100 right of the centre and no pan, the new pan is 100 - 1.2 × 100 = -20; both give
  // 200.
  return {n, p - (static_cast<double>(n) / b) * (p - pan)};
}

}  // namespace kova::object_editor
