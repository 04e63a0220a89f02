/*
 * Lays the text out at the box's width, then paints it on a translucent rounded plate along the
 * box's bottom edge, saving the caller's painter state before and restoring it after.
 */
#include "document_render/notice_badge.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kova::images {

std::optional<QRectF> paint_notice_badge(std::string_view text, const QRectF& box, const paint::Palette& palette,
                                         QPainter& painter, layout::HbTextSystem& text_system) {
  if (box.width() < paint::kNoticeMinWidth || box.height() < paint::kNoticeMinHeight) return std::nullopt;
  layout::ParagraphInput in;
  in.text = std::string(text);
  in.font_size = kBadgeFontSize;
  in.line_height = kBadgeLineHeight;
  in.wrap_mode = layout::WrapMode::FirstFit;
  const layout::ParagraphLayout lines =
      layout::layout_paragraph(in, static_cast<float>(box.width()) - 12.0f, text_system);
  // An empty layout still counts as one line. Two lines of 15 px give 2 × 15 + 8 = 38; in a box 30
  // px high the badge stops at 30 and the clip hides the rest.
  const double height = std::min<double>(static_cast<double>(std::max<size_t>(lines.lines.size(), 1)) *
                                                 static_cast<double>(lines.line_height) +
                                             8.0,
                                         box.height());
  const QRectF badge(box.x(), box.bottom() - height, box.width(), height);
  painter.save();
  // A clip already set, such as a scroll area's, is narrowed rather than replaced, so the badge
  // can't spill out of it.
  painter.setClipRect(badge, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor surface = palette.surface;
  surface.setAlphaF(0.94f * surface.alphaF());
  QPainterPath shape;
  shape.addRoundedRect(badge, 4, 4);
  painter.fillPath(shape, surface);
  layout::QtPaintTarget target(painter, text_system);
  const float x = static_cast<float>(box.x()) + 6.0f, y = static_cast<float>(badge.y()) + 4.0f;
  lines.paint_decorations(x, y, -1e9f, 1e9f, palette.text, target);
  lines.paint_runs(x, y, -1e9f, 1e9f, palette.text, target);
  painter.restore();
  return badge;
}

}  // namespace kova::images
