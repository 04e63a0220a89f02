// The shared controls: text and icon buttons, check rows, segments, switches,
// selects with their menu, floating panels, the sidebar's home title and the
// truncated one-line label. Each paints itself from the current theme; the view
// that creates it owns its state (checked, selected, open, progress) and sets
// it again after each change.
//
//   auto* save = new Button("dialog-save", tr("Save"), Icon::Save, ButtonVariant::Primary, row);
//   framework::bind_to_action(save, {"workspace::Save", nullptr});
//   auto* sw = new Switch("autosave", 1.0f, row);
//   select->set_open(true, {opt_a, opt_b}, [this] { close_select(); });
//
// The looks are pure functions of the theme (button_look, switch_look) so
// tests check colours without pixels.
#pragma once

#include <QAbstractButton>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/overlay.h"
#include "themes/theme.h"
#include "components/icons.h"
#include "components/motion.h"

namespace kova::framework {
class Popover;
}

namespace kova::components {

enum class ButtonVariant : std::uint8_t { Primary = 0, Secondary = 1, Ghost = 2, Disabled = 3 };

struct ButtonLook {
  Hsla background;
  Hsla text;
  std::optional<Hsla> border;  // 1 px
  std::optional<Hsla> hover;   // none: no hover style
  Qt::CursorShape cursor = Qt::PointingHandCursor;
  double opacity = 1;
};
ButtonLook button_look(ButtonVariant variant, const Theme& theme);

struct SwitchLook {
  Hsla track;
  double knob_left = 3;
  Hsla knob;
};
// Progress 0 (off) .. 1 (on), clamped; the knob travels from left 3 to left 21.
// The knob is the theme's background; a dark theme's background would vanish on
// its dark track, so there the knob takes the foreground and stands out lighter
// than its track, as the light theme's does.
SwitchLook switch_look(float progress, const Theme& theme);

// The room a box's shadow takes outside the box, per side.
QMargins shadow_outset(const color::BoxShadow& shadow);

// The interface font at `px` pixels (fractional sizes kept) and `weight`.
QFont ui_font(double px, int weight = 400);
// A rounded rectangle filled with `fill`, no border.
void paint_rounded(QPainter& p, const QRectF& r, double radius, const QColor& fill);

// The box every panel-like control paints: shadow, background and border.
void paint_box(QPainter& p, const QRectF& rect, double radius, const QColor& background,
               std::optional<QColor> border, const color::BoxShadow* shadow = nullptr);

// The large floating shadow of menus: two black shadows at 10 % opacity.
inline constexpr std::array<color::BoxShadow, 2> kLargeFloatingShadow = {
    color::BoxShadow{{0, 0, 0, 0.1f}, 0, 10, 15, -3},
    color::BoxShadow{{0, 0, 0, 0.1f}, 0, 4, 6, -4},
};

// A floating menu's box: the large floating shadow, radius 8, the theme's `surface` with a
// 1 px `border` (the colours of the theme when painted).
framework::PopoverFrame floating_menu_frame();
// A drop-down menu's box: the theme's `shadowFloating` (its outset from `t`), radius `radiusMd`,
// `dropdownBackground` (made opaque over `surface`) with a 1 px `dropdownBorder` (the colours
// of the theme when painted).
framework::PopoverFrame dropdown_menu_frame(const Theme& t);

// A control that paints itself; hover and press come from QAbstractButton.
class Control : public QAbstractButton {
  Q_OBJECT

 public:
  Control(const std::string& id, QWidget* parent);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool hovered() const { return hovered_; }

 private:
  bool hovered_ = false;
};

class Button : public Control {
  Q_OBJECT

 public:
  Button(const std::string& id, const QString& label, std::optional<Icon> icon, ButtonVariant variant,
         QWidget* parent = nullptr);
  void set_variant(ButtonVariant variant);
  ButtonVariant variant() const { return variant_; }
  // Only the icon, 30 x 30, with the label as its tooltip: for a row too narrow for the labels.
  // Called again after a new label so the tooltip follows it. Without an icon the label stays.
  void set_icon_only(bool icon_only);
  bool icon_only() const { return icon_only_; }
  QSize sizeHint() const override;
  // The width the button takes with its label shown.
  int labelled_width() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont label_font() const;
  std::optional<Icon> icon_;
  ButtonVariant variant_;
  bool icon_only_ = false;
};

class IconButton : public Control {
  Q_OBJECT

