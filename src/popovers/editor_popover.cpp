/*
 * Shows the editor's two small popovers: a link form with text and URL, and a grid for choosing a
 * table size. new_link_popover or new_table_popover builds the widgets, and open_in then puts them
 * into a framework Popover at the anchor. Keys, clicks and hovering change the popover's own state
 * or publish an event; the popover neither edits the document nor closes itself. State changes go
 * through sync_table and sync_error, which bring the widgets in line with it. While an input
 * method composes text in a field, applying and removing a link do nothing.
 */
#include "popovers/editor_popover.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/fonts.h"
#include "components/icons.h"
#include "components/text_field_view.h"
#include "components/widgets.h"
#include "framework/dispatch.h"
#include "framework/element.h"
#include "framework/overlay.h"
#include "framework/phrases.h"
#include "framework/surface.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "i18n/ui_qtext.h"
#include "themes/theme.h"

namespace kova::editor_popovers {

namespace tf = components::text_field;

namespace {

QColor pop_color(const Hsla& c) { return color::to_qcolor(c); }

QString pop_text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// `top` at `opacity` composited over `base`, keeping the base's alpha.
QColor blend_over(const Hsla& base, const Hsla& top, double opacity) {
  const QColor b = pop_color(base), t = pop_color(top);
  // The top colour's own alpha and the opacity multiply. At a resulting weight of 0.28, a base
  // channel of 100 under a top of 200 gives 100 * 0.72 + 200 * 0.28 = 128.
  const double a = t.alphaF() * opacity;
  auto ch = [a](int x, int y) { return static_cast<int>(std::lround(x * (1 - a) + y * a)); };
  QColor out(ch(b.red(), t.red()), ch(b.green(), t.green()), ch(b.blue(), t.blue()));
  out.setAlphaF(b.alphaF());
  return out;
}

color::BoxShadow link_popover_shadow(const Theme& t) {
  return color::BoxShadow{{0, 0, 0, (t.dark ? 107 : 56) / 255.0f}, 0, 20, 60, 0};
}

color::BoxShadow table_popover_shadow(const Theme& t) {
  if (t.dark) return color::BoxShadow{{0, 0, 0, 82 / 255.0f}, 0, 16, 44, 0};
  Hsla c = color::hsla_from_hex(0x16202c);
  c.a = 20 / 255.0f;
  return color::BoxShadow{c, 0, 14, 34, 0};
}

enum class ButtonLookKind : uint8_t { Primary, Plain };

// A 32 x 28 button of the link row: an icon from the set, or the waste-bin glyph.
class PopoverActionButton : public QAbstractButton {
 public:
  PopoverActionButton(const std::string& id, ButtonLookKind look, std::optional<components::Icon> icon, QWidget* parent)
      : QAbstractButton(parent), look_(look), icon_(icon) {
    framework::set_element_id(this, id);
    setFixedSize(32, 28);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Hover events make Qt repaint on entering and leaving, which paintEvent needs because it
    // reads underMouse.
    setAttribute(Qt::WA_Hover);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    QAbstractButton::mousePressEvent(e);
    e->accept();  // never reaches the editor below
  }
  void paintEvent(QPaintEvent*) override {
    const Theme t = theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool hover = underMouse();
    const bool primary = look_ == ButtonLookKind::Primary;
    const QColor border = hover ? pop_color(t.accent) : pop_color(primary ? t.accent : t.border);
    const QColor fill = pop_color(primary ? t.accent : t.rail);
    const QColor ink = primary ? pop_color(t.on_accent) : pop_color(hover ? t.accent_strong : t.muted_foreground);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    // The half-pixel inset centres the 1 px pen on whole pixels and keeps the outer edge inside
    // the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    if (icon_) {
      components::paint_icon(p, *icon_, QRectF((width() - 16) / 2.0, (height() - 16) / 2.0, 16, 16), ink);
    } else {
      paint_trash_glyph(p, QPointF((width() - 15) / 2.0, (height() - 15) / 2.0), ink);
    }
  }

