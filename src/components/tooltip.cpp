/*
 * Draws and sizes a one-line text label in the interface font and registers it as the view built
 * for tooltip texts. The factory makes one Tooltip per text; sizing and painting share label_font
 * and the padding constants, so the hint matches what is drawn.
 */
#include "components/tooltip.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "app/fonts.h"
#include "framework/element.h"
#include "framework/surface.h"
#include "themes/theme.h"
#include "themes/transition.h"

namespace kova::components {

Tooltip::Tooltip(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
  framework::set_element_id(this, "tooltip");
  setAttribute(Qt::WA_TranslucentBackground);
  setFont(label_font());
}

QFont Tooltip::label_font() const {
  QFont f(QString::fromStdString(fonts::ui_font_family()));
  f.setPixelSize(kTextPx);
  return f;
}

QSize Tooltip::sizeHint() const {
  // The measured text is rounded up before the padding is added: a 52.3 px advance gives 53 + 16 =
  // 69 px, so the last letter keeps its room.
  const QFontMetricsF m(label_font());
  return QSize(static_cast<int>(std::ceil(m.horizontalAdvance(text_))) + 2 * kPaddingX,
               static_cast<int>(std::ceil(m.height())) + 2 * kPaddingY);
}

void Tooltip::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color::to_qcolor(t.heading));
  p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
  p.setPen(color::to_qcolor(t.surface));
  p.setFont(label_font());
  p.drawText(QRectF(rect()).adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY), Qt::AlignLeft | Qt::AlignVCenter,
             text_);
  // A theme change repaints it on every frame of the transition.
  if (ThemeTransition::is_animating()) update();
}

void install_tooltip_view() {
  // The view comes back without a parent, so the caller has to take it over.
  framework::set_tooltip_view_factory([](const QString& text) -> QWidget* { return new Tooltip(text); });
}

}  // namespace kova::components
