// The toolbar strip and the popup list: retained widgets that paint from the theme of the frame
// they were last given.
#include "workspace_panels/toolbar_view.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "app/fonts.h"
#include "components/slider.h"
#include "framework/element.h"
#include "framework/focus.h"
#include "framework/surface.h"
#include "framework/keyboard.h"
#include "themes/color.h"
#include "themes/transition.h"

namespace kova::workspace_panels {

namespace {

using color::to_qcolor;
using components::Icon;


// The fill is the surface with a tenth of the accent mixed in. The accent's alpha is set to 1
// first, so a translucent theme accent does not change the mix.
QColor active_background(const Theme& t) {
  return to_qcolor(color::mix_hsla(t.surface, color::with_alpha(t.accent, 1.0f), 0.10f));
}

// Used for the strip's slider and the one in the popup, so both look alike. It is applied again
// with each new theme, because the style holds copies of the colours.
components::SliderStyle width_slider_style(const Theme& t) {
  components::SliderStyle s;
  s.track = t.border;
  s.fill = t.accent;
  s.ring = t.accent;
  s.knob = t.surface;
  s.knob_radius = 6;
  s.track_thickness = 4;
  return s;
}

// The compact content-width control: icon and "n%" in a bordered box.
class WidthCompact : public components::Control {
 public:
  // Only the height is fixed here, as the width depends on the label and is set in set_look. The
  // control is reached with Tab but takes no focus on a click, so the editor keeps the keyboard.
  explicit WidthCompact(QWidget* parent) : Control("content-width-compact", parent) {
    setFixedHeight(28);
    setFocusPolicy(Qt::TabFocus);
  }
  // Dimming changes only the painting and the hover effect. The control stays enabled, so whoever
  // receives its click has to decide whether it may act.
  void set_look(int percent, bool dimmed, const Theme& theme) {
    percent_ = percent;
    dimmed_ = dimmed;
    theme_ = theme;
    const QFontMetrics m(components::ui_font(12));
    // Left padding, icon, gap, measured text and right padding: 34 pixels plus the text. A label
    // going from "90%" to "100%" style widths would otherwise be cut off, so the box is measured
    // again for each percent.
    setFixedWidth(7 + 15 + 5 + m.horizontalAdvance(label()) + 7);
    update();
  }
  // In window coordinates, as the popup's fallback anchor needs them. When the control is
  // activated from the keyboard with no mouse press recorded, the centre stands in.
  QPointF click_point() const {
    return pressed_ ? *pressed_ : QPointF(mapTo(window(), rect().center()));
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // Stored before the base class handles the press, so the point is there by the time a click is
    // reported.
    pressed_ = QPointF(mapTo(window(), e->position().toPoint()));
    Control::mousePressEvent(e);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (dimmed_) p.setOpacity(0.48);
    QPainterPath path;
    // The half-pixel inset puts the centre of the 1 pixel outline in the middle of a pixel, which
    // keeps the border sharp and inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    if (hovered() && !dimmed_) p.fillPath(path, to_qcolor(theme_.hover_background));
    p.setPen(QPen(to_qcolor(theme_.border), 1));
    p.drawPath(path);
    const QColor ink = to_qcolor(theme_.muted_foreground);
    components::paint_icon(p, Icon::AlignHorizontalSpaceAround, QRectF(7, (height() - 15) / 2.0, 15, 15), ink);
    p.setFont(components::ui_font(12));
    p.setPen(ink);
    // The 34 taken off the width is the same padding, icon and gap that set_look added, so exactly
    // the measured text width remains.
    p.drawText(QRectF(7 + 15 + 5, 0, width() - 34, height()), Qt::AlignLeft | Qt::AlignVCenter, label());
  }

