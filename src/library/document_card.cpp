#include "library/document_card.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "themes/transition.h"

namespace kova::document_card {

std::array<QRectF, 5> placeholder_bars(double width) {
  std::array<QRectF, 5> bars;
  for (std::size_t i = 0; i < bars.size(); ++i) bars[i] = QRectF(0, i * (5.0 + 10.0), kPlaceholderBars[i] * width, 5);
  return bars;
}

color::Hsla placeholder_color(const Theme& theme) { return color::mix_hsla(theme.surface, theme.border, 0.45f); }

PlaceholderPreview::PlaceholderPreview(float width, float height, QWidget* parent) : QWidget(parent) {
  setFixedSize(std::max(0, static_cast<int>(std::lround(width))), std::max(0, static_cast<int>(std::lround(height))));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PlaceholderPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink = color::to_qcolor(placeholder_color(theme::current()));
  p.setClipRect(rect());
  for (const QRectF& bar : placeholder_bars(width())) {
    QPainterPath path;
    path.addRoundedRect(bar, 3, 3);
    p.fillPath(path, ink);
  }
}

PlaceholderPreview* placeholder_preview(float width, float height, QWidget* parent) {
  return new PlaceholderPreview(width, height, parent);
}

}  // namespace kova::document_card
