// The miniature of one theme variant on a colour theme card: its background, a card inset by
// its spacing with its radius, border and raised shadow, and two bars of text and accent.
//
//   auto* light = new components::ThemeTokenPreview(theme.variants.at("light"), card);
//   TokenPreviewGeometry g = token_preview_geometry(2, 32);   // inset 4, radius 20
#pragma once

#include <QRectF>
#include <QWidget>

#include "records/theme_records.h"

class QPainter;

namespace kova::components {

struct TokenPreviewGeometry {
  double inset = 0;   // "spaceMd" clamped to 4..22
  double radius = 0;  // "radiusMd" capped at 20
};
TokenPreviewGeometry token_preview_geometry(double space_md, double radius_md);

// Where the preview's parts lie in `area`.
struct TokenPreviewLayout {
  QRectF card;
  QRectF text_bar;    // 3 px, bottom 33 px above the area's bottom
  QRectF accent_bar;  // 5 px, bottom 20 px above it
  double radius = 0;
};
TokenPreviewLayout token_preview_layout(const QRectF& area, const TokenPreviewGeometry& geometry);

// Paints a validated variant's preview into `area`.
void paint_theme_token_preview(QPainter& painter, const QRectF& area, const records::Variant& variant);

class ThemeTokenPreview : public QWidget {
 public:
  ThemeTokenPreview(records::Variant variant, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  records::Variant variant_;
};

}  // namespace kova::components
