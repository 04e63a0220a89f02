/*
 * Paints the hand-drawn controls and the frames of their menus, and keeps the little state that
 * painting needs. A state setter stores its value and calls update(); the paint handler then reads
 * the current theme afresh, derives the colours and draws through paint_rounded, paint_box and
 * draw_label, with the focus ring last. Hover is tracked once in Control and read by its
 * subclasses. Select goes further: set_open builds a menu inside a popover, and the select forgets
 * both when either side closes them. shadow_outset and paint_box_shadow have to agree on how far a
 * shadow reaches.
 */
#include "components/widgets.h"
#include "components/box_shadow.h"

#include <QKeyEvent>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

#include "app/fonts.h"
#include "framework/element.h"
#include "framework/focus.h"
#include "framework/focus_ring.h"
#include "framework/overlay.h"
#include "framework/surface.h"
#include "i18n/interface_texts.h"
#include "themes/transition.h"

namespace kova::components {

namespace {

using color::to_qcolor;

}  // namespace

QFont ui_font(double px, int weight) {
  QFont f;
  f.setFamilies(label_families(fonts::ui_font_family(), {}));
  // QFont refuses a pixel size of zero or less, hence the lower bound of 1.
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
  // QFont takes pixel sizes only as integers, so 12.5 is first rounded to 13 px and then replaced
  // by 12.5 * 0.75 = 9.375 points, which is 12.5 px at 96 dpi. After that pixelSize() returns -1,
  // so code that computes from pixelSize() needs a font made with a whole size.
  if (px != std::floor(px)) f.setPointSizeF(px * 0.75);  // 12.5 px
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

namespace {

// Elides before drawing, so text wider than the box ends in "…" instead of running over its
// neighbours. The painter keeps the font and pen set here.
void draw_label(QPainter& p, const QRectF& box, const QString& text, const QFont& font, const QColor& ink,
                Qt::Alignment align) {
  p.setFont(font);
  p.setPen(ink);
  const QFontMetricsF m(font);
  p.drawText(box, align | Qt::AlignVCenter | Qt::TextSingleLine, m.elidedText(text, Qt::ElideRight, box.width()));
}

}  // namespace

// fillPath ignores the painter's pen, so no outline is drawn. No render hint is set either:
// callers switch antialiasing on first, or the corners come out jagged.
void paint_rounded(QPainter& p, const QRectF& r, double radius, const QColor& fill) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  p.fillPath(path, fill);
}

QStringList label_families(const std::string& family, const std::vector<std::string>& fallbacks) {
  QStringList out{QString::fromStdString(family)};
  for (const auto& f : fallbacks) out << QString::fromStdString(f);
  // A caller that passes fallbacks gets exactly its own list, in its own order.
  if (family == "Segoe UI" && fallbacks.empty()) out << "Microsoft YaHei";
  return out;
}

// Fields that a case leaves alone keep the defaults of ButtonLook: Primary and Ghost have no
// border, and Disabled has no hover, so its background stays the same under the pointer. The
// cursor depends on the variant alone, which lets set_variant ask with any theme.
ButtonLook button_look(ButtonVariant variant, const Theme& t) {
  ButtonLook l;
  switch (variant) {
    case ButtonVariant::Primary:
      l.background = t.accent_fill;
      l.text = t.on_accent;
      l.hover = color::mix_hsla(t.accent_fill, t.foreground, 0.12f);
      break;
    case ButtonVariant::Secondary:
      l.background = t.surface;
      l.text = t.foreground;
      l.border = t.border;
      l.hover = t.hover_background;
      break;
    case ButtonVariant::Ghost:
      l.background = Hsla{};
      l.text = t.foreground;
      l.hover = t.hover_background;
      break;
    case ButtonVariant::Disabled:
      l.background = t.surface;
      l.text = t.foreground;
      l.border = t.border;
      l.cursor = Qt::ForbiddenCursor;
      l.opacity = 0.55;
      break;
  }
  return l;
}

// One clamped progress drives both the track colour and the knob: 0.5 puts the knob at 3 + 18 *
// 0.5 = 12. At 1 it stands at 21, and its 18 px end at 39, which leaves the same 3 px of the 42 px
// track on the right as there are on the left at 0.
SwitchLook switch_look(float progress, const Theme& t) {
  const float p = std::clamp(progress, 0.0f, 1.0f);
  const Hsla off = color::mix_hsla(t.background, t.muted_foreground, 0.16f);
  return {color::mix_hsla(off, t.accent, p), 3.0 + 18.0 * p, t.dark ? t.foreground : t.background};
}

// The order matters: an opaque fill hides the part of the shadow under the box, and the border
// goes over the fill. save and restore keep the pen, brush and antialiasing set here out of the
// caller's later drawing.
void paint_box(QPainter& p, const QRectF& rect, double radius, const QColor& background, std::optional<QColor> border,
               const color::BoxShadow* shadow) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (shadow) paint_box_shadow(p, rect, radius, *shadow);
  paint_rounded(p, rect, radius, background);
  if (border) {
    QPainterPath frame;
    // A 1 px pen straddles its path, so the path is pulled in by half a pixel to keep the whole
    // stroke inside rect.
    frame.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.setPen(QPen(*border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(frame);
  }
  p.restore();
}

void paint_box_shadow(QPainter& p, const QRectF& rect, double radius, const color::BoxShadow& shadow) {
  if (shadow.color.a <= 0) return;
  // A soft shadow: rings fading out over the blur radius.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QColor c = to_qcolor(shadow.color);
  const int steps = std::max(1, static_cast<int>(shadow.blur / 2));
  // With blur 15 and spread -3 there are 7 rings: the outermost grows by -3 + 15 * 7 / 14 = 4.5
  // px, the innermost by about -1.9. The outer reach is thus spread + blur / 2, the figure
  // shadow_outset uses; change both together, or the shadow no longer fits the room left for it.
  for (int i = steps; i >= 1; --i) {
    const double grow = shadow.spread + shadow.blur * i / (2.0 * steps);
    QColor ring = c;
    // Each ring carries an equal share of the alpha. Where all of them overlap they add up to
    // roughly the full colour, and towards the edge fewer overlap, which makes the fade.
    ring.setAlphaF(c.alphaF() / steps);
    paint_rounded(p, rect.translated(shadow.x, shadow.y).adjusted(-grow, -grow, grow, grow), radius + grow, ring);
  }
  p.restore();
}

// Hand cursor and tab stop are the common defaults; subclasses with a disabled or inert state
// replace the cursor afterwards.
Control::Control(const std::string& id, QWidget* parent) : QAbstractButton(parent) {
  framework::set_element_id(this, id);
  setCursor(Qt::PointingHandCursor);
  framework::make_tab_stop(this);
}

// The paint handlers draw hover themselves from this flag, so a change needs update() or it would
// stay unseen until some other repaint.
void Control::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void Control::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

// ---- text button -------------------------------------------------------------------

Button::Button(const std::string& id, const QString& label, std::optional<Icon> icon, ButtonVariant variant,
               QWidget* parent)
    : Control(id, parent), icon_(icon), variant_(variant) {
  setText(label);
  // Goes through the setter so that cursor and enabled state match the variant from the start.
  set_variant(variant);
  setFixedHeight(30);
}

void Button::set_variant(ButtonVariant variant) {
  variant_ = variant;
  setCursor(button_look(variant, Theme::builtin_default()).cursor);
  // The variant decides the enabled state: each call overwrites an earlier direct setEnabled(), so
  // a button is disabled by giving it the Disabled variant.
  setEnabled(variant != ButtonVariant::Disabled);
  updateGeometry();
  update();
}

QFont Button::label_font() const { return ui_font(13, 600); }

void Button::set_icon_only(bool icon_only) {
  // Without an icon the request turns into false. paintEvent dereferences icon_ whenever
  // icon_only_ is set and relies on this.
  icon_only = icon_only && icon_;
  // Set ahead of the early return, because a repeated call with the same mode still has to pick up
  // a changed label.
  framework::set_widget_tooltip(this, icon_only ? text() : QString());
  if (icon_only == icon_only_) return;
  icon_only_ = icon_only;
  updateGeometry();
  update();
}

// Ignores icon_only_, so a caller can ask what the labelled form needs while only the icon shows.
// A 40.2 px label with an icon gives 12 + 21 + 40.2 + 12 = 85.2, rounded up to 86. paintEvent lays
// out with the same 12, 15 and 6, so they have to change together.
int Button::labelled_width() const {
  const double label = QFontMetricsF(label_font()).horizontalAdvance(text());
  const double icon = icon_ ? 15 + 6 : 0;
  return static_cast<int>(std::ceil(12 + icon + label + 12));
}

QSize Button::sizeHint() const {
  if (icon_only_) return {30, 30};
  return {labelled_width(), 30};
}

void Button::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  const ButtonLook l = button_look(variant_, t);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Fades box, icon and label alike; it goes back to 1 further down so that the focus ring is
  // drawn at full strength.
  p.setOpacity(l.opacity);
  const Hsla bg = hovered() && l.hover ? *l.hover : l.background;
  paint_box(p, QRectF(rect()), 7, to_qcolor(bg), l.border ? std::optional(to_qcolor(*l.border)) : std::nullopt);
  const QColor ink = to_qcolor(l.text);
  double x = 12;
  if (icon_only_) {
    paint_icon(p, *icon_, QRectF((width() - 15) / 2.0, (height() - 15) / 2.0, 15, 15), ink);
  } else {
    if (icon_) {
      paint_icon(p, *icon_, QRectF(x, (height() - 15) / 2.0, 15, 15), ink);
      x += 15 + 6;
    }
    draw_label(p, QRectF(x, 0, width() - x - 12, height()), text(), label_font(), ink, Qt::AlignLeft);
  }
  p.setOpacity(1);
  // An accent ring would vanish on the primary button's accent fill.
  if (hasFocus())
    framework::paint_focus_ring(p, QRectF(rect()), 7,
                                to_qcolor(variant_ == ButtonVariant::Primary ? t.foreground : t.accent));
}

// ---- icon button -------------------------------------------------------------------

IconButton::IconButton(const std::string& id, Icon icon, bool active, QWidget* parent)
    : Control(id, parent), icon_(icon), active_(active) {
  setFixedSize(22, 22);
}

void IconButton::set_active(bool active) {
  active_ = active;
  update();
}

void IconButton::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Hover wins over active for the background, while the icon's colour still tells an active
  // button apart.
  if (hovered()) paint_rounded(p, QRectF(rect()), 5, to_qcolor(t.hover_background));
  else if (active_) paint_rounded(p, QRectF(rect()), 5, to_qcolor(t.sidebar_active));
  paint_icon(p, icon_, QRectF((width() - 14) / 2.0, (height() - 14) / 2.0, 14, 14),
             to_qcolor(active_ ? t.accent_strong : t.muted_foreground));
  if (hasFocus()) framework::paint_focus_ring(p, QRectF(rect()), 5, to_qcolor(t.accent));
}

