// The shortcut page of the settings window: its search, filter and command list, the popups
// (a command's editor, the More menu, the reference) in their shell, and the recorder's keys.
// The state and what each control does to it are shortcut_page's; this file draws it and keeps
// the focus where the page wants it.
#include <QApplication>
#include <QBoxLayout>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "common/easing.h"
#include "components/motion.h"
#include "components/text_field_view.h"
#include "components/widgets.h"
#include "framework/focus_ring.h"
#include "framework/menu_keys.h"
#include "framework/dispatch.h"
#include "framework/element.h"
#include "framework/overlay.h"
#include "framework/scroll_container.h"
#include "framework/surface.h"
#include "framework/window.h"
#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"
#include "i18n/ui_qtext.h"
#include "settings_window/settings_shortcuts.h"
#include "settings_window/settings_widgets.h"
#include "settings_window/settings_window.h"
#include "shortcuts/shortcut_registry.h"
#include "themes/color.h"
#include "themes/transition.h"

namespace kova::settings_window {

namespace shortcut_view {
namespace {

using color::to_qcolor;

constexpr int kPanelGap = 6;
// Serves both as the key in text_fields_ and as the element id, so the field is found under the
// same name either way.
constexpr const char* kSearchKey = "shortcut-search";

// Passes the length along, so the view need not end in a zero byte.
QString q(std::string_view t) { return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())); }

int page_padding(int window_width) { return settings_pages::is_narrow(window_width) ? 16 : 24; }
// The room the rows are measured against: the window less the navigation and the paddings.
double usable_width(int window_width) {
  // 96 is the narrow 64 px column plus 2 × 16 px of padding, 260 the 212 px column plus 2 × 24 px.
  // A column widened by long titles is not taken into account here. A window of 1000 gives 740,
  // one of 760 gives 664.
  const double less = settings_pages::is_narrow(window_width) ? 96 : 260;
  return std::clamp(window_width - less, 0.0, static_cast<double>(settings_pages::kContentMaxWidth));
}

// With a widget the layout installs itself on it. With null, as for the editor's binding lines, it
// stays free until addLayout adopts it.
QVBoxLayout* vbox(QWidget* w, int spacing, QMargins margins = {}) {
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(margins);
  l->setSpacing(spacing);
  return l;
}
// Has no owner until the caller hands it to another layout with addLayout.
QHBoxLayout* hbox(int spacing) {
  auto* l = new QHBoxLayout;
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  return l;
}

ThemedLabel* label(const QString& text, TextRole role, double px, int weight, QWidget* parent, bool wrap = true) {
  auto* l = new ThemedLabel(text, role, px, weight, parent);
  l->setWordWrap(wrap);
  return l;
}

// One line cut with "…" when the room is short.
class ElidedLabel : public QWidget {
 public:
  ElidedLabel(const QString& text, double px, int weight, QWidget* parent)
      : QWidget(parent), text_(text), font_(settings_font(px, weight)) {
    // Expanding lets the name take the row's spare width, which pushes the dot and the button to
    // the right edge.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  const QString& text() const { return text_; }
  // Asks for the full text, rounded up, so nothing is cut while there is room.
  QSize sizeHint() const override {
    QFontMetricsF m(font_);
    return {static_cast<int>(std::ceil(m.horizontalAdvance(text_))), static_cast<int>(std::ceil(m.height()))};
  }
  // Lets the layout squeeze the label down to 24 px; the missing part is then replaced by "…" at
  // paint time, from the width the label really has.
  QSize minimumSizeHint() const override { return {24, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font_);
    p.setPen(to_qcolor(theme::current().foreground));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetricsF(font_).elidedText(text_, Qt::ElideRight, width()));
  }

 private:
  QString text_;
  QFont font_;
};

// A plain text button: no border, the hover background, a selected look of its own.
class TextButton : public components::Control {
 public:
  TextButton(const std::string& id, const QString& label, double px, int pad_x, int height, QWidget* parent)
      : Control(id, parent), font_(settings_font(px, 500)), pad_x_(pad_x) {
    setText(label);
    setFixedHeight(height);
    setAccessibleName(label);
  }
  // Repaints at once, unlike set_muted, which the callers use right after creating the button,
  // before it is first painted.
  void set_selected(bool selected) {
    selected_ = selected;
    update();
  }
  bool selected() const { return selected_; }
  void set_muted(bool muted) { muted_ = muted; }
  QSize sizeHint() const override {
    // height() is the height fixed in the constructor. A text 40.3 px wide with a padding of 10
    // asks for 41 + 20 = 61 px.
    return {static_cast<int>(std::ceil(QFontMetricsF(font_).horizontalAdvance(text()))) + 2 * pad_x_, height()};
  }
  // Equal to the hint, so a layout does not squeeze the text, which is painted without an
  // ellipsis.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme t = theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Hsla ink = muted_ ? t.muted_foreground : t.foreground;
    // Selection wins over hover and over the muted ink, so a chosen filter looks the same with and
    // without the pointer on it.
    if (selected_) {
      components::paint_rounded(p, QRectF(rect()), 6, to_qcolor(t.sidebar_active));
      ink = t.accent_strong;
    } else if (hovered() || isDown()) {
      components::paint_rounded(p, QRectF(rect()), 6, to_qcolor(t.hover_background));
    }
    p.setFont(font_);
    p.setPen(to_qcolor(ink));
    p.drawText(QRectF(rect()).adjusted(pad_x_, 0, -pad_x_, 0), Qt::AlignCenter | Qt::TextSingleLine, text());
    if (hasFocus()) framework::paint_focus_ring(p, QRectF(rect()), 6, to_qcolor(t.accent));
  }

 private:
  QFont font_;
  int pad_x_;
  bool selected_ = false;
  bool muted_ = false;
};

