// The navigation sidebar's widgets.
#include "workspace_panels/navigation_view.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "app/fonts.h"
#include "components/icons.h"
#include "framework/element.h"
#include "framework/surface.h"
#include "framework/keyboard.h"
#include "themes/transition.h"

namespace kova::workspace_panels {

namespace {

using color::to_qcolor;

// render_navigation_sidebar uses the same 30 for the top of the split area; the two must change
// together.
constexpr int kHeaderHeight = 30;
// The strip is 36 high with 6 above and below, 48 in all; NavigationTabHeader paints it at those
// offsets.
constexpr int kTabBlockHeight = 6 + 36 + 6;


QColor nav_mix(const color::Hsla& a, const color::Hsla& b, float t) { return to_qcolor(color::mix_hsla(a, b, t)); }

// One tab of the strip: icon and label, coloured by how far the indicator stands on it.
class NavigationTab : public components::Control {
 public:
  NavigationTab(const std::string& id, components::Icon icon, QWidget* parent) : Control(id, parent), icon_(icon) {
    // A click leaves the keyboard where it is; select_tab then decides who gets it.
    setFocusPolicy(Qt::NoFocus);
  }
  void set_look(const QString& label, float t, bool selected, const Theme& theme) {
    label_ = label;
    t_ = t;
    selected_ = selected;
    theme_ = theme;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = components::ui_font(12, selected_ ? 500 : 400);
    const QFontMetricsF m(font);
    // The icon is 14 wide and the gap after it 7, so the label starts 21 after x.
    const double content = 14 + 7 + m.horizontalAdvance(label_);
    // Centres icon and label together but keeps 8 px at the left. In a tab 120 wide, a label of 50
    // gives 71 of content and x = 24.5.
    const double x = std::max(8.0, (width() - content) / 2);
    QColor label = nav_mix(theme_.muted_foreground, theme_.foreground, t_);
    if (!selected_ && hovered()) label = to_qcolor(theme_.foreground);
    components::paint_icon(p, icon_, QRectF(x, (height() - 14) / 2.0, 14, 14),
                           nav_mix(theme_.muted_foreground, theme_.accent, t_));
    p.setFont(font);
    p.setPen(label);
    // The label ends 8 px before the right edge; the 29 in the elision is 21 + 8, so text is
    // shortened to exactly this rectangle.
    p.drawText(QRectF(x + 21, 0, width() - x - 21 - 8, height()), Qt::AlignLeft | Qt::AlignVCenter,
               m.elidedText(label_, Qt::ElideRight, width() - x - 29));
  }

 private:
  components::Icon icon_;
  QString label_;
  float t_ = 0;
  bool selected_ = false;
  Theme theme_;
};

}  // namespace

// The two-tab strip with its sliding indicator.
class NavigationTabHeader : public QWidget {
 public:
  explicit NavigationTabHeader(QWidget* parent) : QWidget(parent) {
    framework::set_element_id(this, "navigation-tabs");
    files_ = new NavigationTab("navigation-files-tab", components::Icon::Folder, this);
    outline_ = new NavigationTab("navigation-outline-tab", components::Icon::ListTree, this);
  }
  NavigationTab* files_ = nullptr;
  NavigationTab* outline_ = nullptr;
  // Needs the header's final width, so set_frame sets its geometry first. At 260 wide the strip is
  // 228 and each tab 111, placed at x 19 and 130.
  void set_look(const NavigationFrame& f) {
    theme_ = f.theme;
    indicator_ = f.indicator;
    const double strip_w = std::max(0, width() - 32);
    const double w = std::max(0.0, (strip_w - 6) / 2);
    files_->setGeometry(QRect(16 + 3, 6 + 3, static_cast<int>(w), 30));
    outline_->setGeometry(QRect(16 + 3 + static_cast<int>(w), 6 + 3, static_cast<int>(w), 30));
    // The two tabs share one indicator position: at 0.25 the files tab is coloured by 0.75 and the
    // outline tab by 0.25.
    files_->set_look(f.files_label, 1 - f.indicator, !f.outline_tab, f.theme);
    outline_->set_look(f.outline_label, f.indicator, f.outline_tab, f.theme);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = theme_;
    const QRectF strip(16, 6, std::max(0, width() - 32), 36);
    components::paint_rounded(p, strip, 10,
                     t.dark ? to_qcolor(t.background) : nav_mix(t.rail, color::with_alpha(t.foreground, 1), 0.065f));
    // w = max(0, (width - 38) / 2) with the sidebar's width: the strip is 32 px narrower.
    const double w = std::max(0.0, (strip.width() - 6) / 2);
    // The same measures as the tabs in set_look, so the box ends exactly under one of them. At 260
    // wide and halfway across, its left edge is 16 + 3 + 55.5 = 74.5.
    const QRectF box(strip.left() + 3 + indicator_ * w, strip.top() + 3, w, 30);
    const QColor shadow = t.dark ? QColor(0, 0, 0, 43) : QColor(22, 32, 44, 25);
    // Painted before the box, which covers all of it but the rim.
    components::paint_rounded(p, box.translated(0, 1).adjusted(-1, -0.5, 1, 1.5), 8, shadow);
    components::paint_rounded(p, box, 7, t.dark ? nav_mix(t.surface, color::with_alpha(t.foreground, 1), 0.13f) : to_qcolor(t.surface));
    QColor edge = to_qcolor(t.foreground);
    edge.setAlphaF(t.dark ? 0.05 : 0.025);
    p.setPen(QPen(edge, 1));
    // Moved in by half a pixel so the 1 px line falls inside the box.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
  }

