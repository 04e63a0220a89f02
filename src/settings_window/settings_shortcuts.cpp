/*
 * Draws a shortcut binding as a rounded keycap. The constructor converts the binding to its shown
 * text once; size and painting both work from that stored text. Geometry comes from the defaults
 * in KeyLabelLook, while colours are filled in from the current theme at each paint. The fixed
 * size policy makes layouts keep the hinted size.
 */
#include "settings_window/settings_shortcuts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "components/widgets.h"
#include "framework/element.h"
#include "shortcuts/shortcut_registry.h"
#include "themes/color.h"
#include "themes/transition.h"

namespace kova::settings_shortcuts {

KeyLabelLook key_label_look(const Theme& theme) {
  KeyLabelLook look;
  look.background = theme.code_background;
  look.border = theme.border;
  look.text = theme.foreground;
  return look;
}

KeyLabel::KeyLabel(std::string_view binding, QWidget* parent)
    : QWidget(parent), text_(QString::fromStdString(shortcuts::shown_binding(std::string(binding)))) {
  framework::set_element_id(this, "shortcut-key");
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(text_);
}

QSize KeyLabel::sizeHint() const {
  // The default look is enough here, because only its measurements are read and those do not
  // depend on the theme. A text 20.3 px wide gives 21 + 2 * 7 = 35 px.
  const KeyLabelLook look;
  const QFontMetricsF metrics(components::ui_font(look.text_px));
  const double width = std::ceil(metrics.horizontalAdvance(text_)) + 2 * look.padding_x;
  return {static_cast<int>(width), static_cast<int>(look.height)};
}

void KeyLabel::paintEvent(QPaintEvent*) {
  const KeyLabelLook look = key_label_look(theme::current());
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The border is drawn inside the box, half a pixel in, so it stays sharp.
  const double inset = look.border_width / 2;
  // A pen is centred on its path, so a 1 px border needs the 0.5 px inset to stay within the
  // widget.
  const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  QPainterPath path;
  path.addRoundedRect(box, look.radius, look.radius);
  p.fillPath(path, color::to_qcolor(look.background, look.background_opacity));
  p.setPen(QPen(color::to_qcolor(look.border), look.border_width));
  p.drawPath(path);
  p.setPen(color::to_qcolor(look.text));
  p.setFont(components::ui_font(look.text_px));
  p.drawText(QRectF(rect()).adjusted(look.padding_x, 0, -look.padding_x, 0), Qt::AlignCenter, text_);
}

KeyLabel* render_key_label(std::string_view binding, QWidget* parent) { return new KeyLabel(binding, parent); }

}  // namespace kova::settings_shortcuts
