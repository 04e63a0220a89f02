// The placeholder of a document card's preview area: five skeleton bars standing in for
// text, shown while the card has no thumbnail and over a thumbnail still fading in.
//
//   auto* placeholder = document_card::placeholder_preview(width, height, card);
#pragma once

#include <QRectF>
#include <QWidget>

#include <array>

#include "themes/color.h"
#include "themes/theme.h"

namespace kova::document_card {

// The bars' widths as shares of the preview's width, top to bottom.
inline constexpr std::array<double, 5> kPlaceholderBars = {0.92, 1.0, 0.76, 0.88, 0.62};

// The bars of a preview `width` wide: 5 px high, 10 px apart, from the top.
std::array<QRectF, 5> placeholder_bars(double width);
// Their colour: `surface` mixed towards `border` at 0.45.
color::Hsla placeholder_color(const Theme& theme);

// width x height; paints the bars (radius 3) from the theme in effect when drawn.
class PlaceholderPreview : public QWidget {
 public:
  PlaceholderPreview(float width, float height, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

PlaceholderPreview* placeholder_preview(float width, float height, QWidget* parent = nullptr);

}  // namespace kova::document_card
