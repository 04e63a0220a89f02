/*
 * A hand-painted child widget that hands a left click to one callback. set_shown() refreshes the
 * tooltip and the place at each showing, paintEvent() reads the theme and the pointer anew, and
 * entering or leaving merely asks for a repaint.
 */
#include "workspace_panels/reveal_toolbar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <string>

#include "components/icons.h"
#include "framework/element.h"
#include "framework/surface.h"
#include "i18n/interface_texts.h"
#include "shortcuts/shortcut_registry.h"
#include "themes/color.h"
#include "themes/transition.h"

namespace kova::workspace_panels {

RevealToolbarButton::RevealToolbarButton(QWidget* parent) : QWidget(parent) {
  framework::set_element_id(this, "reveal-toolbar");
  setFixedSize(32, 18);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
}

void RevealToolbarButton::set_shown(bool shown) {
  setVisible(shown);
  // Hiding leaves the tooltip and the place as they were; both are worked out again at the next
  // showing, when the keys or the parent's width may have changed.
  if (!shown) return;
  const std::string keys = shortcuts::shortcut_label("toggle-toolbar");
  framework::set_widget_tooltip(this, QString::fromStdString(i18n::shortcut_text(
                                          i18n::interface_language(), "show-toolbar", keys.empty() ? "Ctrl+Shift+B" : keys)));
  if (parentWidget()) move(parentWidget()->width() - 16 - width(), 0);
  raise();
}

void RevealToolbarButton::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Square top corners against the toolbar's place, rounded below.
  const QRectF r = QRectF(rect()).adjusted(0.5, -4, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(r, 4, 4);
  p.setClipRect(rect());
  p.fillPath(path, color::to_qcolor(underMouse() ? t.hover_background : t.rail));
  p.setPen(QPen(color::to_qcolor(t.border), 1));
  p.drawPath(path);
  // The path begins 4 px above the widget, so the clip cuts its top edge away and the border there
  // needs a line of its own.
  p.drawLine(QPointF(0.5, 0.5), QPointF(width() - 0.5, 0.5));
  components::paint_icon(p, components::Icon::ChevronDown, QRectF((width() - 15) / 2.0, (height() - 15) / 2.0, 15, 15),
                         color::to_qcolor(t.muted_foreground));
}

void RevealToolbarButton::mousePressEvent(QMouseEvent* e) { e->accept(); }

void RevealToolbarButton::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  // A release off the tab cancels the click.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && on_click_) on_click_();
}

void RevealToolbarButton::enterEvent(QEnterEvent*) { update(); }
void RevealToolbarButton::leaveEvent(QEvent*) { update(); }

}  // namespace kova::workspace_panels