 private:
  QString label() const { return QString::number(percent_) + "%"; }
  int percent_ = 60;
  bool dimmed_ = false;
  Theme theme_;
  std::optional<QPointF> pressed_;
};

// The full content-width control: icon, "n%" and the slider; it takes the keys itself.
class WidthFull : public QWidget {
 public:
  explicit WidthFull(QWidget* parent) : QWidget(parent) {
    framework::set_element_id(this, "content-width");
    framework::make_tab_stop(this);
    // The widths add up to 148: 18 for the icon, 34 for the percent, 88 for the slider and two
    // gaps of 4. The strip places the slider at 60 by the same sum, so a change here must be made
    // there as well.
    setFixedSize(18 + 4 + 34 + 4 + 88, 28);
  }
  void set_look(int percent, bool dimmed, const Theme& theme) {
    percent_ = percent;
    theme_ = theme;
    // The effect is swapped only when the state changes, so an ordinary update does not create a
    // new effect object each time.
    if (dimmed != dimmed_) {
      dimmed_ = dimmed;
      if (dimmed) {
        // An effect on the widget also covers its children, so the slider fades with the text.
        // Painter opacity, as the compact control uses it, would reach only what paintEvent draws
        // here.
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.48);
        setGraphicsEffect(effect);
      } else {
        // Qt deletes the installed effect when it is replaced, so nothing else has to free it.
        setGraphicsEffect(nullptr);
      }
    }
    update();
  }
  // Returns whether the key was used; an unused one goes on to the default handling.
  std::function<bool(std::string_view)> on_key;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = to_qcolor(theme_.muted_foreground);
    components::paint_icon(p, Icon::AlignHorizontalSpaceAround, QRectF(1, (height() - 16) / 2.0, 16, 16), ink);
    p.setFont(components::ui_font(13));
    p.setPen(ink);
    // Starts after the icon and its gap, at 22, and ends at 56, which leaves the 4 pixel gap
    // before the slider.
    p.drawText(QRectF(22, 0, 34, height()), Qt::AlignCenter, QString::number(percent_) + "%");
  }
  void keyPressEvent(QKeyEvent* e) override {
    const std::string key = framework::key_name(e->key());
    if (on_key && on_key(key)) {
      e->accept();
      return;
    }
    QWidget::keyPressEvent(e);
  }

 private:
  int percent_ = 60;
  bool dimmed_ = false;
  Theme theme_;
};

}  // namespace

// ---- icon button ----

ToolbarIconButton::ToolbarIconButton(std::string key, components::Icon icon, QWidget* parent)
    : Control(key, parent), key_(std::move(key)), icon_(icon), theme_(theme::current()) {
  setFixedSize(32, 28);
  // A click on a tool must not take the keyboard from the document, since the tool acts on the
  // selection there.
  setFocusPolicy(Qt::NoFocus);
  // The left margin goes with the 2 pixels that paintEvent takes off the box, so this button's
  // face is 30 pixels wide and sits slightly apart from its neighbour.
  if (key_ == "hide-toolbar") setContentsMargins(2, 0, 0, 0);
}

// The theme is stored and a repaint asked for on every call. The enabled state and the cursor are
// touched only when active or disabled has changed.
void ToolbarIconButton::set_look(bool active, bool disabled, const Theme& theme) {
  theme_ = theme;
  update();
  if (active == active_ && disabled == disabled_) return;
  active_ = active;
  disabled_ = disabled;
  // Read-only: no click reaches the handler, and the pointer says so.
  setEnabled(!disabled);
  setCursor(disabled ? Qt::ForbiddenCursor : Qt::PointingHandCursor);
  update();
}

// The place of the last mouse press in window coordinates, or the centre if there was none. The
// click handlers pass it on as the position at which something opens.
QPointF ToolbarIconButton::click_point() const {
  return pressed_at_ ? *pressed_at_ : QPointF(mapTo(window(), rect().center()));
}

void ToolbarIconButton::mousePressEvent(QMouseEvent* event) {
  // Recorded ahead of the base class, so a click that follows from this press already finds it.
  pressed_at_ = QPointF(mapTo(window(), event->position().toPoint()));
  Control::mousePressEvent(event);
}