// ---- check row ----------------------------------------------------------------------

CheckRow::CheckRow(const std::string& id, const QString& label, bool checked, QWidget* parent)
    : Control(id, parent), checked_(checked) {
  setText(label);
  setFixedHeight(28);
}

void CheckRow::set_checked(bool checked) {
  checked_ = checked;
  update();
}

// Counts the check mark's room even while unchecked, so ticking a row does not change the width it
// asks for.
QSize CheckRow::sizeHint() const {
  return {static_cast<int>(8 + QFontMetricsF(ui_font(12.5)).horizontalAdvance(text()) + 8 + 14 + 8), 28};
}

void CheckRow::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (hovered()) paint_rounded(p, QRectF(rect()), 5, to_qcolor(t.hover_background));
  else if (checked_) paint_rounded(p, QRectF(rect()), 5, to_qcolor(t.sidebar_active));
  // The mark takes its room from the label: in a row 100 px wide the label gets 100 - 8 - 30 = 62
  // px when checked and 84 px otherwise.
  const double right = checked_ ? 8 + 14 + 8 : 8;
  draw_label(p, QRectF(8, 0, width() - 8 - right, height()), text(), ui_font(12.5),
             to_qcolor(checked_ ? t.accent_strong : t.foreground), Qt::AlignLeft);
  if (checked_) paint_icon(p, Icon::Check, QRectF(width() - 8 - 14, (height() - 14) / 2.0, 14, 14), to_qcolor(t.accent));
  if (hasFocus()) framework::paint_focus_ring(p, QRectF(rect()), 5, to_qcolor(t.accent));
}

