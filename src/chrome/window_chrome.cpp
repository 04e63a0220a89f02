/*
 * Draws the caption buttons of a title bar, turns mouse input into handler calls, and toggles a
 * window's maximized state. Mouse events set the hover and press fields and ask for a repaint; a
 * left release inside the button passes its kind and click count to the handler, which decides
 * what happens. Glyph and tooltip are worked out from the window's current maximized state, of
 * which no copy is kept. Nothing here reacts to a resize, so the owner places the buttons again
 * when its area changes.
 */
#include "chrome/window_chrome.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include <cmath>
#include <cstdio>

#include "framework/surface.h"
#include "framework/focus.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "platform/window_ops.h"
#include "themes/color.h"
#include "themes/transition.h"

namespace kova::window_chrome {

namespace {

constexpr int kSurfaceHeight = 32;
constexpr int kGreyHover = 0x26;
constexpr int kGreyPressed = 0x33;

const char* id_of(CaptionButtonKind kind) {
  switch (kind) {
    case CaptionButtonKind::Minimize: return "window-minimize";
    case CaptionButtonKind::Maximize: return "window-maximize";
    case CaptionButtonKind::Close: return "window-close";
  }
  return "";
}

// Asks the same source that toggle_maximized acts on: the framework window where there is one, the
// platform ops otherwise. Change both together, or the glyph can disagree with what a click does.
bool window_maximized(const QWidget* w) {
  if (const auto* fw = qobject_cast<const framework::Window*>(w->window())) return fw->is_maximized();
  return platform::window_ops().is_maximized(w->window()->windowHandle());
}

// Scales points of the 20-unit grid by 0.8 from `origin`.
void scaled_polyline(QPainterPath& path, QPointF origin, std::initializer_list<QPointF> grid, bool close) {
  bool first = true;
  for (const QPointF& p : grid) {
    // The grid point (5, 15) lands at (4, 12) from `origin`, so 20 units span the 16-wide glyph
    // box.
    const QPointF at = origin + p * 0.8;
    if (first) path.moveTo(at);
    else path.lineTo(at);
    first = false;
  }
  if (close) path.closeSubpath();
}

}  // namespace

CaptionButton::CaptionButton(CaptionButtonKind kind, int width, CaptionHandler handler, QWidget* parent)
    : QWidget(parent), kind_(kind), handler_(std::move(handler)) {
  setObjectName(id_of(kind));
  // Mouse-only, as a native title bar's: Tab never lands here, so no Return minimises or closes.
  framework::make_pointer_only(this);
  setFixedWidth(width);
  setAttribute(Qt::WA_Hover);
  refresh_tooltip();
}

CaptionGlyph CaptionButton::glyph() const {
  switch (kind_) {
    case CaptionButtonKind::Minimize: return CaptionGlyph::Minimize;
    case CaptionButtonKind::Maximize: return window_maximized(this) ? CaptionGlyph::Restore : CaptionGlyph::Maximize;
    case CaptionButtonKind::Close: return CaptionGlyph::Close;
  }
  return CaptionGlyph::Close;
}

std::string CaptionButton::tooltip_key() const {
  switch (glyph()) {
    case CaptionGlyph::Minimize: return "window.minimize";
    case CaptionGlyph::Maximize: return "window.maximize";
    case CaptionGlyph::Restore: return "window.restore";
    case CaptionGlyph::Close: return "window.close";
  }
  return {};
}

void CaptionButton::paintEvent(QPaintEvent*) {
  const Theme theme = theme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Full width, but 32 high and centred: a 40-high button has its surface at y 4.
  const QRectF surface(0, (height() - kSurfaceHeight) / 2.0, width(), kSurfaceHeight);
  if (pressed_ || hovered_) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x80, 0x80, 0x80, pressed_ ? kGreyPressed : kGreyHover));
    p.drawRoundedRect(surface, 4, 4);
  }
  // Rounded so that the glyph's strokes meet the pixel grid alike at every button size: a width of
  // 35 gives 9.5, drawn from 10.
  const QPointF origin(std::round((width() - 16) / 2.0), std::round(surface.top() + (kSurfaceHeight - 16) / 2.0));
  paint_caption_glyph(p, glyph(), origin, color::to_qcolor(theme.foreground));
}

