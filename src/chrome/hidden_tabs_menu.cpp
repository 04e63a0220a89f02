/*
 * Builds the popover that lists hidden tabs and draws its rows by hand. Each row owns its
 * HiddenTab and reports hover, clicks and context-menu requests through callbacks that carry the
 * tab's entry number, so a row never changes the tab itself. The highlight is not stored: it is
 * asked for at every paint, which is why the menu needs a refresh call while highlights move. The
 * caller gets the popover back unopened.
 */
#include "chrome/hidden_tabs_menu.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

#include "components/icons.h"
#include "components/widgets.h"
#include "framework/element.h"
#include "framework/overlay.h"
#include "themes/color.h"
#include "themes/transition.h"

namespace kova::chrome {

namespace {

class HiddenTabRow : public components::Control {
 public:
  HiddenTabRow(HiddenTab tab, QWidget* parent)
      : components::Control("hidden-tab", parent), tab_(std::move(tab)) {
    // Reads tab_ here and below, since the parameter has already been moved from.
    framework::set_element_id(this, "hidden-tab", tab_.entry);
    setText(tab_.title);
    setProperty("kova-favorite", tab_.favorite);
    setProperty("kova-modified", tab_.modified);
    setFixedHeight(30);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
  }
  std::function<void(int clicks)> on_activate;

 protected:
  void enterEvent(QEnterEvent* e) override {
    components::Control::enterEvent(e);
    if (tab_.hover) tab_.hover(true);
    update();
  }
  void leaveEvent(QEvent* e) override {
    components::Control::leaveEvent(e);
    if (tab_.hover) tab_.hover(false);
    update();
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) clicks_ = 1;
    components::Control::mousePressEvent(e);
  }
  // Qt sends press, release, double click, release, so a double click reaches on_activate twice:
  // first with 1, then with 2. The base class sees the second press as an ordinary one.
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) clicks_ = 2;
    components::Control::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // A press dragged off the row and released outside activates nothing.
    const bool inside = e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    components::Control::mouseReleaseEvent(e);
    if (inside && on_activate) on_activate(clicks_);
  }
  void paintEvent(QPaintEvent*) override {
    const Theme t = theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Hsla background = t.surface;
    // The active color wins over any highlight. A row with a highlight callback ignores its own
    // hover, so it shows the same motion as its tab.
    if (tab_.active) {
      background = t.sidebar_active;
    } else if (tab_.highlight) {
      background = color::mix_hsla(t.surface, t.hover_background, tab_.highlight());
    } else if (hovered()) {
      background = t.hover_background;
    }
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 5, 5);
    p.fillPath(shape, color::to_qcolor(background));
    double x = 8;
    const double mid = height() / 2.0;
    components::paint_icon(p, tab_.favorite ? components::Icon::StarFilled : components::Icon::FileText,
                           QRectF(x, mid - 6.5, 13, 13), color::to_qcolor(tab_.favorite ? t.accent : t.muted_foreground));
    x += 13 + 8;
    // In a row 232 px wide the title starts at 29 (8 + 13 + 8) and ends at 224. With the modified
    // dot at 218 to 224 it ends at 210, leaving 181 px instead of 195.
    double right = width() - 8;
    if (tab_.modified) {
      p.setPen(Qt::NoPen);
      p.setBrush(color::to_qcolor(t.accent));
      p.drawEllipse(QRectF(right - 6, mid - 3, 6, 6));
      right -= 6 + 8;
    }
    QFont f = font();
    f.setPixelSize(13);
    if (tab_.active) f.setWeight(QFont::DemiBold);
    f.setItalic(tab_.preview);
    p.setFont(f);
    // Set after the icon and the dot are drawn, so only a preview's title fades.
    p.setOpacity(tab_.preview ? 0.85 : 1.0);
    p.setPen(color::to_qcolor(tab_.active ? t.heading : t.foreground));
    // The width stops at zero, so a very narrow row does not produce a negative box.
    const QRectF box(x, 0, std::max(0.0, right - x), height());
    p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, QFontMetricsF(f).elidedText(tab_.title, Qt::ElideRight, box.width()));
  }

 private:
  HiddenTab tab_;
  int clicks_ = 1;
};

}  // namespace

framework::Popover* make_hidden_tabs_menu(QWidget* window, QWidget* anchor, const QRectF& button,
                                          std::vector<HiddenTab> rows, HiddenTabsHooks hooks, bool reduced_motion) {
  auto* menu = new QWidget();
  framework::set_element_id(menu, "hidden-tabs-menu");
  auto* column = new QVBoxLayout(menu);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(0);
  QPointer<QWidget> weak_window(window);
  for (auto& tab : rows) {
    const std::size_t entry = tab.entry;
    auto* item = new HiddenTabRow(std::move(tab), menu);
    // Each row keeps its own copy of the hook, because the loop hands it to every row; `closed` is
    // used once and can be moved.
    item->on_activate = [activate = hooks.activate, entry](int clicks) {
      if (activate) activate(entry, clicks);
    };
    item->setContextMenuPolicy(Qt::CustomContextMenu);
    // The QPointer turns null if the window is destroyed first, and the connection ends with the
    // row. mapTo expects the window to be an ancestor of the row.
    QObject::connect(item, &QWidget::customContextMenuRequested, item,
                     [context = hooks.context, weak_window, entry, item](const QPoint& at) {
                       if (context && weak_window) context(entry, item->mapTo(weak_window, at));
                     });
    column->addWidget(item);
  }
  auto* pop = new framework::Popover(window, anchor, button);
  pop->set_placement(framework::Placement::BelowRight);
  pop->set_box_width(240);
  // Ten rows take 10 * 30 + 8 = 308 px of content; eleven take 338 and have to scroll.
  pop->setMaximumHeight(320);
  pop->set_vertical_scroll(true);
  pop->set_frame(components::floating_menu_frame());
  pop->set_entrance(reduced_motion);
  pop->set_content(menu);
  pop->on_closed([closed = std::move(hooks.closed)] {
    if (closed) closed();
  });
  return pop;
}

// Only schedules repaints; paintEvent then calls highlight() again for the current value.
void refresh_hidden_tabs_menu(framework::Popover& menu) {
  for (auto* row : menu.findChildren<HiddenTabRow*>()) row->update();
}

}  // namespace kova::chrome