 private:
  // Draws the glyph in units of one pixel from the corner `o`. Each inner list is an open line
  // through its points, so it must not be empty.
  static void paint_trash_glyph(QPainter& p, QPointF o, const QColor& ink) {
    static const auto& lines = *new std::vector<std::vector<QPointF>>{
        {{2, 4}, {13, 4}},
        {{5.5, 4}, {5.5, 2}, {9.5, 2}, {9.5, 4}},
        {{3.5, 4}, {4, 13}, {11, 13}, {11.5, 4}},
        {{6, 6}, {6, 11}},
        {{9, 6}, {9, 11}},
    };
    QPen pen(ink, 1.25);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    for (const auto& line : lines) {
      QPainterPath path(o + line[0]);
      for (size_t i = 1; i < line.size(); ++i) path.lineTo(o + line[i]);
      p.drawPath(path);
    }
  }
  ButtonLookKind look_;
  std::optional<components::Icon> icon_;
};

// One cell of the size grid, ("table-size", r * 6 + c).
class TableSizeCell : public QWidget {
 public:
  // Row and column count from 1. In build_table the owner is also the parent, so the cell goes
  // away with it and can keep a plain pointer.
  TableSizeCell(EditorPopover* owner, int row, int column, QWidget* parent) : QWidget(parent), owner_(owner), row_(row), column_(column) {
    framework::set_element_id(this, "table-size", static_cast<size_t>(row * kTableColumns + column));
    setFixedSize(32, 28);
    setCursor(Qt::PointingHandCursor);
  }
  void set_look(bool selected, bool ring) {
    // sync_table calls this for every cell on each change; the comparison keeps cells that look
    // the same from repainting.
    if (selected == selected_ && ring == ring_) return;
    selected_ = selected;
    ring_ = ring;
    update();
  }
  bool selected() const { return selected_; }
  bool ringed() const { return ring_; }

 protected:
  // The owner, not the cell, holds the chosen size: it stores this row and column and updates the
  // whole grid.
  void enterEvent(QEnterEvent*) override { owner_->on_cell_hover(row_, column_); }
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    e->accept();
    // A release outside the cell inserts nothing, so a press can be taken back by dragging off it.
    // The size sent is this cell's, whatever the keyboard chose.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
      owner_->events.send(InsertTable{static_cast<uint64_t>(row_), static_cast<uint64_t>(column_)});
  }
  void paintEvent(QPaintEvent*) override {
    const Theme t = theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = ring_ ? 2 : 1;
    const QColor border = ring_ ? pop_color(t.accent_strong) : pop_color(selected_ ? t.accent : t.border);
    p.setPen(QPen(border, w));
    p.setBrush(pop_color(selected_ ? t.selection : t.rail));
    p.drawRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), 4, 4);
  }

 private:
  EditorPopover* owner_;
  int row_, column_;
  bool selected_ = false, ring_ = false;
};

}  // namespace

// Gives the anchor's rectangle: the one passed in for Element, the stored one for Fixed, and the
// current cell for Tracked. A Tracked anchor without a cell yields a rectangle of size 0 at
// `fallback`, which place treats as a point.
QRectF PopoverAnchor::resolve(const QRectF& element) const {
  switch (variant) {
    case Variant::Element:
      return element;
    case Variant::Fixed:
      return bounds;
    case Variant::Tracked:
      return cell && *cell ? **cell : QRectF(fallback, QSizeF(0, 0));
  }
  return bounds;
}

// Leaves 24 px of the window free in total, up to the maximum: a viewport of 200 allows 176, and
// one of 10 gives 0, not -14.
double link_popover_width(double viewport_width) { return std::min(std::max(viewport_width - 24, 0.0), kLinkPopoverMaxWidth); }