// Layers go from back to front: active fill, hover fill, icon. On an active button the hover fill
// covers the active one, and the icon keeps the strong accent in both cases.
void ToolbarIconButton::paintEvent(QPaintEvent*) {
  const Theme& t = theme_;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (disabled_) p.setOpacity(0.45);
  const bool hover = hovered() && !disabled_;
  QRectF box(rect());
  if (key_ == "hide-toolbar") box.adjust(2, 0, 0, 0);
  QColor ink = to_qcolor(t.muted_foreground);
  if (active_) {
    components::paint_rounded(p, box, 4, active_background(t));
    ink = to_qcolor(t.accent_strong);
  }
  if (hover) {
    components::paint_rounded(p, box, 4, to_qcolor(t.hover_background));
    ink = to_qcolor(t.accent_strong);
    // This button alone gets an outline, and only under the pointer.
    if (key_ == "hide-toolbar") {
      p.setPen(QPen(to_qcolor(t.border), 1));
      p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
  }
  // The icon size depends on the button's key. The icon is centred in the box and not in the
  // widget, so it follows the 2 pixel shift of the hide button.
  const double size = toolbar::icon_size(key_);
  components::paint_icon(p, icon_, QRectF(box.center().x() - size / 2, box.center().y() - size / 2, size, size), ink);
}

// ---- mode segment ----

class ToolbarModeIndicatorView : public QWidget {
 public:
  explicit ToolbarModeIndicatorView(QWidget* parent) : QWidget(parent) {
    framework::set_element_id(this, "toolbar-mode-indicator");
    // The indicator is decoration, so the mouse passes through it to the widgets around it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(34 + 8, 28 + 8);  // room for the shadow
  }
  Theme theme;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The visible box is the size of one mode button and sits 4 pixels in from each edge, which is
    // the room left for the shadow. The segment subtracts those 4 pixels when it places the
    // widget.
    const QRectF box(4, 4, 34, 28);
    const QColor shadow = theme.dark ? QColor(0, 0, 0, 46) : QColor(22, 32, 44, 20);
    // The shadow is three rounded boxes, widest and faintest first. At i = 3 the box grows by 2.1
    // pixels with a third of the alpha, at i = 1 by 0.7 with the full alpha. Moved down by 1 pixel
    // the widest reaches 3.1, which stays within the 4 pixel margin.
    for (int i = 3; i >= 1; --i) {
      QColor c = shadow;
      c.setAlphaF(shadow.alphaF() / i);
      components::paint_rounded(p, box.translated(0, 1).adjusted(-i * 0.7, -i * 0.7, i * 0.7, i * 0.7), 4 + i, c);
    }
    components::paint_rounded(p, box, 4, to_qcolor(theme.surface));
  }
};

// One button of the mode segment. A selected button paints only its icon in the strong accent; the
// box behind it is the separate indicator, which can slide between buttons.
class ToolbarModeButton : public components::Control {
 public:
  ToolbarModeButton(const std::string& key, Icon icon, QWidget* parent) : Control(key, parent), icon_(icon) {
    setFixedSize(34, 28);
    setFocusPolicy(Qt::NoFocus);
  }
  void set_look(bool selected, const Theme& theme) {
    selected_ = selected;
    theme_ = theme;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor ink = to_qcolor(theme_.muted_foreground);
    if (selected_) {
      // No fill here, and none on hover either, since it would cover the indicator below.
      ink = to_qcolor(theme_.accent_strong);
    } else if (hovered()) {
      components::paint_rounded(p, QRectF(rect()), 4, to_qcolor(theme_.hover_background));
      ink = to_qcolor(theme_.accent_strong);
    }
    components::paint_icon(p, icon_, QRectF((width() - 17) / 2.0, (height() - 17) / 2.0, 17, 17), ink);
  }

 private:
  Icon icon_;
  bool selected_ = false;
  Theme theme_;
};