 public:
  IconButton(const std::string& id, Icon icon, bool active, QWidget* parent = nullptr);
  void set_active(bool active);
  QSize sizeHint() const override { return {22, 22}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Icon icon_;
  bool active_;
};

// A row of an option list; checked rows show the check mark.
class CheckRow : public Control {
  Q_OBJECT

 public:
  CheckRow(const std::string& id, const QString& label, bool checked, QWidget* parent = nullptr);
  void set_checked(bool checked);
  bool is_checked() const { return checked_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool checked_;
};

// One segment of a segmented control; a row's segments share its width equally.
class Segment : public Control {
  Q_OBJECT

 public:
  Segment(const std::string& id, const QString& label, bool selected, bool enabled, QWidget* parent = nullptr);
  void set_selected(bool selected);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool selected_;
  bool enabled_;
};

class Switch : public Control {
  Q_OBJECT

 public:
  Switch(const std::string& id, float progress, QWidget* parent = nullptr);
  void set_progress(float progress);
  float progress() const { return progress_; }
  QSize sizeHint() const override { return {42, 24}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  float progress_;
};

// A drop-down: the trigger, and while open a menu of the caller's option rows
// in a popover below it (above when there is no room) that plays its entrance;
// a menu taller than the room scrolls.
class Select : public Control {
  Q_OBJECT

 public:
  Select(const std::string& id, const QString& label, int width, QWidget* parent = nullptr);
  ~Select() override;
  void set_label(const QString& label);
  // Opens the menu with `options` (reparented into it) or closes it. `on_close`
  // runs when the user presses outside the open menu or presses Escape; after Escape from
  // inside the menu the select has the keyboard again.
  void set_open(bool open, std::vector<QWidget*> options = {}, std::function<void()> on_close = {});
  bool is_open() const;
  QWidget* menu() const { return menu_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Enter, Up and Down open a closed drop-down as Space and a click do.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int width_;
  QPointer<framework::Popover> popover_;
  QPointer<QWidget> menu_;
};

// The surface of a floating panel: the box with its shadow, drawn inset by the
// shadow's outset (shadow_outset of the theme's shadowFloating) from the widget's edges.
class FloatingPanel : public QWidget {
  Q_OBJECT

 public:
  FloatingPanel(const std::string& id, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class SidebarHomeTitle : public Control {
  Q_OBJECT

 public:
  explicit SidebarHomeTitle(bool active, QWidget* parent = nullptr);
  void set_active(bool active);
  QSize sizeHint() const override { return {200, 28}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool active_;
};

// One line that never wraps: cut with "…" when too wide, an optional byte range
// highlighted, centred vertically.
class TruncatedLabel : public QWidget {
  Q_OBJECT

 public:
  struct Highlight {
    std::size_t start = 0;
    std::size_t end = 0;
  };
  TruncatedLabel(const std::string& text, QWidget* parent = nullptr);
  void set_text(const std::string& text);
  void set_highlight(std::optional<Highlight> range, QColor color = {});
  // The text as drawn at the current width (with "…" when cut).
  QString shown_text() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont label_font() const;
  std::string text_;
  std::optional<Highlight> highlight_;
  QColor highlight_color_;
};

// The label runs of a truncated line: the byte ranges before, inside and after
// the highlight, empty runs left out.
struct LabelRun {
  std::size_t start = 0;
  std::size_t end = 0;
  bool highlighted = false;
  bool operator==(const LabelRun&) const = default;
};
std::vector<LabelRun> label_runs(std::size_t text_length, std::optional<TruncatedLabel::Highlight> highlight);

// The family list a label uses: the interface family, with "Microsoft YaHei"
// behind a lone "Segoe UI" so CJK names find their glyphs.
QStringList label_families(const std::string& family, const std::vector<std::string>& fallbacks);

}  // namespace kova::components