// Applies one key to the table size and returns the event it causes, if there is one. Arrows
// change one side by one between 1 and the grid's limit, and Tab walks the cells in reading order.
// Both turn on the keyboard ring; enter, space, escape and unknown keys leave the state alone.
KeyOutcome table_key_down(TableState& s, std::string_view key, bool shift) {
  KeyOutcome out{true, std::nullopt};
  if (key == "up") {
    s.rows = std::max<uint64_t>(s.rows - 1, 1);
  } else if (key == "down") {
    s.rows = std::min<uint64_t>(s.rows + 1, kTableRows);
  } else if (key == "left") {
    s.columns = std::max<uint64_t>(s.columns - 1, 1);
  } else if (key == "right") {
    s.columns = std::min<uint64_t>(s.columns + 1, kTableColumns);
  } else if (key == "tab") {
    const uint64_t n = kTableRows * kTableColumns;
    // Without a ring Tab starts at the first cell and Shift+Tab at the last. Otherwise the index
    // wraps round; adding n before taking 1 keeps the unsigned value from going below 0, so going
    // back from 0 gives n - 1.
    const uint64_t index = s.keyboard_ring ? (shift ? (s.ring_index + n - 1) % n : (s.ring_index + 1) % n) : (shift ? n - 1 : 0);
    s.rows = index / kTableColumns + 1;
    s.columns = index % kTableColumns + 1;
  } else if (key == "enter" || key == "space") {
    out.event = InsertTable{s.rows, s.columns};
    return out;
  } else if (key == "escape") {
    out.event = Dismiss{};
    return out;
  } else {
    return {};
  }
  // The reverse of the Tab case: with six columns, 2 rows and 3 columns give (2 - 1) * 6 + (3 - 1)
  // = 8. The ring thus sits on the lower right corner of the chosen area.
  s.keyboard_ring = true;
  s.ring_index = (s.rows - 1) * kTableColumns + (s.columns - 1);
  return out;
}

// A press on the tracked cell itself does not dismiss; other presses do. Right and bottom edges
// are outside: with x 10 and width 20, 10 is inside and 30 is not. `at` has to be in the cell's
// coordinates.
bool press_dismisses(const PopoverAnchor& anchor, QPointF at) {
  if (anchor.variant != PopoverAnchor::Variant::Tracked || !anchor.cell || !*anchor.cell) return true;
  const QRectF& b = **anchor.cell;
  const bool inside = at.x() >= b.x() && at.x() < b.x() + b.width() && at.y() >= b.y() && at.y() < b.y() + b.height();
  return !inside;
}

EditorPopover::EditorPopover(PopoverKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
  framework::set_element_id(this, kind == PopoverKind::Link ? "link-popover" : "table-popover");
  framework::set_key_context(this, "EditorPopover");
  setFocusPolicy(Qt::StrongFocus);
  QFont f(pop_text(fonts::ui_font_family()));
  f.setPixelSize(14);
  setFont(f);
  // Its key table runs before any binding of the views behind it (the editor's Tab indents).
  framework::on_key_down(
      this,
      [this](const framework::KeyDown& k) {
        if (k.candidates.empty()) return false;
        return on_key_down(k.candidates.front().key, k.candidates.front().shift);
      },
      framework::Phase::Capture);
}

EditorPopover::~EditorPopover() = default;

EditorPopover* EditorPopover::new_link_popover(const std::string& text, const std::string& url, bool editing_existing,
                                               QWidget* parent) {
  auto* p = new EditorPopover(PopoverKind::Link, parent);
  // Must come before build_link, which reads it to decide whether the remove button is made.
  p->editing_existing_ = editing_existing;
  p->build_link(text, url);
  return p;
}

EditorPopover* EditorPopover::new_table_popover(QWidget* parent) {
  auto* p = new EditorPopover(PopoverKind::Table, parent);
  p->build_table();
  return p;
}

