/*
 * Paints a small picture of one theme variant from the variant's own tokens. Colours, a shadow and
 * two lengths are read first; the lengths are bounded, turned into rectangles and then drawn from
 * back to front. Geometry and layout are plain arithmetic without a painter, and the widget just
 * keeps its variant and passes its own rectangle on.
 */
#include "components/theme_token_preview.h"

#include <QPainter>

#include <algorithm>

#include "components/widgets.h"
#include "framework/element.h"
#include "themes/catalog.h"
#include "themes/color.h"

namespace kova::components {

// The bounds keep the miniature readable with extreme tokens: a spacing of 40 gives an inset of
// 22.
TokenPreviewGeometry token_preview_geometry(double space_md, double radius_md) {
  return {std::clamp(space_md, 4.0, 22.0), std::min(radius_md, 20.0)};
}

TokenPreviewLayout token_preview_layout(const QRectF& area, const TokenPreviewGeometry& g) {
  TokenPreviewLayout l;
  l.card = area.adjusted(g.inset, g.inset, -g.inset, -g.inset);
  l.radius = g.radius;
  const double left = area.left() + g.inset + 6;
  // The bars start 6 px inside the card. An area 100 wide with inset 10 gives 100 - 32 = 68; a
  // very narrow area gives 0 rather than a negative width.
  const double width = std::max(0.0, area.width() - 2 * (g.inset + 6));
  // Both bars hang from the area's bottom, not the card's, so the inset does not move them
  // vertically. With the bottom at 90, this bar spans 54 to 57 and the accent bar 65 to 70.
  l.text_bar = QRectF(left, area.bottom() - 33 - 3, width, 3);
  l.accent_bar = QRectF(left, area.bottom() - 20 - 5, width, 5);
  return l;
}

void paint_theme_token_preview(QPainter& p, const QRectF& area, const records::Variant& variant) {
  using color::to_qcolor;
  const auto background = ThemeCatalog::checked_color(variant, "background");
  const auto surface = ThemeCatalog::checked_color(variant, "surface");
  const auto accent = ThemeCatalog::checked_color(variant, "accent");
  const auto foreground = ThemeCatalog::checked_color(variant, "foreground");
  const auto shadow = ThemeCatalog::checked_shadow(variant, "shadowRaised");
  const TokenPreviewLayout l = token_preview_layout(
      area, token_preview_geometry(ThemeCatalog::checked_length(variant, "spaceMd"),
                                   ThemeCatalog::checked_length(variant, "radiusMd")));
  // The painter belongs to the caller, so the render hint set here is undone by the restore at the
  // end.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(area, to_qcolor(background));
  paint_box(p, l.card, l.radius, to_qcolor(surface), to_qcolor(foreground, 0.15f), &shadow);
  paint_rounded(p, l.text_bar, l.text_bar.height() / 2, to_qcolor(foreground));
  paint_rounded(p, l.accent_bar, l.accent_bar.height() / 2, to_qcolor(accent));
  p.restore();
}

ThemeTokenPreview::ThemeTokenPreview(records::Variant variant, QWidget* parent)
    : QWidget(parent), variant_(std::move(variant)) {
  framework::set_element_id(this, "theme-token-preview");
}

void ThemeTokenPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setClipRect(rect());
  paint_theme_token_preview(p, QRectF(rect()), variant_);
}

}  // namespace kova::components