 private:
  Theme theme_;
  float indicator_ = 0;
};

// The 6 px divider of left-split.
class NavigationDivider : public QWidget {
 public:
  explicit NavigationDivider(QWidget* parent) : QWidget(parent) {
    framework::set_element_id(this, "navigation-split-resizer");
    setCursor(Qt::SizeVerCursor);
    // A click gives the divider the keyboard, so that its keys can move the split; Tab passes it
    // by.
    setFocusPolicy(Qt::ClickFocus);
  }
  // Points at the sidebar's own handlers_, so callbacks assigned after construction are seen here.
  NavigationHandlers* handlers = nullptr;
  bool dark = false;
  float alpha = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QColor base = dark ? QColor(0, 0, 0) : QColor(25, 38, 45);
    QColor top = base, bottom = base;
    top.setAlphaF(std::clamp(alpha, 0.0f, 1.0f));
    // The end keeps the base colour with no alpha, so the shade fades out without changing its
    // tint.
    bottom.setAlphaF(0);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(rect(), g);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    setFocus(Qt::MouseFocusReason);
    // The position is sent in window coordinates, because divider_press compares it with bounds
    // kept in those.
    if (handlers && handlers->divider_press) handlers->divider_press(QPointF(mapTo(window(), e->position().toPoint())));
    e->accept();
  }
  void keyPressEvent(QKeyEvent* e) override {
    // The handler decides: a key it does not use goes on to QWidget and from there to the parents.
    if (handlers && handlers->divider_key &&
        handlers->divider_key(framework::key_name(e->key()), e->modifiers().testFlag(Qt::ShiftModifier))) {
      e->accept();
      return;
    }
    QWidget::keyPressEvent(e);
  }
};

// The 5 px grip on the sidebar's right edge.
class NavigationWidthGrip : public QWidget {
 public:
  explicit NavigationWidthGrip(QWidget* parent) : QWidget(parent) {
    framework::set_element_id(this, "navigation-width-resizer");
    setCursor(Qt::SizeHorCursor);
  }
  NavigationHandlers* handlers = nullptr;

 protected:
  // Starts the drag without a position, since the width is worked out from the pointer and the
  // column's left edge. The moves that follow arrive through the sidebar's event filter.
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    if (handlers && handlers->width_press) handlers->width_press();
    e->accept();
  }
};

// Builds the children without placing them; set_frame does that. The controller assigns its
// callbacks after this returns, so each one is tested when it is called.
NavigationSidebar::NavigationSidebar(QWidget* parent) : QWidget(parent), theme_(theme::current()) {
  framework::set_element_id(this, "navigation-sidebar");
  home_ = new components::SidebarHomeTitle(false, this);
  connect(home_, &QAbstractButton::clicked, this, [this] {
    if (handlers_.home) handlers_.home();
  });
  tabs_ = new NavigationTabHeader(this);
  connect(tabs_->files_, &QAbstractButton::clicked, this, [this] {
    if (handlers_.tab) handlers_.tab(false);
  });
  connect(tabs_->outline_, &QAbstractButton::clicked, this, [this] {
    if (handlers_.tab) handlers_.tab(true);
  });
  files_slot_ = new QWidget(this);
  framework::set_element_id(files_slot_, "navigation-files");
  outline_region_ = new QWidget(this);
  framework::set_element_id(outline_region_, "navigation-outline-region");
  divider_ = new NavigationDivider(this);
  divider_->handlers = &handlers_;
  grip_ = new NavigationWidthGrip(this);
  grip_->handlers = &handlers_;
}

// Takes the filter off the application if the sidebar is destroyed in the middle of a drag.
NavigationSidebar::~NavigationSidebar() { set_drag_tracking(false); }

QWidget* NavigationSidebar::divider() const { return divider_; }