void EditorPopover::build_link(const std::string& text, const std::string& url) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(7);
  auto* inner = new QVBoxLayout;
  inner->setSpacing(6);
  link_text_ = new tf::TextFieldView(std::string(i18n::ui_text("link_text", i18n::Catalogue::Toolbar)), this);
  framework::set_element_id(link_text_, "link-text");
  link_text_->field().set_text(text);
  inner->addWidget(link_text_);
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  url_ = new tf::TextFieldView(kUrlPlaceholder, this);
  framework::set_element_id(url_, "link-url");
  url_->field().set_text(url);
  url_->setMinimumWidth(0);
  row->addWidget(url_, 1);
  auto* apply = new PopoverActionButton("link-apply", ButtonLookKind::Primary, components::Icon::Check, this);
  framework::set_widget_tooltip(apply, i18n::ui_qtext("link_apply", i18n::Catalogue::Toolbar));
  connect(apply, &QAbstractButton::clicked, this, [this] { submit_link(); });
  row->addWidget(apply);
  if (editing_existing_) {
    auto* remove = new PopoverActionButton("link-remove", ButtonLookKind::Plain, std::nullopt, this);
    framework::set_widget_tooltip(remove, i18n::ui_qtext("link_remove", i18n::Catalogue::Toolbar));
    connect(remove, &QAbstractButton::clicked, this, [this] {
      if (!fields_composing()) send(RemoveLink{});
    });
    row->addWidget(remove);
  }
  auto* dismiss = new PopoverActionButton("link-dismiss", ButtonLookKind::Plain, components::Icon::X, this);
  framework::set_widget_tooltip(dismiss, i18n::ui_qtext("close_link", i18n::Catalogue::Toolbar));
  // The close button works at any time, a composition or not.
  connect(dismiss, &QAbstractButton::clicked, this, [this] { send(Dismiss{}); });
  row->addWidget(dismiss);
  inner->addLayout(row);
  column->addLayout(inner);
  error_label_ = new QLabel(this);
  framework::set_element_id(error_label_, "editor-popover-error");
  error_label_->setWordWrap(true);
  error_label_->setContentsMargins(2, 0, 2, 0);
  error_label_->hide();
  // Here the label is its own box; the table wraps it in a widget. sync_error can thus show and
  // hide error_box_ for both kinds.
  error_box_ = error_label_;
  column->addWidget(error_label_);
  const QPointer<EditorPopover> self(this);
  for (tf::TextFieldView* field : {link_text_, url_}) {
    const bool is_url = field == url_;
    subscriptions_.push_back(field->field().events.subscribe(this, [this, is_url](const tf::TextFieldEvent& e) {
      if (e.kind == tf::TextFieldEvent::Changed) {
        // Typing in the URL field clears a shown refusal; in the text field it does not.
        if (is_url && error_) set_error(std::nullopt);
        return;
      }
      if (e.kind == tf::TextFieldEvent::Cancel) {
        if (!fields_composing()) send(Dismiss{});
        return;
      }
      submit_link();
    }));
  }
  sync_error();
}

void EditorPopover::build_table() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* title_row = new QHBoxLayout;
  title_row->setContentsMargins(0, 0, 0, 8);
  title_ = new QLabel(i18n::ui_qtext("table_title", i18n::Catalogue::Toolbar), this);
  QFont tf13 = font();
  tf13.setPixelSize(13);
  tf13.setWeight(QFont::Bold);
  title_->setFont(tf13);
  size_label_ = new QLabel(this);
  framework::set_element_id(size_label_, "table-size-label");
  size_label_->setFont(fonts::qt_font(fonts::resolve_font(fonts::FontRole::Monospace, true, false), 13));
  title_row->addWidget(title_);
  title_row->addStretch(1);
  title_row->addWidget(size_label_);
  column->addLayout(title_row);
  auto* grid = new QVBoxLayout;
  grid->setSpacing(4);
  // Cells are stored row by row, so cells_[i] is row i / kTableColumns + 1 and column i %
  // kTableColumns + 1; sync_table and ring_index count the same way.
  for (int r = 1; r <= kTableRows; ++r) {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    for (int c = 1; c <= kTableColumns; ++c) {
      auto* cell = new TableSizeCell(this, r, c, this);
      cells_.push_back(cell);
      row->addWidget(cell);
    }
    grid->addLayout(row);
  }
  column->addLayout(grid);
  // The wrapper carries the 7 px gap above the error, so the gap goes away when the box is hidden.
  error_box_ = new QWidget(this);
  auto* error_layout = new QVBoxLayout(error_box_);
  error_layout->setContentsMargins(0, 7, 0, 0);
  error_label_ = new QLabel(error_box_);
  framework::set_element_id(error_label_, "editor-popover-error");
  error_label_->setWordWrap(true);
  error_label_->setContentsMargins(2, 0, 2, 0);
  error_layout->addWidget(error_label_);
  column->addWidget(error_box_);
  sync_table();
  sync_error();
}

// The tests for title_ and link_text_ are needed because a popover has only the widgets of its own
// kind; size_label_ is made together with title_ and shares its test.
void EditorPopover::refresh_texts() {
  const Theme t = theme::current();
  if (title_) {
    QPalette pal = title_->palette();
    pal.setColor(QPalette::WindowText, pop_color(t.muted_foreground));
    title_->setPalette(pal);
    title_->setText(i18n::ui_qtext("table_title", i18n::Catalogue::Toolbar));
    QPalette sp = size_label_->palette();
    sp.setColor(QPalette::WindowText, pop_color(t.accent_strong));
    size_label_->setPalette(sp);
  }
  if (link_text_) {
    // The placeholder follows a language change; the URL's sample address stays.
    link_text_->field().set_placeholder(i18n::ui_text("link_text", i18n::Catalogue::Toolbar));
  }
  if (error_label_) {
    QFont ef = font();
    ef.setPixelSize(12);
    error_label_->setFont(ef);
    QPalette ep = error_label_->palette();
    ep.setColor(QPalette::WindowText, QColor(0xEF, 0x44, 0x44));  // the same red in every theme
    error_label_->setPalette(ep);
  }
}