// The framed group of mode buttons. From back to front it has its own background, the sliding
// indicator and the buttons. A button's position in the array is the mode number it reports and is
// compared with, so the order of kModes must not change on its own.
class ToolbarModeSegment : public QWidget {
 public:
  explicit ToolbarModeSegment(QWidget* parent) : QWidget(parent) {
    framework::set_element_id(this, "toolbar-mode-segment");
    indicator_ = new ToolbarModeIndicatorView(this);
    static constexpr std::pair<const char*, Icon> kModes[] = {
        {"mode-semantic", Icon::BookOpenText}, {"mode-source", Icon::CodeXml}, {"mode-split", Icon::Columns2}};
    for (size_t i = 0; i < 3; ++i) {
      buttons_[i] = new ToolbarModeButton(kModes[i].first, kModes[i].second, this);
      // The buttons stand at x = 2, 36 and 70. The step of 34 must equal the one used for the
      // indicator's offset, or the indicator stops beside its button.
      buttons_[i]->move(2 + 34 * static_cast<int>(i), 2);
      connect(buttons_[i], &QAbstractButton::clicked, this, [this, i] {
        // The click only reports the mode. The selection is redrawn when set_look is given the new
        // one.
        if (on_mode) on_mode(static_cast<uint8_t>(i));
      });
    }
    // Gives the segment a size and its buttons a theme before the first frame arrives.
    set_look(0, false, 0, theme::current(), {});
  }
  std::function<void(uint8_t)> on_mode;
  void set_look(uint8_t mode, bool pair, float offset, const Theme& theme, const std::array<QString, 3>& tips) {
    theme_ = theme;
    // In a pair the split mode is not offered. The segment then shrinks from 2 + 102 + 2 = 106
    // pixels to 72.
    buttons_[2]->setVisible(!pair);
    const int n = pair ? 2 : 3;
    setFixedSize(2 + 34 * n + 2, 32);
    for (size_t i = 0; i < 3; ++i) {
      buttons_[i]->set_look(mode == i, theme);
      framework::set_widget_tooltip(buttons_[i], tips[i]);
    }
    indicator_->theme = theme;
    // The offset counts from the first button. An offset of 34 puts the widget at x = 32, and its
    // box, 4 pixels further in, at 36, exactly behind the second button.
    indicator_->move(2 + static_cast<int>(std::lround(offset)) - 4, 2 - 4);
    // Keeps the indicator behind the buttons, so their icons are painted over it.
    indicator_->lower();
    indicator_->update();
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.fillPath(path, to_qcolor(theme_.rail));
    p.setPen(QPen(to_qcolor(theme_.border), 1));
    p.drawPath(path);
  }

 private:
  ToolbarModeIndicatorView* indicator_ = nullptr;
  std::array<ToolbarModeButton*, 3> buttons_{};
  Theme theme_;
};

// ---- strip ----

