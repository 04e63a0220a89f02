// The notice across the bottom of an image, formula or diagram box: an animation shown still,
// a diagram still loading or held back by its budget.
//
//   images::paint_notice_badge("动画超出预算，已显示静态预览", box, palette, painter, text_system);
//
// Lives with the painter rather than the image store because it needs the paragraph layout.
#pragma once

#include <QRectF>

#include <optional>
#include <string_view>

#include "document_render/paint.h"

class QPainter;

namespace kova::images {

inline constexpr float kBadgeFontSize = 11, kBadgeLineHeight = 15;

// The badge's rectangle, or nothing for a box narrower than 36 or lower than 18. Lines of 11 px
// type at 15 px wrapped to the box width − 12, 4 px of padding above and below, at most the
// box's height; the surface colour at 0.94 with corners of 4; clipped to itself.
std::optional<QRectF> paint_notice_badge(std::string_view text, const QRectF& box, const paint::Palette& palette,
                                         QPainter& painter, layout::HbTextSystem& text_system);

}  // namespace kova::images