// Shows `table_` in the label and the grid. A cell is selected when it lies in the rectangle from
// the first cell to the chosen size: with six columns and a size of 2 x 3, index 8 (row 2, column
// 3) is in and index 9 (column 4) is out.
void EditorPopover::sync_table() {
  if (kind_ != PopoverKind::Table) return;
  size_label_->setText(QString("%1 \u00d7 %2").arg(table_.rows).arg(table_.columns));
  for (size_t i = 0; i < cells_.size(); ++i) {
    const uint64_t r = i / kTableColumns + 1, c = i % kTableColumns + 1;
    static_cast<TableSizeCell*>(cells_[i])->set_look(r <= table_.rows && c <= table_.columns,
                                                table_.keyboard_ring && table_.ring_index == i);
  }
  refresh_texts();
}

void EditorPopover::sync_error() {
  refresh_texts();
  framework::set_wrapped_text(error_label_, error_ ? pop_text(*error_) : QString());
  error_box_->setVisible(error_.has_value());
  // The error text changes the height, so an open popover is placed again; before open_in there is
  // no frame.
  if (frame_) place();
}

void EditorPopover::set_error(std::optional<std::string> text) {
  error_ = std::move(text);
  if (url_) url_->field().set_invalid(error_.has_value());
  sync_error();
  update();
}

bool EditorPopover::fields_composing() const {
  if (kind_ != PopoverKind::Link) return false;
  return link_text_->field().marked_range().has_value() || url_->field().marked_range().has_value();
}

// Sends the field texts as they stand, without checking them. Whoever handles the event can show a
// refusal through set_error while the popover is still open.
void EditorPopover::submit_link() {
  if (kind_ != PopoverKind::Link || fields_composing()) return;
  send(ApplyLink{link_text_->field().text(), url_->field().text()});
}

// The pointer takes over from the keyboard: the ring goes, the next arrow key continues from the
// hovered size and the next Tab starts at the first cell.
void EditorPopover::on_cell_hover(uint64_t row, uint64_t column) {
  table_.rows = row;
  table_.columns = column;
  table_.keyboard_ring = false;
  sync_table();
}

// Returns whether the key was used. During a composition none is, so keys such as Tab stay with
// the input method.
bool EditorPopover::on_key_down(std::string_view key, bool shift) {
  if (fields_composing()) return false;
  if (kind_ == PopoverKind::Table) {
    KeyOutcome out = table_key_down(table_, key, shift);
    if (!out.handled) return false;
    // The grid is brought up to date before sending, because a listener may delete the popover.
    sync_table();
    if (out.event) send(std::move(*out.event));
    return true;
  }
  if (key != "tab") return false;
  // With two fields Tab and Shift+Tab do the same, so `shift` is not looked at; when the text
  // field lacks the focus, it gets it.
  tf::TextFieldView* next = link_text_->hasFocus() ? url_ : link_text_;
  next->setFocus(Qt::TabFocusReason);
  framework::dispatch_action(next, framework::Action{"text_field::FieldSelectAll", nullptr});
  return true;
}

void EditorPopover::on_mouse_down_outside(QPointF at) {
  if (press_dismisses(anchor_, at)) send(Dismiss{});
}

// Listeners may delete the popover during the call, so a caller must not touch members afterwards
// without checking a QPointer first.
void EditorPopover::send(EditorPopoverEvent event) {
  const QPointer<EditorPopover> alive(this);
  events.send(event);
  (void)alive;
}

void EditorPopover::mousePressEvent(QMouseEvent* event) {
  // Left and right presses on the popover never reach the editor below.
  chosen_by_pointer_ = true;
  event->accept();
}