// A command row's button: the bindings as keycaps (or "Unassigned") and a trailing "···".
class RowButton : public components::Control {
 public:
  RowButton(const std::string& id, const std::vector<std::string>& bindings, int max_width, QWidget* parent)
      : Control(id, parent) {
    setMinimumHeight(38);
    setMaximumWidth(max_width);
    // Maximum lets the button shrink below its hint but not grow past it, so spare width goes to
    // the command's name.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(10, 7, 10, 7);
    line->setSpacing(5);
    if (bindings.empty()) {
      auto* none = label(i18n::ui_qtext("shortcuts.unassigned"), TextRole::Muted, 13, 400, this, false);
      none->setAttribute(Qt::WA_TransparentForMouseEvents);
      line->addWidget(none);
    }
    for (const auto& b : bindings) {
      auto* cap = settings_shortcuts::render_key_label(b, this);
      // The keycaps are child widgets; without this they would take the presses meant for the
      // button around them.
      cap->setAttribute(Qt::WA_TransparentForMouseEvents);
      line->addWidget(cap);
    }
    line->addSpacing(3);
    auto* more = label("···", TextRole::Muted, 14, 400, this, false);
    more->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(more);
    framework::set_widget_tooltip(this, i18n::ui_qtext("shortcuts.edit"));
    QStringList shown;
    for (const auto& b : bindings) shown << q(shortcuts::shown_binding(b));
    // This text is not painted, since the child labels show the bindings. It holds the same
    // content in one string for the accessible name, for example two bindings joined by " / ".
    setText(shown.isEmpty() ? i18n::ui_qtext("shortcuts.unassigned") : shown.join(" / "));
    setAccessibleName(text());
  }
  void set_active(bool active) {
    // render_shortcut_popup sets this on each row at every render, so only a real change costs a
    // repaint.
    if (active_ == active) return;
    active_ = active;
    update();
  }
  bool active() const { return active_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme t = theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset puts the centre of the 1 px line on pixel centres, which keeps it sharp
    // and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (hovered() || active_) p.setBrush(to_qcolor(t.hover_background));
    else p.setBrush(Qt::NoBrush);
    p.setPen(QPen(to_qcolor(active_ ? t.accent : t.border, active_ ? 0.8f : 0.7f), 1));
    p.drawRoundedRect(box, 7, 7);
    if (hasFocus()) framework::paint_focus_ring(p, QRectF(rect()), 7, to_qcolor(t.accent));
  }

 private:
  bool active_ = false;
};