ToolbarStrip::ToolbarStrip(QWidget* parent) : QWidget(parent), theme_(theme::current()) {
  // The whole set of child widgets is made here once. set_frame later only shows, hides and
  // updates them, so the pointers stay valid for the strip's lifetime.
  framework::set_element_id(this, "toolbar");
  setFixedHeight(toolbar::kStripHeight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 0, 16, 0);
  row->setSpacing(0);
  auto* tools = new QHBoxLayout();
  tools->setSpacing(4);
  tools->setContentsMargins(0, 0, 0, 0);
  for (size_t i = 0; i < toolbar::kToolCount; ++i) {
    const auto& look = toolbar::kTools[i];
    tools_[i] = new ToolbarIconButton(std::string(look.key), look.icon, this);
    tools->addWidget(tools_[i]);
    // The handlers are looked up at the time of the click, so they can be filled in after
    // construction, as the controller does. An empty one makes the button do nothing.
    connect(tools_[i], &QAbstractButton::clicked, this, [this, i] {
      if (handlers_.tool) handlers_.tool(i, tools_[i]->click_point());
    });
  }
  more_ = new ToolbarIconButton("more-tools", Icon::ChevronDown, this);
  tools->addWidget(more_);
  connect(more_, &QAbstractButton::clicked, this, [this] {
    if (handlers_.more) handlers_.more(more_->click_point());
  });
  // Takes up the spare width, so the tools stay packed at the left and the other group at the
  // right edge.
  tools->addStretch(1);
  row->addLayout(tools, 1);

  group_ = new QWidget(this);
  framework::set_element_id(group_, "toolbar-right-group");
  auto* group = new QHBoxLayout(group_);
  group->setSpacing(4);
  group->setContentsMargins(0, 0, 0, 0);
  // Adds a button at the current end of the right group, so the order of the calls is the order on
  // screen. These buttons share one handler, which tells them apart by their key.
  auto button = [this, group](const char* id, Icon icon) {
    auto* b = new ToolbarIconButton(id, icon, group_);
    group->addWidget(b);
    connect(b, &QAbstractButton::clicked, this, [this, b] {
      if (handlers_.button) handlers_.button(b->key(), b->click_point());
    });
    return b;
  };
  search_ = button("search", Icon::Search);
  // Both width controls exist side by side, and set_frame shows one of them, depending on the
  // space.
  auto* compact = new WidthCompact(group_);
  width_compact_ = compact;
  group->addWidget(compact);
  connect(compact, &QAbstractButton::clicked, this, [this, compact] {
    if (handlers_.width_compact) handlers_.width_compact(compact->click_point());
  });
  auto* full = new WidthFull(group_);
  width_full_ = full;
  // With no handler the answer is false, and the key goes on to the default handling.
  full->on_key = [this](std::string_view key) { return handlers_.width_key && handlers_.width_key(key); };
  width_slider_ = components::slider(
      "content-width-slider", width_slider_style(theme_), 0,
      [this](double fraction, bool dragging) {
        if (handlers_.width_slider) handlers_.width_slider(fraction, dragging);
      },
      full);
  // The surrounding control is the tab stop and handles the keys; a focusable slider would add a
  // second stop for the same value.
  width_slider_->setFocusPolicy(Qt::NoFocus);
  // The slider is placed by hand in the last 88 pixels of the full control, starting at 60. The
  // label is painted in the part before it.
  width_slider_->setGeometry(18 + 4 + 34 + 4, 0, 88, 28);
  group->addWidget(full);
  modes_ = new ToolbarModeSegment(group_);
  modes_->on_mode = [this](uint8_t mode) {
    if (handlers_.mode) handlers_.mode(mode);
  };
  group->addWidget(modes_);
  split_guide_ = button("split-guide", Icon::ScanLine);
  outline_ = button("outline", Icon::ListTree);
  hide_ = button("hide-toolbar", Icon::ChevronUp);
  row->addWidget(group_, 0);
}

// The control that popups should anchor to. isVisible is also false while a parent is hidden, so
// the full control is returned for a strip that is not on screen.
QWidget* ToolbarStrip::width_control() const { return width_compact_->isVisible() ? width_compact_ : width_full_; }

// The child's rectangle in window coordinates, or nothing for a null or hidden child. isHidden
// looks at the child's own state, so a hidden parent does not by itself make the result empty.
std::optional<QRectF> ToolbarStrip::window_bounds(const QWidget* child) const {
  if (!child || child->isHidden() || !window()) return std::nullopt;
  return QRectF(QPointF(child->mapTo(window(), QPoint(0, 0))), QSizeF(child->size()));
}