void EditorPopover::keyPressEvent(QKeyEvent* event) {
  // The size grid has no use for text: a letter typed right after the shortcut belongs to the
  // document, so the grid closes and the letter goes on to the editor that gets the keyboard.
  const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  const QString typed = event->text();
  // Ctrl, Alt and Meta rule a key out, but Shift does not, so a capital letter counts as text.
  // Keys without printable text take the usual path.
  if (kind_ != PopoverKind::Table || chosen_by_pointer_ || !plain || typed.isEmpty() || !typed.at(0).isPrint()) {
    QWidget::keyPressEvent(event);
    return;
  }
  QKeyEvent copy(event->type(), event->key(), event->modifiers(), typed, event->isAutoRepeat(),
                 static_cast<ushort>(event->count()));
  event->accept();
  // The dismissal may take this popover away.
  const QPointer<EditorPopover> alive(this);
  send(Dismiss{});
  QWidget* to = QApplication::focusWidget();
  // `alive` is tested first, so `this` is not used after deletion. If the popover is still there
  // and holds the focus itself, nothing is sent; otherwise the letter would come straight back
  // here.
  if (to && (!alive || (to != this && !isAncestorOf(to)))) QApplication::sendEvent(to, &copy);
}

void EditorPopover::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange) refresh_texts();
  QWidget::changeEvent(event);
}

QRectF EditorPopover::anchor_in_window() const {
  QWidget* window = host_ ? host_->window() : nullptr;
  const QRectF element = window ? QRectF(QPointF(0, 0), QSizeF(window->size())) : QRectF();
  return anchor_.resolve(element);
}

void EditorPopover::place() {
  if (!frame_ || !host_) return;
  QWidget* window = host_->window();
  const QRectF a = anchor_in_window();
  const QPointF local = host_->mapFrom(window, a.topLeft().toPoint());
  if (a.width() <= 0 && a.height() <= 0) {
    frame_->set_anchor_rect(QRectF());
    frame_->set_fallback_point(a.topLeft().toPoint());
  } else {
    frame_->set_anchor_rect(QRectF(local, a.size()));
  }
  if (kind_ == PopoverKind::Link) {
    const auto* w = qobject_cast<framework::Window*>(window);
    const double viewport = w ? w->width() : window->width();
    frame_->set_box_width(static_cast<int>(std::lround(link_popover_width(viewport))));
  } else {
    frame_->set_box_width(static_cast<int>(kTablePopoverWidth));
  }
  frame_->place();
}

// Wraps the popover in a frame on `host` and opens it. `anchor_` has to be set by then, as place
// reads it. host_ and frame_ are stored before the first place, which returns early without them.
framework::Popover* EditorPopover::open_in(QWidget* host, bool reduce_motion) {
  host_ = host;
  auto* pop = new framework::Popover(host, host, QRectF());
  framework::set_element_id(pop, "editor-popover-enter");
  pop->set_owner_dismissed(true);  // it only reports; the workspace closes it
  const QPointer<EditorPopover> self(this);
  pop->on_press_outside([self](QPoint at) {
    if (self) self->on_mouse_down_outside(at);
  });
  pop->set_placement(framework::Placement::BelowLeft);
  pop->set_raised(false);
  pop->set_vertical_scroll(true);
  pop->set_entrance(reduce_motion);
  const Theme t = theme::current();
  const bool link = kind_ == PopoverKind::Link;
  const color::BoxShadow shadow = link ? link_popover_shadow(t) : table_popover_shadow(t);
  // The link form is tinted towards the accent, 4% in the fill and 28% in the border, each times
  // the accent's own alpha.
  const QColor fill = link ? blend_over(t.surface, t.accent, 0.04) : pop_color(t.surface);
  const QColor border = link ? blend_over(t.border, t.accent, 0.28) : pop_color(t.border);
  const int pad = link ? 8 : 10;
  // The painter runs after open_in has returned, so it holds copies of the colours and the shadow.
  pop->set_frame(framework::PopoverFrame{components::shadow_outset(shadow), QMargins(pad, pad, pad, pad),
                                         [fill, border, shadow](QPainter& p, const QRectF& box) {
                                           p.setRenderHint(QPainter::Antialiasing);
                                           components::paint_box(p, box.adjusted(0.5, 0.5, -0.5, -0.5), 8, fill, border,
                                                                 &shadow);
                                         }});
  pop->set_content(this);
  frame_ = pop;
  place();
  pop->open();
  place();
  return pop;
}

}  // namespace kova::editor_popovers