// The modified mark beside a label: a 5 px dot in the accent colour.
class ModifiedDot : public QWidget {
 public:
  ModifiedDot(const std::string& id, QWidget* parent) : QWidget(parent) {
    framework::set_element_id(this, id);
    // The widget is larger than the dot, 2 + 5 + 2 = 9 px, which gives the tooltip a bigger
    // target.
    setFixedSize(9, 9);
    framework::set_widget_tooltip(this, i18n::ui_qtext("shortcuts.modified"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(to_qcolor(theme::current().accent));
    p.drawEllipse(QRectF(2, 2, 5, 5));
  }
};

// A binding of the open command: its keycap, a press records it again.
class KeycapButton : public components::Control {
 public:
  KeycapButton(std::size_t index, const std::string& binding, bool recording_here, QWidget* parent)
      : Control("shortcut-edit-key", parent), recording_here_(recording_here) {
    // Replaces the shared id from the constructor with one that carries the index, so that
    // render_shortcut_popup can find the same keycap again after a rebuild.
    framework::set_element_id(this, "shortcut-edit-key", index);
    // Reached by Tab but not focused by a press; the press handler sends the keyboard to the
    // recorder instead. step_popup_focus selects its stops by this policy.
    setFocusPolicy(Qt::TabFocus);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(4, 3, 4, 3);
    auto* cap = settings_shortcuts::render_key_label(binding, this);
    cap->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(cap);
    setText(cap->text());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    framework::set_widget_tooltip(this, i18n::ui_qtext("shortcuts.record"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme t = theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Fixed when the button is made: starting or ending a recording rebuilds the popup's content
    // and with it this button.
    if (recording_here_) {
      p.setPen(QPen(to_qcolor(t.accent), 1));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    } else if (hovered()) {
      components::paint_rounded(p, QRectF(rect()), 7, to_qcolor(t.hover_background));
    }
    if (hasFocus()) framework::paint_focus_ring(p, QRectF(rect()), 7, to_qcolor(t.accent));
  }

 private:
  bool recording_here_;
};

// The recorder box: 1 px accent border at 60 %, radius 6.
class RecorderBox : public QWidget {
 public:
  explicit RecorderBox(QWidget* parent) : QWidget(parent) { framework::set_element_id(this, "shortcut-recorder-box"); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(to_qcolor(theme::current().accent, 0.6f), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  }
};

// The load warnings: a quiet box of 12 px text.
class Notice : public QWidget {
 public:
  Notice(const QString& text, QWidget* parent) : QWidget(parent) {
    framework::set_element_id(this, "shortcut-warnings");
    auto* l = vbox(this, 0, QMargins(10, 8, 10, 8));
    l->addWidget(label(text, TextRole::Primary, 12, 400, this));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme t = theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(to_qcolor(t.warning, 0.45f), 1));
    p.setBrush(to_qcolor(t.warning, 0.08f));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  }
};

// The command list: scrolls its column of groups, whose height follows the width; the
// column is never wider than the page's content.
class CommandList : public framework::ScrollContainer {
 public:
  // The offset is only remembered here, because the list has no size or content height yet; the
  // first resize applies it.
  CommandList(int pad, float offset, QWidget* parent) : ScrollContainer(parent), pad_(pad), wanted_(offset) {
    framework::set_element_id(this, "shortcut-list");
    set_line_height(40);
  }
  void set_column(QWidget* column) {
    column_ = column;
    set_content(column);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    // What the content does not use goes to the right padding, so the column stays at the left. A
    // list 900 px wide with a pad of 24 has 900 - 48 - 740 = 112 px extra and a column of 740.
    const int extra = std::max(0, width() - 2 * pad_ - settings_pages::kContentMaxWidth);
    set_padding(QMarginsF(pad_, 0, pad_ + extra, 20));
    if (column_ && column_->layout()) {
      // The same width the paddings leave, needed because wrapped text makes the column's height
      // depend on it.
      const int w = std::max(0, width() - 2 * pad_ - extra);
      QLayout* l = column_->layout();
      set_content_height(static_cast<float>(l->hasHeightForWidth() ? l->totalHeightForWidth(w)
                                                                   : l->totalSizeHint().height()));
    }
    // The base class runs after the padding and the content height are set, so that it works with
    // the new values.
    ScrollContainer::resizeEvent(event);
    // Applied once, now that the content has its height, and then dropped; otherwise each later
    // resize would throw the user back to the old place.
    if (wanted_) {
      set_offset(*wanted_);
      wanted_.reset();
    }
  }

 private:
  QWidget* column_ = nullptr;
  int pad_;
  std::optional<float> wanted_;
};

// The popup's panel: the box with the floating shadow, and the recorder's focus handle. Keys
// and presses inside it stay in it.
class PopupPanel : public QWidget {
 public:
  explicit PopupPanel(QWidget* parent) : QWidget(parent) {
    framework::set_element_id(this, "shortcut-recorder");
    // Qt's own Tab chain passes the panel by, so step_popup_focus adds it to the stops by hand.
    // Presses and setFocus still reach it.
    setFocusPolicy(Qt::ClickFocus);
    layout_ = vbox(this, 0);
  }
  // A widget cannot paint outside its rectangle, so the panel is larger than its visible box by
  // this margin, which holds the shadow.
  QMargins outset() const { return components::shadow_outset(theme::current().shadow_floating); }
  void set_content(QWidget* content, int box_width) {
    // The old content may hold the button being clicked: it leaves the tree now (so nothing
    // finds it) and goes once the event has ended.
    clear();
    content_ = content;
    box_width_ = box_width;
    // Read again for each content, so the margins follow the shadow of the current theme.
    layout_->setContentsMargins(outset());
    layout_->addWidget(content);
    content->show();
  }
  QWidget* content() const { return content_; }
  void clear() {
    if (!content_) return;
    content_->hide();
    content_->setParent(nullptr);
    content_->deleteLater();
    content_ = nullptr;
  }
  // The visible box without the shadow margins. It is empty while there is no content, which
  // place() takes as nothing to position.
  QSize box_size() const {
    if (!content_) return {};
    QLayout* l = content_->layout();
    // Wrapped text needs the height for this exact width; the plain hint could be too high or too
    // low.
    const int h = l && l->hasHeightForWidth() ? l->totalHeightForWidth(box_width_) : content_->sizeHint().height();
    return {box_width_, h};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme t = theme::current();
    QPainter p(this);
    const QRectF box = QRectF(rect()).marginsRemoved(QMarginsF(outset()));
    components::paint_box(p, box, 10, to_qcolor(color::mix_hsla(t.surface, t.dropdown_background, 1.0f)),
                          to_qcolor(t.dropdown_border), &t.shadow_floating);
    // The recorder is one of the popup's Tab stops: while it has the keys the panel is ringed.
    if (hasFocus()) framework::paint_focus_ring(p, box, 10, to_qcolor(t.accent));
  }
  void focusInEvent(QFocusEvent* e) override {
    QWidget::focusInEvent(e);
    update();
  }
  void focusOutEvent(QFocusEvent* e) override {
    QWidget::focusOutEvent(e);
    update();
  }
  // An event left unaccepted goes on to the parent, and the parent is the PopupLayer, which would
  // close the popup for a press or a wheel turn inside the box.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void wheelEvent(QWheelEvent* event) override { event->accept(); }
  void keyPressEvent(QKeyEvent* event) override { event->accept(); }

 private:
  QVBoxLayout* layout_;
  QPointer<QWidget> content_;
  int box_width_ = 0;
};

// The popup shell "shortcut-dismiss": covers the window; a press or a wheel over it (outside
// the panel) closes the popup.
class PopupLayer : public QWidget {
 public:
  explicit PopupLayer(QWidget* parent) : QWidget(parent) {
    framework::set_element_id(this, "shortcut-dismiss");
    panel_ = new PopupPanel(this);
    hide();
  }
  PopupPanel* panel() const { return panel_; }
  std::function<void()> dismissed;
  // Where the panel hangs: the anchor (layer coordinates) and the side it takes.
  std::function<std::optional<QRect>()> anchor;
  framework::Placement placement = framework::Placement::BelowRight;

  // Positions the visible box first and adds the shadow margins afterwards, so the shadow does not
  // shift the box against its anchor. It does nothing before the first content arrives.
  void place() {
    const QSize box = panel_->box_size();
    if (box.isEmpty()) return;
    const QMargins out = panel_->outset();
    // Used when the anchor cannot be found: centred and a third of the way down. For a layer of
    // 1000 × 600 and a box 360 wide this is an empty strip at x = 320, y = 200.
    const QRect fallback(width() / 2 - box.width() / 2, height() / 3, box.width(), 0);
    const QRect at = anchor ? anchor().value_or(fallback) : fallback;
    const QPoint top_left = framework::popover_position(at, box, size(), placement, kPanelGap);
    panel_->setGeometry(QRect(top_left, box).marginsAdded(out));
    // The resting place is kept apart from the current position because the entrance moves the
    // panel around it.
    rest_ = panel_->pos();
  }
  // The entrance: a fade-in settling 3 px down over 160 ms.
  void play_entrance(framework::Window* window) {
    // Without a framework window there is no animator, and the panel simply stands at its resting
    // place.
    if (!window) return;
    auto* effect = new QGraphicsOpacityEffect(panel_);
    effect->setOpacity(0);
    panel_->setGraphicsEffect(effect);
    QPointer<PopupPanel> panel(panel_);
    QPointer<PopupLayer> self(this);
    window->animator().start(
        framework::Millis(160),
        [panel, self, effect](double t) {
          if (!panel || !self) return;
          effect->setOpacity(easing::ease_out_cubic(t));
          // Reads rest_ at each step, so a place() during the entrance, such as the deferred one
          // after a render, moves the target and the panel still ends at the right spot.
          panel->move(self->rest_ - QPoint(0, static_cast<int>(std::lround(easing::ease_out_cubic_remainder(t) * 3))));
        },
        [panel, self] {
          if (!panel || !self) return;
          // With the effect removed, the finished panel is painted directly again instead of
          // through the opacity effect.
          panel->setGraphicsEffect(nullptr);
          panel->move(self->rest_);
        });
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    // Other buttons are swallowed without closing, so a right press does not reach the page
    // beneath either.
    if (event->button() == Qt::LeftButton && dismissed) dismissed();
  }
  void wheelEvent(QWheelEvent* event) override {
    event->accept();
    if (dismissed) dismissed();
  }
  // Covers a change of the window's size while the popup is open, since the anchor and the free
  // room both move.
  void resizeEvent(QResizeEvent*) override { place(); }

 private:
  PopupPanel* panel_;
  QPoint rest_;
};

QWidget* find_widget(QWidget* root, const std::string& id) {
  // Gives null for a null root and for an element that is not a widget, so callers can test just
  // the result.
  return root ? qobject_cast<QWidget*>(framework::find_element(root, id).object) : nullptr;
}

}  // namespace
}  // namespace shortcut_view

using namespace shortcut_view;
using Kind = ShortcutPopup::Kind;

// ---- the page -------------------------------------------------------------------------

std::string SettingsWindow::shortcut_page_signature() const {
  // What the list and the header show: the shown rows with their bindings, the filter and the
  // warnings. The popup has its own drawing; the search text counts only through the rows.
  const std::string language(i18n::interface_language());
  // The separators keep neighbouring parts apart: filter 1 with one group "a" holding a command
  // "b" bound to "c" reads "1|a{b,c;}", while the same command without a binding reads "1|a{b;}".
  std::string s = std::to_string(static_cast<int>(state_.shortcut_filter)) + "|";
  const auto* field = text_field(kSearchKey);
  for (const auto& group : shortcut_page::shown_groups(state_, field ? field->field().text() : "", language)) {
    s += group.group;
    s += '{';
    for (const auto& row : group.rows) {
      s += row.command->id;
      for (const auto& b : row.bindings) s += "," + b;
      s += ';';
    }
    s += '}';
  }
  s += shortcuts::load_warnings_text().value_or("");
  return s;
}

QWidget* SettingsWindow::render_shortcuts_page(QWidget* holder) {
  const int window_width = width();
  const int pad = page_padding(window_width);
  const int page_width = std::max(0, window_width - nav_column_width(window_width));
  // The same reckoning as in CommandList::resizeEvent, so the header's right edge lines up with
  // the rows. A page 988 px wide with a pad of 24 gives 988 - 48 - 740 = 200 px of extra space on
  // the right.
  const int extra = std::max(0, page_width - 2 * pad - settings_pages::kContentMaxWidth);
  const std::string language(i18n::interface_language());

  // The list keeps its place across a rebuild.
  if (auto* old = dynamic_cast<framework::ScrollContainer*>(find_widget(page_, "shortcut-list")))
    shortcut_list_scroll_ = old->offset();

  auto* holder_layout = vbox(holder, 0);
  auto* root = new QWidget(holder);
  framework::set_element_id(root, "settings-shortcuts");
  holder_layout->addWidget(root);
  auto* column = vbox(root, 0);

  // The header part: toolbar, filter row and the load warnings.
  auto* header = new QWidget(root);
  framework::set_element_id(header, "shortcut-header");
  auto* header_rows = vbox(header, 10, QMargins(pad, 18, pad + extra, 12));
  auto* toolbar = hbox(8);
  // A reference into the map, so the field made below is stored there. It outlives the page built
  // around it, and the typed text survives each rebuild.
  auto& search = text_fields_[kSearchKey];
  if (!search) {
    search = new components::text_field::TextFieldView(i18n::ui_qtext("shortcuts.search").toStdString(), this);
    framework::set_element_id(search, kSearchKey);
    search->make_tab_stop();
    QPointer<SettingsWindow> self(this);
    search->field()
        .events.subscribe(this,
                          [self](const components::text_field::TextFieldEvent& e) {
                            if (self && e.kind == components::text_field::TextFieldEvent::Changed) self->model_.notify();
                          })
        .detach();
  } else {
    // The field is kept, but its placeholder was written in the language of an earlier render.
    search->field().set_placeholder(i18n::ui_qtext("shortcuts.search").toStdString());
  }
  // Moves the kept field into the new header. Qt hides a widget whose parent changes, so it has to
  // be shown again.
  search->setParent(header);
  search->show();
  toolbar->addWidget(search, 1);
  auto* more = new TextButton("shortcuts-more", "···", 15, 10, 32, header);
  framework::set_widget_tooltip(more, i18n::ui_qtext("shortcuts.more"));
  QPointer<SettingsWindow> self(this);
  connect(more, &QAbstractButton::clicked, this, [self] {
    if (self) self->begin_shortcut_recording(ShortcutPopup::menu());
  });
  toolbar->addWidget(more);
  header_rows->addLayout(toolbar);

  auto* filters = hbox(4);
  // The index is compared with ShortcutFilter and cast to it below, so this order must match the
  // enum's values.
  const std::string_view filter_keys[] = {"shortcuts.all", "shortcuts.modified", "shortcuts.unassigned"};
  for (std::size_t i = 0; i < 3; ++i) {
    auto* b = new TextButton("shortcut-filter", i18n::ui_qtext(filter_keys[i]), 12, 10, 28, header);
    framework::set_element_id(b, "shortcut-filter", i);
    b->set_selected(static_cast<std::size_t>(state_.shortcut_filter) == i);
    connect(b, &QAbstractButton::clicked, this, [self, i] {
      if (!self) return;
      shortcut_page::choose_filter(self->state_, static_cast<ShortcutFilter>(i));
      // Both the remembered offset and the live list are reset: the next render copies the old
      // list's offset back into the member, which would undo a reset of the member alone.
      self->shortcut_list_scroll_ = 0;
      if (auto* list = dynamic_cast<framework::ScrollContainer*>(find_widget(self->page_, "shortcut-list")))
        list->set_offset(0);
      self->model_.notify();
    });
    filters->addWidget(b);
  }
  filters->addStretch(1);
  header_rows->addLayout(filters);
  if (auto warnings = shortcuts::load_warnings_text()) header_rows->addWidget(new Notice(q(*warnings), header));
  column->addWidget(header);

  // The list: the shown groups, or "no results"; the reference button below them.
  auto* list = new CommandList(pad, shortcut_list_scroll_, root);
  auto* rows = new QWidget;
  auto* row_column = vbox(rows, 0);
  const auto* field = text_field(kSearchKey);
  const auto shown = shortcut_page::shown_groups(state_, field ? field->field().text() : "", language);
  // The cap leaves at least 38 % of the row to the command's name and mark: of 740 px the button
  // may take 458.
  const int button_max = static_cast<int>(usable_width(window_width) * 0.62);
  const std::optional<std::string> open = state_.editor_command();
  for (const auto& group : shown) {
    auto* heading = label(i18n::ui_qtext(group.label_key), TextRole::Muted, 12, 600, rows, false);
    heading->setContentsMargins(0, 18, 0, 6);
    framework::set_element_id(heading, keyed_element_id("shortcut-group", group.group));
    row_column->addWidget(heading);
    for (const auto& row : group.rows) {
      // An owned copy, because the click handler below keeps it for as long as the button lives.
      const std::string id(row.command->id);
      auto* line = new QWidget(rows);
      framework::set_element_id(line, keyed_element_id("shortcut-row", id));
      auto* l = new QHBoxLayout(line);
      l->setContentsMargins(0, 2, 0, 2);
      l->setSpacing(8);
      l->addWidget(new ElidedLabel(i18n::ui_qtext(row.command->label_key), 14, 500, line), 1);
      if (row.modified) l->addWidget(new ModifiedDot(keyed_element_id("shortcut-modified", id), line));
      auto* button = new RowButton(keyed_element_id("shortcut-edit", id), row.bindings, button_max, line);
      // Marks the row of an open editor during a rebuild; render_shortcut_popup keeps the mark
      // current when the page is not rebuilt.
      button->set_active(open && *open == id);
      connect(button, &QAbstractButton::clicked, this, [self, id] {
        if (self) self->begin_shortcut_recording(ShortcutPopup::editor(id));
      });
      l->addWidget(button);
      row_column->addWidget(line);
    }
  }
  // Only the groups are replaced by this line; the reference button follows in either case.
  if (shown.empty()) {
    auto* none = label(i18n::ui_qtext("shortcuts.noResults"), TextRole::Muted, 13, 400, rows);
    framework::set_element_id(none, "shortcut-no-results");
    none->setContentsMargins(0, 36, 0, 36);
    row_column->addWidget(none);
  }
  auto* reference = new TextButton("shortcut-reference", i18n::ui_qtext("shortcuts.reference"), 12, 0, 28, rows);
  reference->set_muted(true);
  connect(reference, &QAbstractButton::clicked, this, [self] {
    if (self) self->begin_shortcut_recording(ShortcutPopup::reference());
  });
  row_column->addSpacing(14);
  row_column->addWidget(reference, 0, Qt::AlignLeft);
  // Handed over once the column is filled; the list then owns it as its content and measures its
  // layout on resize.
  list->set_column(rows);
  column->addWidget(list, 1);
  return root;
}

// ---- the popups -----------------------------------------------------------------------

void SettingsWindow::ensure_shortcut_layer() {
  // The layer is made once and reused, so calling this again is harmless to an open popup.
  if (shortcut_layer_) return;
  auto* layer = new PopupLayer(this);
  QPointer<SettingsWindow> self(this);
  layer->dismissed = [self] {
    if (self) self->stop_shortcut_recording();
  };
  shortcut_layer_ = layer;
  // The panel doubles as the recorder's focus handle: record_shortcut_key takes a chord only while
  // the panel itself has the keyboard.
  recorder_focus_ = layer->panel();
}

void SettingsWindow::begin_shortcut_recording(ShortcutPopup popup) {
  // Remembered before anything else, because the setFocus below changes the answer.
  // stop_shortcut_recording gives the keyboard back to this widget.
  state_.focus_before_popup = QApplication::focusWidget();
  shortcut_page::open_popup(state_, std::move(popup));
  ensure_shortcut_layer();
  // Shown at once (empty until the render fills it) so that it can take the keyboard.
  auto* layer = static_cast<PopupLayer*>(shortcut_layer_.data());
  layer->setGeometry(rect());
  // An empty rectangle keeps the panel out of sight until the render has content for it and
  // place() gives it its geometry.
  layer->panel()->setGeometry(QRect());
  layer->show();
  layer->raise();
  recorder_focus_->setFocus(Qt::OtherFocusReason);
  // Stays set while the popup is open; stop_shortcut_recording puts back plain "Settings".
  framework::set_key_context(this, "Settings ShortcutRecorder");
  model_.notify();
}

void SettingsWindow::stop_shortcut_recording() {
  shortcut_page::close_popup(state_);
  // Taken out of the state before the layer is hidden, since hiding a widget that holds the
  // keyboard makes Qt move the focus.
  QPointer<QWidget> back = state_.focus_before_popup;
  state_.focus_before_popup = nullptr;
  if (shortcut_layer_) shortcut_layer_->hide();
  // Forgotten so that opening the same popup again counts as new and plays its entrance.
  shown_popup_.reset();
  framework::set_key_context(this, "Settings");
  // The remembered widget may have been destroyed by a rebuild, hidden, or moved to another
  // window; the window's own focus handle then takes the keyboard.
  QWidget* to = back && back->isVisible() && back->window() == window() ? back.data() : focus_handle();
  to->setFocus(Qt::OtherFocusReason);
  model_.notify();
}

// Run by the Apply button, which is connected only while can_apply holds.
void SettingsWindow::add_shortcut_binding() {
  shortcut_page::add_binding(state_);
  model_.notify();
}

void SettingsWindow::apply_shortcut_bindings(const std::string& id, const std::vector<std::string>& bindings) {
  shortcut_page::apply_bindings(state_, id, bindings);
  model_.notify();
}

// Returns true when the key is used up here. Tab is looked at before the recorder, so plain Tab
// and Shift+Tab move the focus and cannot be recorded, while Ctrl+Tab goes on to the recorder.
bool SettingsWindow::record_shortcut_key(const framework::KeyDown& key) {
  if (key.candidates.empty()) return false;
  const framework::Keystroke& first = key.candidates.front();
  if (state_.page == settings_pages::kShortcutsPage && first.key == "tab" && !first.ctrl && !first.alt &&
      !first.super && !first.fn) {
    // An open popup keeps the keyboard: Tab goes round its controls and the recorder.
    if (state_.shortcut_popup && shortcut_layer_ && shortcut_layer_->isVisible()) {
      step_popup_focus(!first.shift);
    } else {
      // Without an open popup the page follows Qt's normal Tab order.
      focusNextPrevChild(!first.shift);
    }
    return true;
  }
  // The panel itself must hold the focus. While one of the popup's buttons has it, keys are left
  // to that button, so Enter on Cancel is not recorded as a chord.
  if (!recorder_focus_ || !recorder_focus_->hasFocus() || !state_.recording()) return false;
  shortcut_page::take_key(state_, shortcut_page::recorded_chord(key.candidates), key.is_repeat);
  model_.notify();
  return true;
}

void SettingsWindow::step_popup_focus(bool forward) {
  auto* layer = static_cast<PopupLayer*>(shortcut_layer_.data());
  if (!layer) return;
  // The recorder first, then the controls in the order they are laid out.
  std::vector<QWidget*> stops{layer->panel()};
  if (QWidget* content = layer->panel()->content()) {
    // Takes the controls that can be reached by Tab now; a disabled-looking Apply has no focus
    // policy and is skipped.
    for (QWidget* w : content->findChildren<QWidget*>())
      if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) stops.push_back(w);
    // Sorted by position, top to bottom and then left to right, because creation order differs
    // from it: Apply is created before Cancel but laid out after it. The panel at the front is
    // left out of the sort.
    std::stable_sort(stops.begin() + 1, stops.end(), [content](QWidget* a, QWidget* b) {
      const QPoint pa = a->mapTo(content, QPoint(0, 0)), pb = b->mapTo(content, QPoint(0, 0));
      return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
  }
  const auto at = std::find(stops.begin(), stops.end(), QApplication::focusWidget());
  const std::size_t n = stops.size();
  // When none of the stops has the focus, the start is chosen so that the step lands on an end.
  // With four stops, forward starts at 3 and reaches (3 + 1) % 4 = 0, the panel; backward starts
  // at 0 and reaches (0 + 3) % 4 = 3, the last control.
  const std::size_t i = at == stops.end() ? (forward ? n - 1 : 0) : static_cast<std::size_t>(at - stops.begin());
  // Adding n before subtracting keeps the unsigned index from wrapping below zero.
  stops[forward ? (i + 1) % n : (i + n - 1) % n]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  update();
}

// Draws the popup from the state in four steps: mark the open row, close the layer if no popup
// belongs on this page, build new content for the popup's kind, then swap it in, restore the focus
// and place the panel. Handlers change the state and notify instead of touching the widgets, as
// the content is replaced as a whole.
void SettingsWindow::render_shortcut_popup() {
  auto* layer = static_cast<PopupLayer*>(shortcut_layer_.data());
  const std::optional<std::string> open = state_.editor_command();
  if (page_ && state_.page == settings_pages::kShortcutsPage) {
    // RowButton declares no Q_OBJECT, so findChildren cannot select it by type; the search is for
    // Control and dynamic_cast sorts out the rows.
    for (auto* control : page_->findChildren<components::Control*>()) {
      if (auto* row = dynamic_cast<RowButton*>(control))
        row->set_active(open && framework::element_id(row) == keyed_element_id("shortcut-edit", *open));
    }
  }
  // Also covers leaving the page with a popup still in the state: the layer goes, its content is
  // dropped, and a later showing counts as new.
  if (state_.page != settings_pages::kShortcutsPage || !state_.shortcut_popup) {
    if (layer) {
      layer->hide();
      layer->panel()->clear();
    }
    shown_popup_.reset();
    return;
  }
  ensure_shortcut_layer();
  // Read again because the layer may only just have been created.
  layer = static_cast<PopupLayer*>(shortcut_layer_.data());
  const ShortcutPopup popup = *state_.shortcut_popup;
  const std::string language(i18n::interface_language());
  QPointer<SettingsWindow> self(this);
  // Handlers get the window as an argument and hold only a weak pointer to it, so a click that
  // arrives late finds null rather than a destroyed window.
  auto on_click = [this, self](QAbstractButton* b, std::function<void(SettingsWindow&)> fn) {
    connect(b, &QAbstractButton::clicked, this, [self, fn = std::move(fn)] {
      if (self) fn(*self);
    });
  };
  // Moves the keyboard to the panel, which stays when the content is rebuilt, while the button
  // just clicked is about to be replaced. Handlers call it before they notify, so the next key
  // already goes to the recorder.
  auto focus_recorder = [](SettingsWindow& w) {
    if (w.recorder_focus_) w.recorder_focus_->setFocus(Qt::OtherFocusReason);
  };
  auto plain = [](const std::string& id, const QString& text, QWidget* parent) {
    auto* b = new components::Button(id, text, std::nullopt, components::ButtonVariant::Ghost, parent);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
  };

  // Without a parent until set_content puts it into the panel.
  auto* content = new QWidget;
  auto* rows = vbox(content, 12, QMargins(16, 16, 16, 16));
  int box_width = 360;
  std::optional<QRect> anchor_rect;
  std::string anchor_id;
  framework::Placement placement = framework::Placement::BelowRight;

  if (popup.kind == Kind::Editor) {
    framework::set_element_id(content, "shortcut-editor");
    const shortcuts::ShortcutCommand* command = shortcuts::find_command(popup.command);
    // An id without a command adds no rows, and the box keeps only its margins.
    if (command) {
      const std::string id(command->id);
      const auto row = shortcut_page::command_row(*command);
      auto* head = hbox(8);
      head->addWidget(label(i18n::ui_qtext(command->label_key), TextRole::Heading, 15, 600, content), 1);
      auto* close = new TextButton("shortcut-editor-close", "×", 16, 8, 26, content);
      close->setFocusPolicy(Qt::TabFocus);
      close->set_muted(true);
      framework::set_widget_tooltip(close, q(i18n::toolbar_text(language, "close")));
      on_click(close, [](SettingsWindow& w) { w.stop_shortcut_recording(); });
      head->addWidget(close, 0, Qt::AlignTop);
      rows->addLayout(head);
      auto* scope = label(i18n::ui_qtext(shortcuts::scope_label_key(command->scope)), TextRole::Muted, 12, 400, content);
      framework::set_element_id(scope, "shortcut-scope");
      rows->addWidget(scope);

      // The recording must belong to this command; one for another command neither rings a keycap
      // nor shows the recorder box here.
      const bool recording = state_.recording() && state_.recording_command == id;
      auto* bindings = vbox(nullptr, 4);
      for (std::size_t n = 0; n < row.bindings.size(); ++n) {
        auto* line = hbox(6);
        auto* cap = new KeycapButton(n, row.bindings[n], recording && state_.recording_slot == n, content);
        // Recording into slot n, the position of this binding, so the chord is meant for that
        // place and not for the end of the list.
        on_click(cap, [id, n, focus_recorder](SettingsWindow& w) {
          shortcut_page::start_recording(w.state_, id, n);
          focus_recorder(w);
          w.model_.notify();
        });
        line->addWidget(cap);
        line->addStretch(1);
        auto* remove = new TextButton("shortcut-remove", "×", 15, 8, 26, content);
        // The index keeps the remove buttons apart, for the focus to return to the same position
        // after a rebuild.
        framework::set_element_id(remove, "shortcut-remove", n);
        remove->setFocusPolicy(Qt::TabFocus);
        remove->set_muted(true);
        framework::set_widget_tooltip(remove, i18n::ui_qtext("shortcuts.remove"));
        on_click(remove, [id, n, focus_recorder](SettingsWindow& w) {
          shortcut_page::remove_binding(w.state_, id, n);
          focus_recorder(w);
          w.model_.notify();
        });
        line->addWidget(remove);
        bindings->addLayout(line);
      }
      if (row.bindings.empty()) bindings->addWidget(label(i18n::ui_qtext("shortcuts.unassigned"), TextRole::Muted, 13, 400, content));
      rows->addLayout(bindings);

      if (shortcut_page::shows_add(state_, row.bindings.size())) {
        auto* add = new components::Button("shortcut-add", i18n::ui_qtext("shortcuts.addBinding"), std::nullopt,
                                           components::ButtonVariant::Secondary, content);
        add->setFocusPolicy(Qt::TabFocus);
        const std::size_t count = row.bindings.size();
        // The slot is one past the last binding: with two bindings the keycaps are slots 0 and 1
        // and this records slot 2, so no keycap is ringed during it.
        on_click(add, [id, count, focus_recorder](SettingsWindow& w) {
          shortcut_page::start_recording(w.state_, id, count);
          focus_recorder(w);
          w.model_.notify();
        });
        rows->addWidget(add, 0, Qt::AlignLeft);
      }
      if (recording) {
        auto* box = new RecorderBox(content);
        auto* inner = vbox(box, 8, QMargins(12, 12, 12, 12));
        auto* captured = hbox(8);
        if (state_.shortcut_recording.phase == ShortcutRecording::Phase::Captured) {
          captured->addWidget(settings_shortcuts::render_key_label(state_.shortcut_recording.chord, box));
        } else {
          // Holds the line at 24 px while there is no chord to show.
          auto* empty = new QWidget(box);
          empty->setFixedSize(1, 24);
          captured->addWidget(empty);
        }
        captured->addWidget(label(i18n::ui_qtext("shortcuts.pressKeys"), TextRole::Muted, 12, 400, box), 1);
        inner->addLayout(captured);
        auto* actions = hbox(6);
        actions->addStretch(1);
        // The look, the focus policy and the click handler all depend on this one value. They must
        // change together, or Tab could stop at a button that does nothing.
        const bool can_apply = shortcut_page::can_apply(state_);
        auto* apply = new components::Button(
            "shortcut-apply", i18n::ui_qtext("shortcuts.apply"), std::nullopt,
            can_apply ? components::ButtonVariant::Primary : components::ButtonVariant::Disabled, box);
        apply->setFocusPolicy(can_apply ? Qt::TabFocus : Qt::NoFocus);
        if (can_apply) on_click(apply, [](SettingsWindow& w) { w.add_shortcut_binding(); });
        auto* cancel = plain("shortcut-cancel", i18n::ui_qtext("shortcuts.cancel"), box);
        // Ends the recording but leaves the editor open, unlike the close button and a press
        // outside the panel.
        on_click(cancel, [focus_recorder](SettingsWindow& w) {
          shortcut_page::cancel_recording(w.state_);
          focus_recorder(w);
          w.model_.notify();
        });
        actions->addWidget(cancel);
        actions->addWidget(apply);
        inner->addLayout(actions);
        rows->addWidget(box);
      }
      // Errors are kept per command and turned into text only here, so they appear in the current
      // language.
      if (auto it = state_.shortcut_errors.find(id); it != state_.shortcut_errors.end()) {
        auto* error = label(q(i18n_message::render(it->second, language)), TextRole::Error, 12, 400, content);
        framework::set_element_id(error, "shortcut-error");
        rows->addWidget(error);
      }
      auto* defaults = hbox(8);
      auto* line = label(q(shortcut_page::default_line(*command, language)), TextRole::Muted, 12, 400, content);
      framework::set_element_id(line, "shortcut-default");
      defaults->addWidget(line, 1);
      if (row.modified) {
        auto* reset = plain("shortcut-reset", i18n::ui_qtext("shortcuts.reset"), content);
        on_click(reset, [id, focus_recorder](SettingsWindow& w) {
          shortcut_page::reset_command(w.state_, id);
          focus_recorder(w);
          w.model_.notify();
        });
        defaults->addWidget(reset);
      }
      rows->addLayout(defaults);
    }
    // The editor hangs from its row's button, found by id because the page may be rebuilt while
    // the popup is open.
    anchor_id = keyed_element_id("shortcut-edit", popup.command);
  } else if (popup.kind == Kind::Menu) {
    framework::set_element_id(content, "shortcut-menu");
    box_width = 300;
    // The menu's entries in their order, for its keys.
    auto entries = std::make_shared<std::vector<QPointer<QAbstractButton>>>();
    QPointer<QWidget> menu_content(content);
    // Deferred to the event loop, by when the entries are filled in and the content is inside the
    // visible panel and can take the keyboard. With `content` as the context, the call is dropped
    // if the content is destroyed first.
    QTimer::singleShot(0, content, [self, entries, menu_content] {
      if (!self || !menu_content) return;
      framework::take_menu_keys(menu_content, [self, entries](const std::string& pressed) {
        if (!self) return false;
        // Stays empty while no entry has the focus, for instance when the panel has it.
        std::optional<std::size_t> lit;
        for (std::size_t i = 0; i < entries->size(); ++i)
          if ((*entries)[i] && (*entries)[i]->hasFocus()) lit = i;
        const auto step = framework::menu_key_step(pressed, lit, entries->size());
        using Step = framework::MenuKeyStep::Kind;
        if (step.kind == Step::Moved && (*entries)[*step.row]) (*entries)[*step.row]->setFocus(Qt::TabFocusReason);
        else if (step.kind == Step::Run && (*entries)[*step.row]) (*entries)[*step.row]->click();
        else if (step.kind == Step::Close) self->stop_shortcut_recording();
        // True reports the key as used; false leaves it to others.
        return step.kind != Step::None;
      });
      // The first entry has the keyboard, so Enter alone runs it.
      if (!entries->empty() && entries->front()) entries->front()->setFocus(Qt::TabFocusReason);
    });
    // Resetting everything takes two steps in the same popup: the first entry only sets the flag,
    // and the next render shows the question with its two answers.
    if (!state_.reset_confirm_shown) {
      auto* all = plain("shortcuts-reset-all", i18n::ui_qtext("shortcuts.resetAll"), content);
      entries->push_back(all);
      on_click(all, [focus_recorder](SettingsWindow& w) {
        w.state_.reset_confirm_shown = true;
        focus_recorder(w);
        w.model_.notify();
      });
      rows->addWidget(all, 0, Qt::AlignLeft);
    } else {
      rows->addWidget(label(i18n::ui_qtext("shortcuts.resetConfirm"), TextRole::Primary, 13, 400, content));
      auto* actions = hbox(6);
      actions->addStretch(1);
      auto* cancel = plain("shortcuts-cancel-reset", i18n::ui_qtext("shortcuts.cancel"), content);
      // Listed before the confirming button, so it gets the first focus, and Enter pressed right
      // away cancels instead of resetting.
      entries->push_back(cancel);
      on_click(cancel, [](SettingsWindow& w) { w.stop_shortcut_recording(); });
      auto* confirm = new components::Button("shortcuts-confirm-reset", i18n::ui_qtext("shortcuts.resetAll"), std::nullopt,
                                             components::ButtonVariant::Secondary, content);
      confirm->setFocusPolicy(Qt::TabFocus);
      entries->push_back(confirm);
      on_click(confirm, [](SettingsWindow& w) {
        // The bindings are reset before the popup closes, and the notification at the end of
        // closing then covers both changes.
        shortcut_page::reset_all(w.state_);
        w.stop_shortcut_recording();
      });
      actions->addWidget(cancel);
      actions->addWidget(confirm);
      rows->addLayout(actions);
    }
    anchor_id = "shortcuts-more";
  } else {
    framework::set_element_id(content, "shortcut-reference-panel");
    box_width = 380;
    rows->addWidget(label(i18n::ui_qtext("shortcuts.reference"), TextRole::Heading, 13, 600, content));
    rows->addWidget(label(i18n::ui_qtext("shortcuts.helpPc"), TextRole::Muted, 12, 400, content));
    rows->addWidget(label(i18n::ui_qtext("shortcuts.referencePc"), TextRole::Primary, 13, 400, content));
    auto* close = plain("shortcut-reference-close", q(i18n::toolbar_text(language, "close")), content);
    on_click(close, [](SettingsWindow& w) { w.stop_shortcut_recording(); });
    rows->addWidget(close, 0, Qt::AlignRight);
    anchor_id = "shortcut-reference";
    // The reference button comes after the last row of the list, so its panel is asked to open
    // upwards.
    placement = framework::Placement::AboveLeft;
  }

  // The content is rebuilt on every change: the control that had the keyboard gets it back.
  std::string focused_id;
  // Has to be read before set_content, which takes the old controls out of the panel. When the
  // panel itself holds the keyboard the id stays empty, and the focus needs no repair.
  if (QWidget* f = QApplication::focusWidget(); f && layer->panel()->content() && layer->panel()->content()->isAncestorOf(f))
    focused_id = framework::element_id(f);
  layer->panel()->set_content(content, box_width);
  if (!focused_id.empty()) {
    QWidget* again = find_widget(content, focused_id);
    // If the same control is gone, as after removing the last binding, or takes no focus, as an
    // Apply that cannot be used, the recorder gets the keyboard.
    if (again && again->focusPolicy() != Qt::NoFocus) again->setFocus(Qt::TabFocusReason);
    else if (recorder_focus_) recorder_focus_->setFocus(Qt::OtherFocusReason);
  }
  layer->placement = placement;
  QPointer<SettingsWindow> weak(this);
  // Looked up by id at each placement instead of keeping the widget, since a rebuild replaces the
  // buttons. An anchor that is missing or hidden gives none, and place() uses its fallback.
  layer->anchor = [weak, anchor_id]() -> std::optional<QRect> {
    if (!weak || !weak->page_) return std::nullopt;
    QWidget* a = find_widget(weak->page_, anchor_id);
    if (!a || !a->isVisible()) return std::nullopt;
    QRect r(a->mapTo(weak.data(), QPoint(0, 0)), a->size());
    // A row scrolled out of the list still holds its panel inside the list.
    if (auto* list = find_widget(weak->page_, "shortcut-list")) {
      const QRect shown(list->mapTo(weak.data(), QPoint(0, 0)), list->size());
      if (list->isAncestorOf(a)) {
        // With a list from y = 200 to 599, a 38 px button at 700 is taken as being at 561 and one
        // at 50 as being at 200. The inner max keeps the bounds in order when the list is shorter
        // than the button.
        r.moveTop(std::clamp(r.top(), shown.top(), std::max(shown.top(), shown.bottom() - r.height())));
      }
    }
    return r;
  };
  // Covers the whole window, so presses outside the panel reach the layer. The explicit place()
  // below is needed because an unchanged size brings no resize event, even when the content is
  // new.
  layer->setGeometry(rect());
  layer->show();
  layer->raise();
  layer->place();
  // Once the rebuilt page has its geometry, the panel goes where its anchor is.
  QTimer::singleShot(0, layer, [layer] { layer->place(); });
  // Rebuilds of the same popup, such as after each recorded key, do not replay the entrance. The
  // popup is remembered even with reduced motion, so switching motion on while it is open does not
  // start one.
  if (shown_popup_ != popup) {
    shown_popup_ = popup;
    if (!components::motion::reduce_motion()) layer->play_entrance(qobject_cast<framework::Window*>(window()));
  }
}

}  // namespace kova::settings_window