// ---- segment -------------------------------------------------------------------------

Segment::Segment(const std::string& id, const QString& label, bool selected, bool enabled, QWidget* parent)
    : Control(id, parent), selected_(selected), enabled_(enabled) {
  setText(label);
  setCursor(enabled ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
  setEnabled(enabled);
  // Equal shares of the row whatever the label lengths.
  QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // Ignored makes the layout disregard the width in sizeHint, and the equal stretch then divides
  // the row. A label that does not fit its share is elided in paintEvent.
  policy.setHorizontalStretch(1);
  setSizePolicy(policy);
  setMinimumWidth(0);
  setFixedHeight(static_cast<int>(Theme::builtin_default().control_height_md));
}

void Segment::set_selected(bool selected) {
  selected_ = selected;
  update();
}

QSize Segment::sizeHint() const {
  // The 8 px are the two 4 px insets that paintEvent takes off the label's box.
  return {static_cast<int>(8 + QFontMetricsF(ui_font(13, 650)).horizontalAdvance(text())),
          static_cast<int>(theme::current().control_height_md)};
}

void Segment::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Selection wins over hover. enabled_ is fixed at construction, and a segment built disabled
  // shows no hover at all.
  if (selected_) paint_rounded(p, QRectF(rect()), t.radius_sm, to_qcolor(t.accent_fill));
  else if (enabled_ && hovered()) paint_rounded(p, QRectF(rect()), t.radius_sm, to_qcolor(t.hover_background));
  draw_label(p, QRectF(rect()).adjusted(4, 0, -4, 0), text(), ui_font(13, 650),
             to_qcolor(selected_ ? t.on_accent : t.muted_foreground), Qt::AlignHCenter);
  // On the selected segment's accent fill the ring takes the text's colour, set in so that the
  // fill frames it: at the edge it would merge with the light group around the segment.
  if (hasFocus() && selected_) framework::paint_inner_focus_ring(p, QRectF(rect()), t.radius_sm, to_qcolor(t.on_accent));
  else if (hasFocus()) framework::paint_focus_ring(p, QRectF(rect()), t.radius_sm, to_qcolor(t.accent));
}