void CaptionButton::mousePressEvent(QMouseEvent* event) {
  // No press goes on to the drag area beneath: a right press opens no window menu here.
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  press_count_ = 1;
  update();
}

// Qt sends this in place of the second press, so a double click on the button runs the handler
// twice: with 1 on the first release and with 2 on the second.
void CaptionButton::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  press_count_ = 2;
  update();
}

void CaptionButton::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  update();
  if (rect().contains(event->position().toPoint()) && handler_) {
    // Calls a copy because the handler may destroy this button, and handler_ with it, while it
    // runs; no member is touched after the call.
    auto handler = handler_;
    handler(kind_, press_count_);
  }
}

void CaptionButton::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

void CaptionButton::enterEvent(QEnterEvent*) {
  // Looked up again on each visit: the language or the maximized state may have changed. The
  // tooltip's rest began with this entry and reads the text when it opens.
  refresh_tooltip();
  hovered_ = true;
  update();
}

// Dropping the press as well means that a release arriving after the pointer has left finds
// pressed_ false and calls nothing.
void CaptionButton::leaveEvent(QEvent*) {
  hovered_ = false;
  pressed_ = false;
  update();
}

void CaptionButton::refresh_tooltip() {
  framework::set_widget_tooltip(
      this, QString::fromUtf8(i18n::ui_text(tooltip_key())));
}

CaptionButtons new_caption_buttons(QWidget* parent, bool maximizable, int width, CaptionHandler handler) {
  CaptionButtons b;
  b.minimize = new CaptionButton(CaptionButtonKind::Minimize, width, handler, parent);
  if (maximizable) b.maximize = new CaptionButton(CaptionButtonKind::Maximize, width, handler, parent);
  b.close = new CaptionButton(CaptionButtonKind::Close, width, handler, parent);
  return b;
}

int place_caption_buttons(const CaptionButtons& b, const QRect& area) {
  // QRect::right() is left + width - 1, hence the + 1. Three 32-wide buttons in an area 100 wide
  // at x 0 get x 68, 36 and 4, and 4 is returned. A null maximize is skipped without a gap, which
  // puts minimize at 36.
  int x = area.right() + 1;
  for (CaptionButton* button : {b.close.data(), b.maximize.data(), b.minimize.data()}) {
    if (!button) continue;
    x -= button->width();
    button->setGeometry(x, area.top(), button->width(), area.height());
  }
  return x;
}

void paint_caption_glyph(QPainter& painter, CaptionGlyph glyph, QPointF o, const QColor& color) {
  QPainterPath path;
  switch (glyph) {
    case CaptionGlyph::Minimize:
      path.moveTo(o + QPointF(3.6, 8.4));
      path.lineTo(o + QPointF(12.4, 8.4));
      break;
    case CaptionGlyph::Maximize:
      scaled_polyline(path, o, {{5, 5}, {15, 5}, {15, 15}, {5, 15}}, true);
      break;
    case CaptionGlyph::Restore:
      scaled_polyline(path, o, {{6.5, 5.5}, {14.5, 5.5}, {14.5, 13.5}, {6.5, 13.5}}, true);
      // The window behind, left open so that the edges hidden by the front square are not drawn.
      scaled_polyline(path, o, {{5, 12}, {5, 4}, {13, 4}}, false);
      break;
    case CaptionGlyph::Close:
      path.moveTo(o + QPointF(4, 4));
      path.lineTo(o + QPointF(12, 12));
      path.moveTo(o + QPointF(12, 4));
      path.lineTo(o + QPointF(4, 12));
      break;
  }
  painter.save();
  painter.setPen(QPen(color, 1));
  // paintEvent may have left its grey brush set, which would fill the closed squares.
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
  painter.restore();
}

}  // namespace kova::window_chrome

namespace kova::chrome {

void toggle_maximized(QWidget* widget) {
  QWindow* handle = widget ? widget->window()->windowHandle() : nullptr;
  if (!handle) {
    std::fprintf(stderr, "读取窗口句柄失败：%s\n", "窗口尚未创建");
    return;
  }
  if (auto* fw = qobject_cast<framework::Window*>(widget->window())) {
    fw->toggle_maximize();
  } else {
    platform::window_ops().toggle_maximize(handle);
  }
}

}  // namespace kova::chrome