void ToolbarStrip::set_frame(const ToolbarFrame& f) {
  // Most of the work is skipped when the frame equals the last one. During a drag the update goes
  // through regardless.
  if (shown_ && *shown_ == f && !width_slider_->dragging()) return;
  shown_ = f;
  theme_ = f.theme;
  for (size_t i = 0; i < toolbar::kToolCount; ++i) {
    // The first count tools are shown. With a count of 12 these are tools 0 to 11, and the
    // more-tools button appears for the rest.
    tools_[i]->setVisible(i < f.fit.count);
    tools_[i]->set_look(f.active[i], f.tools_disabled, f.theme);
    framework::set_widget_tooltip(tools_[i], f.tooltips[i]);
  }
  more_->setVisible(f.fit.count < toolbar::kToolCount);
  // Locked together with the tools, because its popup only leads to more of them.
  more_->set_look(f.more_active, f.tools_disabled, f.theme);
  framework::set_widget_tooltip(more_, f.more_tooltip);
  group_->setContentsMargins(f.fit.group_margin ? 16 : 0, 0, 0, 0);
  search_->set_look(f.search_active, false, f.theme);
  framework::set_widget_tooltip(search_, f.search_tooltip);
  width_compact_->setVisible(f.fit.compact);
  width_full_->setVisible(!f.fit.compact);
  // The casts rely on the constructor having stored exactly these two types. Both controls are
  // updated, the hidden one too, so that it is current when the layout switches.
  static_cast<WidthCompact*>(width_compact_)->set_look(f.width_percent, f.split_mode, f.theme);
  static_cast<WidthFull*>(width_full_)->set_look(f.width_percent, f.split_mode, f.theme);
  framework::set_widget_tooltip(width_compact_, f.width_tooltip);
  framework::set_widget_tooltip(width_full_, f.width_tooltip);
  width_slider_->set_style(width_slider_style(f.theme));
  // While dragging, the knob follows the pointer. Setting the value back would make it jump to
  // whole percents: a fraction of 0.51 is stored as 68 percent, which comes back as 23 / 45, about
  // 0.511.
  if (!width_slider_->dragging()) width_slider_->set_value(f.slider_fraction);
  // In split mode the slider is really disabled, while the two width controls are only shown
  // dimmed.
  width_slider_->setEnabled(!f.split_mode);
  modes_->set_look(f.mode, f.pair, f.indicator_offset, f.theme, f.mode_tooltips);
  split_guide_->setVisible(f.split_mode);
  split_guide_->set_look(f.split_guide_active, false, f.theme);
  framework::set_widget_tooltip(split_guide_, f.split_guide_tooltip);
  outline_->setVisible(f.outline_button);
  outline_->set_look(f.outline_active, false, f.theme);
  framework::set_widget_tooltip(outline_, f.outline_tooltip);
  hide_->set_look(false, false, f.theme);
  framework::set_widget_tooltip(hide_, f.hide_tooltip);
  update();
}

void ToolbarStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The whole strip is filled with the surface colour, and the child widgets paint on top of it.
  p.fillRect(rect(), to_qcolor(theme_.surface));
}

// ---- popup list ----

namespace {
// These heights are used by sizeHint, row_rect and paintEvent alike. A row drawn with another
// height would no longer line up with the area that reacts to a press.
constexpr int kPopupRowHeight = 30;
// A header line: 13 px text with 6 px above it and 8 px below.
constexpr int kPopupTitleHeight = 32;
constexpr int kPopupPadding = 6;
// The width of the slider popup. Lists of rows use the width given to set_rows.
constexpr int kPopupWidth = 220;
// The width popup: 10 px padding and gap, the header line, then the slider.
constexpr int kWidthPadding = 10;
// With the slider height and three times the padding this makes the popup 20 + 24 + 30 = 74 pixels
// high.
constexpr int kWidthHeaderHeight = 20;
constexpr int kWidthSliderHeight = 24;
}  // namespace

ToolbarPopupList::ToolbarPopupList(QWidget* parent) : QWidget(parent), theme_(theme::current()) {
  framework::set_element_id(this, "toolbar-popup");
  // The list can hold the keyboard, which keyPressEvent needs to receive the arrow and enter keys.
  setFocusPolicy(Qt::StrongFocus);
}