// ---- switch --------------------------------------------------------------------------

Switch::Switch(const std::string& id, float progress, QWidget* parent) : Control(id, parent), progress_(progress) {
  setFixedSize(42, 24);
}

// Stores the value as given, and progress() returns it that way; only switch_look clamps it, at
// paint time.
void Switch::set_progress(float progress) {
  progress_ = progress;
  update();
}

void Switch::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  const SwitchLook l = switch_look(progress_, t);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paint_rounded(p, QRectF(0, 0, 42, 24), 12, to_qcolor(l.track));
  // 18 px across with radius 9 makes the knob a circle, 3 px from the top and bottom of the 24 px
  // track.
  paint_box(p, QRectF(l.knob_left, 3, 18, 18), 9, to_qcolor(l.knob), std::nullopt, &t.shadow_raised);
  // An accent ring on a switch that is on would vanish into its track.
  if (hasFocus()) framework::paint_focus_ring(p, QRectF(0, 0, 42, 24), 12, to_qcolor(progress_ >= 0.5f ? t.foreground : t.accent));
}

// ---- select --------------------------------------------------------------------------

namespace {

// The open menu: the rows in a padded column. The popover around it draws the
// menu's box and shadow and scrolls it when it is taller than the room.
class SelectMenu : public QWidget {
 public:
  SelectMenu() {
    framework::set_element_id(this, "select-menu");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(0);
  }
};

}  // namespace

// Each side gets the shadow's outer reach shifted by the offset, rounded up and never below zero.
// With spread -3, blur 15, x 0 and y 10 the reach is 4.5: left and right get 5, the bottom
// ceil(14.5) = 15, and the top 0, since 4.5 - 10 is negative. An invisible shadow takes no room,
// just as paint_box_shadow draws nothing for it.
QMargins shadow_outset(const color::BoxShadow& shadow) {
  if (shadow.color.a <= 0) return {};
  const double reach = shadow.spread + shadow.blur / 2.0;
  auto side = [&](double offset) { return std::max(0, static_cast<int>(std::ceil(reach + offset))); };
  return {side(-shadow.x), side(-shadow.y), side(shadow.x), side(shadow.y)};
}

