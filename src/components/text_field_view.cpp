/*
 * Shows a text field on screen and turns user input into calls on its model. Keystrokes bound in
 * the keymap arrive as named actions that the constructor ties to field methods, while printable
 * keys and input-method events become commits or compositions. A change in the model comes back
 * through its redraw observer, which schedules a paint. The paint shapes the line, adjusts the
 * sideways scroll and hands the result to the field, and later presses and cursor-rectangle
 * queries depend on that stored line and scroll.
 */
#include "components/text_field_view.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>

#include "app/fonts.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/dispatch.h"
#include "framework/input_method.h"
#include "framework/keyboard.h"
#include "framework/keymap.h"
#include "framework/window.h"
#include "themes/transition.h"

namespace kova::components::text_field {

namespace {

// An action name here must also stand in kActions, or this view has no handler for it, and in
// kActionNames, or it is not registered. Two keystrokes may share an action, as home and
// secondary-left do.
constexpr FieldBinding kBindings[] = {
    {"backspace", "text_field::FieldBackspace"},
    {"delete", "text_field::FieldDelete"},
    {"left", "text_field::FieldLeft"},
    {"right", "text_field::FieldRight"},
    {"secondary-a", "text_field::FieldSelectAll"},
    {"home", "text_field::FieldHome"},
    {"end", "text_field::FieldEnd"},
    {"secondary-left", "text_field::FieldHome"},
    {"secondary-right", "text_field::FieldEnd"},
    {"secondary-v", "text_field::FieldPaste"},
    {"secondary-c", "text_field::FieldCopy"},
    {"secondary-x", "text_field::FieldCut"},
    {"enter", "text_field::FieldSubmit"},
    {"shift-enter", "text_field::FieldSubmitBack"},
    {"escape", "text_field::FieldCancel"},
};

// Ties an action name to the method it runs. A null run means copying: copy() is const, and a
// pointer to a const method does not convert to this pointer type.
struct FieldAction {
  const char* name;
  void (TextField::*run)();
};

void copy_selection(TextField& f) { f.copy(); }

constexpr FieldAction kActions[] = {
    {"text_field::FieldBackspace", &TextField::backspace},
    {"text_field::FieldDelete", &TextField::delete_forward},
    {"text_field::FieldLeft", &TextField::move_left},
    {"text_field::FieldRight", &TextField::move_right},
    {"text_field::FieldSelectAll", &TextField::select_all},
    {"text_field::FieldHome", &TextField::move_home},
    {"text_field::FieldEnd", &TextField::move_end},
    {"text_field::FieldPaste", &TextField::paste},
    {"text_field::FieldCopy", nullptr},
    {"text_field::FieldCut", &TextField::cut},
    {"text_field::FieldSubmit", &TextField::submit},
    {"text_field::FieldSubmitBack", &TextField::submit_back},
    {"text_field::FieldCancel", &TextField::cancel},
};

// The same names as in kActions, kept as a plain array for registration and action_names(). A new
// action has to be added to both.
constexpr const char* kActionNames[] = {
    "text_field::FieldBackspace", "text_field::FieldDelete", "text_field::FieldLeft",
    "text_field::FieldRight",     "text_field::FieldSelectAll", "text_field::FieldHome",
    "text_field::FieldEnd",       "text_field::FieldPaste",  "text_field::FieldCopy",
    "text_field::FieldCut",       "text_field::FieldSubmit", "text_field::FieldSubmitBack",
    "text_field::FieldCancel",
};

// Height of the text box, centred in the field; the lowest field is 26 high, which leaves 3 above
// and below.
constexpr double kLineHeight = 20;
const QColor kErrorRed(0xEF, 0x44, 0x44);

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

struct Look {
  int height;
  double padding;
  double radius;
  double border;
  QColor background;
  QColor border_color;
  double font_px;
};

// Turns the flags into sizes and colours. Where flags meet, the order of the tests decides: bare
// comes before prominent for the height, and flush takes away the padding whatever else is set, so
// prominent with flush is 34 high with padding 0. An invalid field's red comes before the other
// border colours, though a bare field has border 0 and paint draws no frame for it. Theme and
// focus affect colours alone.
Look look_of(const StyleFlags& f, const Theme& t, bool focused) {
  Look l;
  l.height = f.bare ? 30 : f.prominent ? 34 : 26;
  l.padding = f.flush ? 0 : (f.prominent || f.bare) ? 10 : 8;
  l.radius = f.bare ? 0 : f.prominent ? 4 : 6;
  l.border = f.bare ? 0 : 1;
  const Hsla bg = f.bare ? t.surface : f.flush ? t.rail : (f.prominent && !f.inherit_font) ? t.background : t.surface;
  l.background = color::to_qcolor(bg);
  l.border_color = f.invalid                 ? kErrorRed
                   : f.flush                 ? color::to_qcolor(t.rail)
                   : (f.prominent && focused) ? color::to_qcolor(t.accent)
                                              : color::to_qcolor(t.border);
  l.font_px = f.bare ? 12 : f.prominent ? 14 : 13;
  return l;
}

// alternate_font comes before the other flags. inherit_font takes just the family from the widget;
// the size still comes from px.
QFont font_of(const StyleFlags& f, const QWidget* widget, double px) {
  if (f.alternate_font) return fonts::qt_font(fonts::resolve_font(fonts::FontRole::Monospace, false, false), px);
  if (f.inherit_font || f.prominent) {
    QFont font(f.inherit_font ? widget->font().family() : QString::fromStdString(fonts::ui_font_family()));
    font.setPixelSize(static_cast<int>(px));
    font.setWeight(QFont::Normal);
    return font;
  }
  return fonts::qt_font(fonts::resolve_font(fonts::FontRole::Document, false, false), px);
}

}  // namespace

std::span<const FieldBinding> builtin_bindings() { return kBindings; }
std::span<const char* const> action_names() { return kActionNames; }

void register_actions(framework::ActionRegistry& registry) {
  for (const char* name : kActionNames) registry.register_action(name);
}

// Limits the bindings to kKeyContext, the context the view's constructor sets on itself. Both
// parse results are dereferenced without a test, so the table and kKeyContext must hold strings
// that parse.
void add_key_bindings(framework::Keymap& keymap) {
  register_actions(framework::App::get().actions());
  for (const auto& b : kBindings) {
    framework::KeyBinding binding;
    binding.keys = *framework::parse_keystrokes(b.keys);
    binding.action = b.action;
    binding.context = *framework::ContextPredicate::parse(kKeyContext);
    keymap.add(std::move(binding));
  }
}

TextFieldView::TextFieldView(std::string placeholder, QWidget* parent)
    : framework::Surface(parent), field_(std::move(placeholder)) {
  framework::set_key_context(this, kKeyContext);
  // Without this attribute Qt does not send the widget input-method events.
  setAttribute(Qt::WA_InputMethodEnabled);
  setFocusPolicy(Qt::ClickFocus);
  setCursor(Qt::IBeamCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(field_height());
  for (const auto& a : kActions) {
    // Captures this and a copy of the method pointer, so one handler body serves the whole table;
    // the null entry goes to copy_selection.
    framework::on_action(this, a.name, [this, run = a.run](const framework::Action&) {
      if (run) (field_.*run)();
      else copy_selection(field_);
    });
  }
  redraw_ = field_.redraw.observe(this, [this] { on_redraw(); });
}

// The constructor's ClickFocus leaves the field out of the Tab order; StrongFocus accepts both Tab
// and clicks.
void TextFieldView::make_tab_stop() { setFocusPolicy(Qt::StrongFocus); }

// The height does not depend on theme or focus, so any theme and false will do here.
int TextFieldView::field_height() const { return look_of(field_.style(), Theme::builtin_default(), false).height; }

QSize TextFieldView::sizeHint() const { return {160, field_height()}; }
QSize TextFieldView::minimumSizeHint() const { return {40, field_height()}; }

// Repeats the padding and border numbers of look_of, so the two must change together. A plain
// field 200 wide and 26 high gives left 9, top 3 and width 182. The max keeps the width from going
// negative in a very narrow field.
QRectF TextFieldView::text_bounds() const {
  const auto& f = field_.style();
  const double pad = f.flush ? 0 : (f.prominent || f.bare) ? 10 : 8;
  const double border = f.bare ? 0 : 1;
  const double left = border + pad;
  return QRectF(left, (height() - kLineHeight) / 2, std::max(0.0, width() - 2 * left), kLineHeight);
}

// The style flags can change after creation, so the fixed height is checked again here. The input
// method is told just while this view has the focus, since it serves the focused widget.
void TextFieldView::on_redraw() {
  if (height() != field_height()) setFixedHeight(field_height());
  update();
  if (hasFocus()) {
    if (auto* im = QGuiApplication::inputMethod()) im->update(Qt::ImQueryInput | Qt::ImCursorRectangle);
  }
}

void TextFieldView::focusInEvent(QFocusEvent* event) {
  Surface::focusInEvent(event);
  // The caret, and a prominent field's border colour, depend on focus.
  update();
}

void TextFieldView::focusOutEvent(QFocusEvent* event) {
  Surface::focusOutEvent(event);
  update();
  // When another window or a popup such as a menu takes the focus, the user has not left the
  // field, so focus_lost stays silent.
  if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) {
    focus_lost.notify_observers();
  }
}

void TextFieldView::paint(QPainter& p, framework::HitBoxList& boxes) {
  const Theme theme = theme::current();
  const bool focused = hasFocus();
  const auto& flags = field_.style();
  const Look look = look_of(flags, theme, focused);
  p.setRenderHint(QPainter::Antialiasing);

  // Root box: background, border, hidden overflow.
  const QRectF outer = QRectF(rect());
  QPainterPath shape;
  shape.addRoundedRect(outer, look.radius, look.radius);
  p.fillPath(shape, look.background);
  if (look.border > 0) {
    QPainterPath frame;
    // A pen is centred on its path; moving in by half a pixel keeps the 1 px border inside the
    // widget.
    frame.addRoundedRect(outer.adjusted(0.5, 0.5, -0.5, -0.5), look.radius, look.radius);
    p.setPen(QPen(look.border_color, look.border));
    p.setBrush(Qt::NoBrush);
    p.drawPath(frame);
  }
  // Later drawing stays inside the rounded corners.
  p.setClipPath(shape);

  // The line.
  const QRectF bounds = text_bounds();
  const std::string& text = field_.text();
  const bool empty = text.empty();
  const std::string& shown = empty ? field_.placeholder() : text;
  const QColor ink = color::to_qcolor(empty ? theme.muted_foreground : theme.foreground);
  const QFont line_font = font_of(flags, this, look.font_px);
  QString line_text = qs(shown);
  // A placeholder longer than the field ends in "…", and the whole of it is the tooltip.
  bool cut = false;
  if (empty && !line_text.isEmpty()) {
    const QString elided = QFontMetricsF(line_font).elidedText(line_text, Qt::ElideRight, bounds.width());
    cut = elided != line_text;
    line_text = elided;
  }
  // Paint runs often, so the tooltip is set just when the cut state or the cut placeholder's text
  // has changed.
  if (cut != placeholder_cut_ || (cut && placeholder_tip_ != field_.placeholder())) {
    placeholder_cut_ = cut;
    placeholder_tip_ = cut ? field_.placeholder() : std::string();
    framework::set_widget_tooltip(this, qs(placeholder_tip_));
  }
  QTextLayout layout(line_text, line_font);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  QList<QTextLayout::FormatRange> formats;
  // QTextLayout counts UTF-16 units, hence the conversion from bytes. While the field is empty the
  // layout holds the placeholder, where the marked range would mean nothing.
  if (const auto& m = field_.marked_range(); m && !empty) {
    const Utf16Range u = byte_range_to_utf16(text, m->start, m->end);
    QTextLayout::FormatRange r;
    r.start = static_cast<int>(u.start);
    r.length = static_cast<int>(u.end - u.start);
    r.format.setFontUnderline(true);
    r.format.setUnderlineColor(ink);
    formats.push_back(r);
  }
  layout.setFormats(formats);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  // Wide enough that the line is not limited by the field; the real extent is read below with
  // naturalTextWidth, and overflow is handled by scrolling.
  if (line.isValid()) line.setLineWidth(1e6);
  layout.endLayout();

  ShapedLine shaped;
  shaped.text = shown;
  if (line.isValid()) {
    shaped.width = line.naturalTextWidth();
    // Keeps byte offsets beside their x, as ShapedLine expects, and converts to UTF-16 just to ask
    // Qt.
    for (std::size_t start : cluster_starts(shown)) {
      shaped.clusters.emplace_back(start, line.cursorToX(static_cast<int>(utf16_offset(shown, start))));
    }
  }

  const ByteRange sel = field_.selected_range();
  // Scroll sideways just enough to keep the caret (the selection's end) in view.
  constexpr double kCaretWidth = 1.5;
  const double caret_x = empty ? 0 : shaped.x_of(field_.cursor_offset());
  const double room = std::max(0.0, bounds.width() - kCaretWidth);
  // scroll_x_ lives on between paints, so the text moves just when the caret would leave the view.
  // With bounds 100 wide, room is 98.5: a caret at 120 scrolls to 21.5, and moving it back to 10
  // then scrolls to 10.
  if (caret_x - scroll_x_ > room) scroll_x_ = caret_x - room;
  if (caret_x < scroll_x_) scroll_x_ = caret_x;
  // Takes back scroll that shorter text no longer needs: at width 50 the upper limit is 0. The
  // inner max keeps that limit from falling below the lower one, which std::clamp requires.
  scroll_x_ = empty ? 0 : std::clamp(scroll_x_, 0.0, std::max(0.0, shaped.width + kCaretWidth - bounds.width()));
  const double origin = bounds.left() - scroll_x_;
  p.save();
  // Clips at the sides of the text box but over the full height, so tall glyphs are not cut.
  // IntersectClip keeps the rounded clip set earlier.
  p.setClipRect(QRectF(bounds.left(), 0, bounds.width(), height()), Qt::IntersectClip);
  // Filled before the text is drawn, so the glyphs lie on top of it.
  if (!sel.empty() && !empty) {
    const double x0 = shaped.x_of(sel.start), x1 = shaped.x_of(sel.end);
    p.fillRect(QRectF(origin + x0, bounds.top(), x1 - x0, bounds.height()), color::to_qcolor(theme.selection));
  }
  p.setPen(ink);
  if (line.isValid()) {
    const double y = bounds.top() + (kLineHeight - line.height()) / 2;
    layout.draw(&p, QPointF(origin, y));
  }
  if (sel.empty() && focused) {
    p.fillRect(QRectF(origin + caret_x, bounds.top() + 2, kCaretWidth, bounds.height() - 4),
               color::to_qcolor(theme.accent));
  }
  p.restore();
  // The bounds are moved by the scroll, so their left edge is where the text begins, as
  // utf16_index_at_x assumes. shaped is moved from here and must not be read afterwards.
  field_.set_last_paint(std::move(shaped), bounds.translated(-scroll_x_, 0));

  framework::HitBox box;
  box.rect = outer;
  box.id = "text-field";
  box.cursor = Qt::IBeamCursor;
  box.on_press = [this](const framework::PointerEvent& e) {
    if (e.button != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    // Takes the scrolled left edge off the pointer position: with the text box at 9 and a scroll
    // of 21.5, a press at 50 is 62.5 into the line.
    field_.place_caret_at(e.position.x() - (text_bounds().left() - scroll_x_));
  };
  boxes.add(std::move(box));

  // The colours come from the current theme, so while it is changing the field has to keep
  // painting.
  if (ThemeTransition::is_animating()) framework::request_animation_frame(this);
}

// Types printable text and leaves the rest to Surface. Enter and Backspace do carry text, but it
// is a control character, so they are not inserted.
void TextFieldView::keyPressEvent(QKeyEvent* event) {
  const QString t = event->text();
  bool printable = !t.isEmpty() && framework::modifiers_type_text(event->modifiers());
  // Per code point: a character above U+FFFF arrives as a surrogate pair.
  for (char32_t c : t.toUcs4()) printable = printable && QChar::isPrint(c);
  if (!printable) {
    Surface::keyPressEvent(event);
    return;
  }
  // A typed character is a commit without a target range.
  field_.commit_text(std::nullopt, t.toStdString());
  event->accept();
}

// Works in a fixed order: replacement range, commit, then the new composition. If "ni" is marked
// and the event commits "你" with preedit "h", the commit replaces "ni" and leaves the caret after
// it, and "h" is then marked there.
void TextFieldView::inputMethodEvent(QInputMethodEvent* event) {
  const std::string commit = event->commitString().toStdString();
  const std::string preedit = event->preeditString().toStdString();
  const bool replaces = event->replacementLength() > 0 || event->replacementStart() != 0;
  if (replaces && field_.marked_range()) {
    // Qt counts the replacement from the composition's start in the text without it: the
    // composition goes first, silently, as the event's new preedit takes its place.
    field_.mark_composition(std::nullopt, {}, std::nullopt);
  }
  std::optional<Utf16Range> target;
  if (replaces) {
    // Read after the removal above, which leaves the caret where the composition began.
    const std::size_t caret = utf16_offset(field_.text(), field_.cursor_offset());
    // replacementStart is relative to the caret and may be negative: caret 5 with start -2 and
    // length 2 gives 3..5. The sum is signed, so a start before the text stops at 0 and does not
    // wrap.
    const long long start = std::max<long long>(0, static_cast<long long>(caret) + event->replacementStart());
    target = Utf16Range{static_cast<std::size_t>(start), static_cast<std::size_t>(start + event->replacementLength())};
  }
  // A target with an empty commit still goes through, as that is how an input method deletes text.
  if (!commit.empty() || target) {
    field_.commit_text(target, commit);
  } else if (preedit.empty() && field_.marked_range()) {
    // The input method dropped its composition: the marked text goes, no change is reported.
    field_.mark_composition(std::nullopt, {}, std::nullopt);
  }
  if (!preedit.empty()) {
    std::optional<Utf16Range> selected;
    for (const auto& a : event->attributes()) {
      if (a.type == QInputMethodEvent::Cursor) {
        // The attribute gives a caret position inside the preedit, so the range is empty. Without
        // such an attribute, mark_composition puts the caret at the composition's end.
        selected = Utf16Range{static_cast<std::size_t>(std::max(0, a.start)), static_cast<std::size_t>(std::max(0, a.start))};
      }
    }
    field_.mark_composition(std::nullopt, preedit, selected);
  }
  event->accept();
}

QVariant TextFieldView::inputMethodQuery(Qt::InputMethodQuery query) const {
  const ByteRange sel = field_.selected_range();
  framework::InputMethodState state;
  state.text = field_.text();
  state.cursor = field_.cursor_offset();
  // The anchor is the end of the selection opposite the caret.
  state.anchor = field_.selection_reversed() ? sel.end : sel.start;
  if (query == Qt::ImCursorRectangle) {
    // From the line as last laid out; before the first layout there is no rectangle to give.
    const std::size_t caret = utf16_offset(field_.text(), state.cursor);
    auto r = field_.range_bounds({caret, caret}, text_bounds().translated(-scroll_x_, 0));
    if (!r) return QVariant();
    // A caret range has no width, so the rectangle is made 1 px wide.
    state.cursor_rect = r->adjusted(0, 0, 1, 0);
  }
  if (query == Qt::ImFont) {
    const Look look = look_of(field_.style(), Theme::builtin_default(), false);
    state.font = font_of(field_.style(), this, look.font_px);
  }
  // Queries that answer_input_method gives no value for get Surface's answer.
  return framework::answer_input_method(query, state).value_or(Surface::inputMethodQuery(query));
}

}  // namespace kova::components::text_field