// Switches the widget to a list of rows. Clearing the two width texts is what marks the change,
// since sizeHint and paintEvent look at them to tell the two forms apart.
void ToolbarPopupList::set_rows(std::vector<ToolbarPopupRow> rows, uint32_t highlighted, const Theme& theme,
                                int width) {
  rows_ = std::move(rows);
  rows_width_ = width;
  highlighted_ = highlighted;
  theme_ = theme;
  width_title_.clear();
  width_percent_.clear();
  // The slider is kept for later use and only hidden, as it would otherwise lie over the rows.
  if (slider_) slider_->hide();
  // sizeHint reads the rows, the width and the texts, so they have to be set before this call.
  setFixedSize(sizeHint());
  update();
}

// The counterpart of set_rows: rows are emptied and the header texts set, which makes the widget
// take the size and look of the width popup.
void ToolbarPopupList::set_slider(double fraction, const QString& title, int percent, const Theme& theme) {
  theme_ = theme;
  rows_.clear();
  width_title_ = title;
  width_percent_ = QString::number(percent) + "%";
  // Made on first use and kept. Later calls only update it, so a drag in progress is not cut off
  // by a redraw.
  if (!slider_) {
    slider_ = components::slider(
        "compact-width-slider", width_slider_style(theme), fraction,
        [this](double f, bool dragging) {
          if (on_slider) on_slider(f, dragging);
        },
        this);
    slider_->setFocusPolicy(Qt::NoFocus);
  }
  slider_->set_style(width_slider_style(theme));
  // As on the strip, the value is left alone during a drag, so rounding to whole percents does not
  // pull the knob from the pointer.
  if (!slider_->dragging()) slider_->set_value(fraction);
  // Below the header: y is 10 + 20 + 10 = 40, and the slider is 220 - 20 = 200 pixels wide.
  slider_->setGeometry(kWidthPadding, kWidthPadding + kWidthHeaderHeight + kWidthPadding, kPopupWidth - 2 * kWidthPadding,
                       kWidthSliderHeight);
  slider_->show();
  setFixedSize(sizeHint());
  update();
}

// The formula popup with its two rows is 12 + 60 = 72 pixels high. The diagram popup with two
// titles and eight choices comes to 12 + 64 + 240 = 316.
QSize ToolbarPopupList::sizeHint() const {
  if (!width_title_.isEmpty() || !width_percent_.isEmpty()) {
    return {kPopupWidth, 3 * kWidthPadding + kWidthHeaderHeight + kWidthSliderHeight};
  }
  // A list with neither rows nor header texts still gets a small box instead of a size of nearly
  // nothing.
  if (rows_.empty()) return {160, 40};
  int h = 2 * kPopupPadding;
  for (const auto& r : rows_) h += r.kind == ToolbarPopupRow::Kind::Title ? kPopupTitleHeight : kPopupRowHeight;
  return {rows_width_, h};
}

// The argument is the place in the list, titles included, not the choice index. In the diagram
// popup row 3 starts at 6 + 32 + 30 + 32 = 100. A place past the end gives an empty rectangle
// below the last row.
QRect ToolbarPopupList::row_rect(uint32_t list_row) const {
  int y = kPopupPadding;
  for (uint32_t i = 0; i < rows_.size(); ++i) {
    const int h = rows_[i].kind == ToolbarPopupRow::Kind::Title ? kPopupTitleHeight : kPopupRowHeight;
    if (i == list_row) return QRect(0, y, width(), h);
    y += h;
  }
  return QRect(0, y, width(), 0);
}