framework::PopoverFrame floating_menu_frame() {
  framework::PopoverFrame frame;
  for (const auto& shadow : kLargeFloatingShadow) {
    const QMargins m = shadow_outset(shadow);
    // The room has to hold both shadows, so each side takes the larger of the two needs, not their
    // sum.
    frame.outset = QMargins(std::max(frame.outset.left(), m.left()), std::max(frame.outset.top(), m.top()),
                            std::max(frame.outset.right(), m.right()), std::max(frame.outset.bottom(), m.bottom()));
  }
  frame.paint = [](QPainter& p, const QRectF& box) {
    const Theme now = theme::current();
    constexpr double kRadius = 8;
    // paint_box takes one shadow at a time. This pass has a transparent fill and adds only the
    // first shadow; the next one adds the second and then lays fill and border over both, so the
    // two cannot be swapped.
    paint_box(p, box, kRadius, Qt::transparent, std::nullopt, &kLargeFloatingShadow[0]);
    paint_box(p, box, kRadius, to_qcolor(now.surface), to_qcolor(now.border), &kLargeFloatingShadow[1]);
  };
  return frame;
}

framework::PopoverFrame dropdown_menu_frame(const Theme& t) {
  framework::PopoverFrame frame;
  // The outset is fixed when the frame is made, while the paint function looks the theme up again
  // on each call and captures nothing from `t`.
  frame.outset = shadow_outset(t.shadow_floating);
  frame.paint = [](QPainter& p, const QRectF& box) {
    const Theme now = theme::current();  // the theme when painted
    // The themes' menu colour is slightly translucent, meant over a blurred backdrop; with no
    // blur here the text behind would show through, so it is laid over the surface colour.
    QColor fill = to_qcolor(now.surface);
    fill.setAlpha(255);
    const QColor menu = to_qcolor(now.dropdown_background);
    const double a = menu.alphaF();
    // Source-over blending by hand, per channel: a menu red of 0.2 at alpha 0.9 over a surface red
    // of 1.0 gives 0.2 * 0.9 + 1.0 * 0.1 = 0.28. The result is fully opaque.
    fill.setRgbF(menu.redF() * a + fill.redF() * (1 - a), menu.greenF() * a + fill.greenF() * (1 - a),
                 menu.blueF() * a + fill.blueF() * (1 - a), 1.0);
    paint_box(p, box, now.radius_md, fill, to_qcolor(now.dropdown_border), &now.shadow_floating);
  };
  return frame;
}

Select::Select(const std::string& id, const QString& label, int width, QWidget* parent)
    : Control(id, parent), width_(width) {
  setText(label);
  setFixedSize(width, static_cast<int>(Theme::builtin_default().control_height_md));
}

Select::~Select() {
  // The menu goes with its select; its close callback belonged to the select's owner.
  if (popover_) {
    // The callback's guarded pointer still finds the select at this point, so the callback is
    // cleared before closing; otherwise closing could run the owner's on_close in the middle of
    // destruction.
    popover_->on_closed({});
    popover_->close_popover();
  }
}

void Select::set_label(const QString& label) {
  setText(label);
  update();
}

bool Select::is_open() const { return !popover_.isNull(); }

QSize Select::sizeHint() const { return {width_, static_cast<int>(theme::current().control_height_md)}; }