// Lays out the whole sidebar from one frame: the title row, the tab strip if the layout has one,
// then the two sides in what is left. The caller reads the sides' visibility afterwards to decide
// what to fill.
void NavigationSidebar::set_frame(const NavigationFrame& f) {
  // The same frame at the same size changes nothing. The size is compared as well, because the
  // geometry below comes from it.
  if (shown_ && *shown_ == f && shown_size_ == size()) return;
  shown_ = f;
  shown_size_ = size();
  theme_ = f.theme;
  const int w = width(), h = height();
  home_->setGeometry(8, 1, std::max(0, w - 16), 28);
  int top = kHeaderHeight;
  const bool tabs = f.layout == NavigationLayout::LeftTabs;
  tabs_->setVisible(tabs);
  if (tabs) {
    tabs_->setGeometry(0, top, w, kTabBlockHeight);
    tabs_->set_look(f);
    top += kTabBlockHeight;
  }
  // With tabs in a sidebar 600 high this starts at 30 + 48 = 78 and is 522 high; without them it
  // starts at 30.
  const QRect content(0, top, w, std::max(0, h - top));
  auto fade = [](QWidget* widget, float pulse) {
    // At rest the effect is removed, which also deletes it, so the content paints directly again.
    if (pulse >= 1) {
      widget->setGraphicsEffect(nullptr);
      return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
      effect = new QGraphicsOpacityEffect(widget);
      widget->setGraphicsEffect(effect);
    }
    // Opacity runs from 0.78 at pulse 0 to 1 at pulse 1, so the new content is dimmed but does not
    // vanish.
    effect->setOpacity(0.78 + 0.22 * pulse);
  };
  // Widgets keep their visibility unless the layout changes it: hiding a focused one would
  // drop the keyboard.
  bool divider_shown = false;
  switch (f.layout) {
    case NavigationLayout::RightOutline:
      files_slot_->setGeometry(content);
      files_slot_->show();
      outline_region_->hide();
      break;
    case NavigationLayout::LeftTabs: {
      // The new tab's content slides in by 4 px.
      const QRect shifted = content.translated(static_cast<int>(std::lround(-4 * (1 - f.pulse))), 0);
      QWidget* shown = f.outline_tab ? outline_region_ : files_slot_;
      QWidget* other = f.outline_tab ? files_slot_ : outline_region_;
      other->hide();
      shown->setGeometry(shifted);
      fade(shown, f.pulse);
      // The hidden side loses its effect too, so it does not come back dimmed.
      fade(other, 1);
      shown->show();
      break;
    }
    case NavigationLayout::LeftSplit:
      // Clears effects that a tab change may have left when the layout was switched during its
      // pulse.
      fade(files_slot_, 1);
      fade(outline_region_, 1);
      if (f.split_collapsed) {
        files_slot_->setGeometry(content);
        files_slot_->show();
        outline_region_->hide();
        break;
      }
      {
        // The files pane, the 6 px divider and the outline are stacked. In a sidebar 600 high with
        // a split top of 240, the divider is at 270 and the outline takes 324 from 276 down.
        const int split_top = static_cast<int>(std::lround(f.split_top));
        files_slot_->setGeometry(content.left(), content.top(), w, split_top);
        files_slot_->show();
        divider_->setGeometry(0, content.top() + split_top, w, 6);
        divider_->dark = f.theme.dark;
        divider_->alpha = f.divider_alpha;
        framework::set_widget_tooltip(divider_, f.resize_tooltip);
        divider_shown = true;
        // A new alpha alone does not change the geometry, so the repaint has to be asked for.
        divider_->update();
        const int below = content.top() + split_top + 6;
        outline_region_->setGeometry(0, below, w, std::max(0, h - below));
        outline_region_->show();
      }
      break;
  }
  divider_->setVisible(divider_shown);
  // The grip lies over the last 5 px of the content, so it is raised above its siblings to receive
  // the press.
  grip_->setGeometry(w - 5, 0, 5, h);
  grip_->raise();
  update();
}

// Calls with the state already set do nothing, so the controller can repeat it on each frame
// without installing the filter again.
void NavigationSidebar::set_drag_tracking(bool on) {
  if (on == tracking_) return;
  tracking_ = on;
  if (on) {
    // The filter sits on the application because Qt sends the moves of a drag to the widget that
    // was pressed, not to the sidebar.
    qApp->installEventFilter(this);
  } else {
    qApp->removeEventFilter(this);
  }
}

// While a drag runs, takes mouse moves and releases for widgets of this window and turns them into
// handler calls. Other events go through untouched.
bool NavigationSidebar::eventFilter(QObject* watched, QEvent* event) {
  if (!tracking_) return false;
  const auto type = event->type();
  if (type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // Qt also sends mouse events to window objects that are not widgets; those pass here, as do
  // widgets of other windows.
  if (!widget || widget->window() != window()) return false;
  auto* e = static_cast<QMouseEvent*>(event);
  // Each event reaches the filter once per widget it passes; the window's own coordinates.
  const QPointF at = window()->mapFromGlobal(e->globalPosition().toPoint());
  if (type == QEvent::MouseMove) {
    // The buttons go along so the controller can end a drag whose release was missed.
    if (handlers_.move) handlers_.move(at, e->buttons());
  } else if (e->button() == Qt::LeftButton) {
    // The handler ends the drag, which turns tracking off from inside this call.
    if (handlers_.release) handlers_.release();
  }
  // Swallowed, so nothing under the pointer reacts during a drag; that includes the release of
  // other buttons, which does not end it.
  return true;
}

void NavigationSidebar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // MiniVeil paints with the same colour to fade the sidebar out, so the two must stay alike.
  p.fillRect(rect(), to_qcolor(theme_.rail));
}

}  // namespace kova::workspace_panels