void ToolbarPopupList::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Only the slider form has this text. The row list is empty then, so the loop below draws
  // nothing.
  if (!width_percent_.isEmpty()) {
    const QRectF header(kWidthPadding, kWidthPadding, width() - 2 * kWidthPadding, kWidthHeaderHeight);
    p.setFont(components::ui_font(13, 700));
    p.setPen(to_qcolor(theme_.foreground));
    p.drawText(header, Qt::AlignLeft | Qt::AlignVCenter, width_title_);
    p.setFont(components::ui_font(13));
    p.setPen(to_qcolor(theme_.accent_strong));
    p.drawText(header, Qt::AlignRight | Qt::AlignVCenter, width_percent_);
  }
  int y = kPopupPadding;
  for (const auto& r : rows_) {
    if (r.kind == ToolbarPopupRow::Kind::Title) {
      p.setFont(components::ui_font(13, 700));
      p.setPen(to_qcolor(theme_.muted_foreground));
      // Taking 14 off the height leaves 18 pixels for the text, which sits 6 below the top of the
      // line.
      p.drawText(QRectF(kPopupPadding + 8, y + 6, width() - 2 * kPopupPadding - 16, kPopupTitleHeight - 14),
                 Qt::AlignLeft | Qt::AlignVCenter, r.label);
      y += kPopupTitleHeight;
      // Titles leave the loop here. Their index is 0, so without this step they could be
      // highlighted along with choice 0.
      continue;
    }
    const QRectF box(kPopupPadding, y, width() - 2 * kPopupPadding, kPopupRowHeight);
    // A disabled row is drawn faint as a whole, including its hint. It also gets no highlight,
    // even if the highlighted index points at it.
    p.setOpacity(r.enabled ? 1.0 : 0.48);
    if (r.enabled && r.index == highlighted_) components::paint_rounded(p, box, 4, to_qcolor(theme_.hover_background));
    double x = box.left() + 8;
    const QColor ink = to_qcolor(r.index == highlighted_ && r.enabled ? theme_.accent_strong : theme_.foreground);
    if (r.icon) {
      components::paint_icon(p, *r.icon, QRectF(x, box.center().y() - 8, 16, 16), ink);
      // Moves the label past the 16 pixel icon and an 8 pixel gap. Rows without an icon start at
      // the left edge of that space.
      x += 24;
    }
    p.setFont(components::ui_font(13));
    p.setPen(ink);
    // The label and the hint share one rectangle, one aligned left and the other right, so a long
    // label would run into the hint.
    p.drawText(QRectF(x, y, box.right() - x - 8, kPopupRowHeight), Qt::AlignLeft | Qt::AlignVCenter, r.label);
    if (!r.hint.isEmpty()) {
      p.setFont(components::ui_font(12));
      p.setPen(to_qcolor(theme_.muted_foreground));
      p.drawText(QRectF(x, y, box.right() - x - 8, kPopupRowHeight), Qt::AlignRight | Qt::AlignVCenter, r.hint);
    }
    // Reset for the next line, because a title does not set an opacity of its own.
    p.setOpacity(1.0);
    y += kPopupRowHeight;
  }
}

// A row is committed on the press and not on the release.
void ToolbarPopupList::mousePressEvent(QMouseEvent* event) {
  const int y = static_cast<int>(event->position().y());
  for (uint32_t i = 0; i < rows_.size(); ++i) {
    const auto& r = rows_[i];
    // Only the height of the press counts. The test uses the middle of the widget for x, so a
    // press in the side padding hits the row next to it.
    if (r.kind != ToolbarPopupRow::Kind::Choice || !row_rect(i).contains(QPoint(width() / 2, y))) continue;
    // A disabled row accepts the press but does nothing, so the popup stays open. After the
    // callback nothing more is read from the row, since the callback may lead to the list being
    // closed or refilled.
    if (r.enabled && on_commit) on_commit(r.index);
    event->accept();
    return;
  }
  // Titles and the padding above and below the rows end up here.
  QWidget::mousePressEvent(event);
}

void ToolbarPopupList::keyPressEvent(QKeyEvent* event) {
  const std::string key = framework::key_name(event->key());
  // The owner decides whether the key is used. Anything it turns down, such as a single letter,
  // gets the default handling.
  if (on_key && on_key(key)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace kova::workspace_panels