// The two ways to close differ: a close through this method does not run on_close, because the
// caller already knows, while a popover that closes by itself does.
void Select::set_open(bool open, std::vector<QWidget*> options, std::function<void()> on_close) {
  if (!open) {
    if (popover_) {
      popover_->on_closed({});
      popover_->close_popover();
    }
    // With the callback cleared nobody else resets these, so it is done here. The lines also hold
    // for a select that was not open.
    popover_ = nullptr;
    menu_ = nullptr;
    update();
    return;
  }
  // An open menu stays as it is, and `options` and `on_close` go unused; new rows need a
  // set_open(false) first.
  if (popover_) return;
  auto* menu = new SelectMenu;
  // addWidget reparents each row into the menu, so the rows are destroyed along with it.
  for (QWidget* option : options) menu->layout()->addWidget(option);
  auto* pop = new framework::Popover(window(), this);
  framework::set_element_id(pop, "select-enter");
  pop->set_swallow_outside_press(true);
  pop->set_vertical_scroll(true);
  pop->set_scrollbar_color(to_qcolor(theme::current().scrollbar_thumb_idle));
  pop->set_frame(dropdown_menu_frame(theme::current()));
  pop->set_box_width(width_);
  pop->set_content(menu);
  // Guarded pointers turn null when their object is destroyed, so the callback can tell whether
  // the select and the popover still exist.
  QPointer<Select> self(this);
  QPointer<framework::Popover> closing(pop);
  pop->on_closed([self, closing, on_close = std::move(on_close)] {
    if (!self) return;
    // Escape from the open menu gives the keyboard back to the drop-down.
    if (closing && closing->closed_by_escape() && closing->closed_with_focus()) self->setFocus(Qt::PopupFocusReason);
    self->popover_ = nullptr;
    self->menu_ = nullptr;
    self->update();
    // Runs last, with the state already reset: the owner sees is_open() as false and can call
    // set_open again, and nothing here touches the select afterwards.
    if (on_close) on_close();
  });
  popover_ = pop;
  menu_ = menu;
  pop->set_entrance(motion::reduce_motion());
  pop->open();
  update();
}

void Select::keyPressEvent(QKeyEvent* event) {
  // The keypad modifier is left out of this mask, so Enter on the numeric keypad counts as a plain
  // key.
  const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier));
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (plain && !is_open()) {
        // Opens nothing directly: click() emits the button's signals, and whoever listens calls
        // set_open with the rows. While the menu is open, or with a modifier held, the key goes on
        // to the base class.
        click();
        event->accept();
        return;
      }
      break;
    default:
      break;
  }
  Control::keyPressEvent(event);
}

void Select::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Hsla bg = hovered() ? t.hover_background : t.surface;
  paint_box(p, QRectF(rect()), t.radius_sm, to_qcolor(bg), to_qcolor(is_open() ? t.accent : t.border));
  // At a width of 200 the label runs from 10 to 170 and the chevron from 176 to 190, which leaves
  // a 6 px gap between them and 10 px at the right edge.
  draw_label(p, QRectF(10, 0, width() - 10 - 14 - 10 - 6, height()), text(), ui_font(14), to_qcolor(t.foreground),
             Qt::AlignLeft);
  paint_icon(p, Icon::ChevronDown, QRectF(width() - 10 - 14, (height() - 14) / 2.0, 14, 14),
             to_qcolor(t.muted_foreground));
  if (hasFocus()) framework::paint_focus_ring(p, QRectF(rect()), t.radius_sm, to_qcolor(t.accent));
}

// ---- floating panel and home title ---------------------------------------------------

FloatingPanel::FloatingPanel(const std::string& id, QWidget* parent) : QWidget(parent) {
  framework::set_element_id(this, id);
}

void FloatingPanel::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  QPainter p(this);
  // A widget's painting is clipped to its own rectangle, so the shadow has to fit inside it. The
  // visible box is therefore smaller than the widget, and content placed in the panel has to allow
  // for the same outset.
  paint_box(p, QRectF(rect()).marginsRemoved(shadow_outset(t.shadow_floating)), 10, to_qcolor(t.surface),
            to_qcolor(t.border), &t.shadow_floating);
}

SidebarHomeTitle::SidebarHomeTitle(bool active, QWidget* parent) : Control("sidebar-home", parent) {
  setFixedHeight(28);
  set_active(active);
}

void SidebarHomeTitle::set_active(bool active) {
  active_ = active;
  // The arrow marks the title of the page already open as nothing to press; the control itself
  // stays enabled.
  setCursor(active ? Qt::ArrowCursor : Qt::PointingHandCursor);
  update();
}

void SidebarHomeTitle::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Unlike the icon button, active wins here, so an active title does not react to the pointer.
  if (active_) paint_rounded(p, QRectF(rect()), 4, to_qcolor(t.sidebar_active));
  else if (hovered()) paint_rounded(p, QRectF(rect()), 4, QColor(128, 128, 128, 20));  // the same grey in every theme
  const QColor ink = to_qcolor(active_ ? t.accent : t.muted_foreground);
  paint_icon(p, Icon::House, QRectF(12, (height() - 14) / 2.0, 14, 14), ink);
  const auto label = i18n::ui_text("home.title");
  // The label starts at 12 + 14 + 6 = 32 and ends 12 px before the right edge. Its text is looked
  // up on each paint and converted with an explicit length, so it needs no terminating zero.
  draw_label(p, QRectF(12 + 14 + 6, 0, width() - 32 - 12, height()),
             QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())), ui_font(14, 600), ink,
             Qt::AlignLeft);
}

// ---- truncated label -----------------------------------------------------------------

std::vector<LabelRun> label_runs(std::size_t n, std::optional<TruncatedLabel::Highlight> h) {
  // Without a highlight one plain run covers the whole text, even an empty one.
  if (!h) return {{0, n, false}};
  // Clamping keeps the runs inside the text and in order. For n = 10, {4, 20} gives 0-4 plain and
  // 4-10 highlighted, and a reversed {3, 1} becomes the empty 3-3. The highlighted run is pushed
  // even when empty, which is why paintEvent skips runs whose start equals their end.
  const std::size_t start = std::min(h->start, n);
  const std::size_t end = std::clamp(h->end, start, n);
  std::vector<LabelRun> runs;
  if (start > 0) runs.push_back({0, start, false});
  runs.push_back({start, end, true});
  if (end < n) runs.push_back({end, n, false});
  return runs;
}

TruncatedLabel::TruncatedLabel(const std::string& text, QWidget* parent) : QWidget(parent), text_(text) {
  setFixedHeight(20);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The highlight stays in place and applies to the new text's bytes; label_runs clamps it if the
// new text is shorter.
void TruncatedLabel::set_text(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  updateGeometry();  // the size hint follows the text
  update();
}

void TruncatedLabel::set_highlight(std::optional<Highlight> range, QColor color) {
  highlight_ = range;
  highlight_color_ = color;
  update();
}

QFont TruncatedLabel::label_font() const { return ui_font(13); }

QSize TruncatedLabel::sizeHint() const {
  // Rounded up, so that a label given exactly this width is not elided.
  return {static_cast<int>(std::ceil(QFontMetricsF(label_font()).horizontalAdvance(QString::fromStdString(text_)))), 20};
}

QString TruncatedLabel::shown_text() const {
  if (width() <= 0) return {};
  return QFontMetricsF(label_font()).elidedText(QString::fromStdString(text_), Qt::ElideRight, width());
}

void TruncatedLabel::paintEvent(QPaintEvent*) {
  if (width() <= 0) return;
  const Theme t = theme::current();
  QPainter p(this);
  const QFont font = label_font();
  const QFontMetricsF m(font);
  const QString shown = shown_text();
  const QString full = QString::fromStdString(text_);
  // 13 px * 1.25 = 16.25, rounded to 16, and y = (20 - 16) / 2 = 2. This needs the whole pixel
  // size that label_font sets.
  const double line = std::round(font.pixelSize() * 1.25);
  const double y = (height() - line) / 2;
  if (highlight_) {
    // Highlight backgrounds where the highlighted bytes still show.
    for (const auto& run : label_runs(text_.size(), highlight_)) {
      if (!run.highlighted || run.start == run.end) continue;
      // The range counts UTF-8 bytes, but QString counts UTF-16 units, so each end is converted by
      // decoding the text before it: byte 5 of "café!" is position 4.
      const qsizetype a = QString::fromUtf8(text_.data(), static_cast<qsizetype>(run.start)).size();
      const qsizetype b = QString::fromUtf8(text_.data(), static_cast<qsizetype>(run.end)).size();
      // A cut text ends in "…", which takes one position and stands for no character of the
      // original. With "config…" shown, 6 positions are visible, so a highlight from 4 to 9 is
      // painted from 4 to 6, and one that starts at 6 or later is skipped.
      const qsizetype visible = shown == full ? shown.size() : std::max<qsizetype>(0, shown.size() - 1);
      if (a >= visible) continue;
      const double x0 = m.horizontalAdvance(full.left(a));
      const double x1 = m.horizontalAdvance(full.left(std::min(b, visible)));
      p.fillRect(QRectF(x0, y, x1 - x0, line), highlight_color_);
    }
  }
  // Drawn after the highlight rectangles, which would otherwise cover the text.
  draw_label(p, QRectF(0, y, width(), line), shown, font, to_qcolor(t.foreground), Qt::AlignLeft);
}

}  // namespace kova::components
