/*
 * Runs a window's message bubble from first fade to clearing. Showing a message stores its text,
 * raises the generation and starts the fade in; a timer later turns the fade round, and a second
 * wait ends in clearing the message. Both delayed steps carry the generation they were started
 * for, so one left over from a replaced message does nothing. Painting asks the state for a frame
 * and requests another while that frame is animating. The bubble rectangle from the last paint is
 * what the click filter tests presses against.
 */
#include "components/toast.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

#include "app/fonts.h"
#include "common/utf8_char.h"
#include "framework/overlay.h"
#include "framework/phrases.h"
#include "framework/window.h"
#include "themes/transition.h"

namespace kova::components::toast {

namespace {
constexpr double kBottom = 44;
constexpr double kRise = 6;
constexpr double kFontPx = 13;

}  // namespace

std::string clean_message(std::string_view message) {
  std::string out;
  if (message.size() > kMaxMessageBytes) {
    // The ellipsis takes three bytes, so the cut leaves room for it and then moves back to a
    // character's start; the result never exceeds the limit.
    const std::size_t cut = utf8::start_at_or_before(message, kMaxMessageBytes - 3);
    out.assign(message.substr(0, cut));
    out += "\xE2\x80\xA6";
  } else {
    out.assign(message);
  }
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '\n' || c == '\t' || c == '\r'; }, ' ');
  return out;
}

std::string with_path_breaks(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    out += message[i];
    // A slash at either end or next to a space gets no break: in "/notes/a.md" only the second one
    // does.
    const bool inside = i > 0 && i + 1 < message.size() && message[i - 1] != ' ' && message[i + 1] != ' ';
    if (message[i] == '/' && inside) out += "\xE2\x80\x8B";
  }
  return out;
}

std::uint64_t Toast::show(std::string_view text, bool reduce_motion) {
  // Raised even for an empty text, so steps still pending for the old message go stale.
  ++generation;
  if (text.empty()) {
    // Nothing to show: hidden at once, without a fade.
    message.reset();
    fade.from = 0;
    fade.target = 0;
    fade.start.reset();
    return generation;
  }
  message = clean_message(text);
  until_dismissed = false;
  lasting = false;
  fade.set_target(true, reduce_motion, kFade);
  return generation;
}

void Toast::show_lasting(std::string_view text, bool reduce_motion) {
  // Only the text is swapped while the message is up, so repeated updates do not restart the fade.
  // An empty text falls through to `show`, which hides the toast.
  if (lasting && message && fade.target > 0 && !text.empty()) {
    message = clean_message(text);
    return;
  }
  show(text, reduce_motion);
  // Set after `show`, which resets the flag for every message it stores.
  lasting = message.has_value();
}

std::optional<Millis> Toast::fade_out_step(std::uint64_t gen, bool reduce_motion) {
  // A stale step gets no wait back, so its caller schedules no clearing.
  if (gen != generation) return std::nullopt;
  fade.set_target(false, reduce_motion, kFade);
  return reduce_motion ? motion::kReducedFade : kFade;
}

bool Toast::clear_step(std::uint64_t gen) {
  if (gen != generation) return false;
  message.reset();
  until_dismissed = false;
  lasting = false;
  fade.from = 0;
  fade.start.reset();
  return true;
}

ToastFrame Toast::render(double window_width, bool reduce_motion) {
  ToastFrame f;
  if (!message) return f;
  // Applied on each frame so that a changed reduced-motion setting takes effect during a fade.
  fade.set_target(fade.target > 0, reduce_motion, kFade);
  const double v = fade.value();
  f.visible = true;
  f.opacity = v;
  // The bubble slides up as it fades in: 38 at opacity 0, 41 at one half, 44 when fully shown.
  // With reduced motion it stays at 44.
  f.bottom = reduce_motion ? kBottom : kBottom - kRise * (1 - v);
  f.max_width = std::max(0.0, window_width - 32);
  f.text = *message;
  f.dismissable = until_dismissed;
  // A running theme transition also asks for frames, so the bubble's colours keep up with it.
  f.animating = fade.is_running() || ThemeTransition::is_animating();
  return f;
}

ToastView::ToastView(QWidget* window) : QWidget(window) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setObjectName("toast");
  framework::overlays_of(window).add(this, framework::OverlayLayer::Toast, true);
  show();
}

void ToastView::show_message(std::string_view message, Millis display_time) {
  const std::uint64_t gen = toast_.show(message, motion::reduce_motion());
  // The previous message may have been one that waited for a click; this one does not.
  watch_clicks(false);
  if (message.empty()) {
    dismiss_ = framework::Timer();
    update();
    return;
  }
  // Replacing the timer cancels the previous message's dismissal.
  dismiss_ = framework::after(display_time, this, [this, gen] { fade_out(gen); });
  update();
}

void ToastView::show_until_dismissed(std::string_view message) {
  toast_.show(message, motion::reduce_motion());
  dismiss_ = framework::Timer();
  // This must follow `show`, which clears the flag. An empty message leaves nothing stored, so no
  // clicks are watched.
  toast_.until_dismissed = toast_.message.has_value();
  watch_clicks(toast_.until_dismissed);
  update();
}

void ToastView::show_lasting(std::string_view message) {
  toast_.show_lasting(message, motion::reduce_motion());
  dismiss_ = framework::Timer();
  watch_clicks(false);
  update();
}

void ToastView::dismiss() {
  if (!toast_.message) return;
  // Qt allows a filter to be removed while it is running, which happens when `eventFilter` calls
  // this.
  watch_clicks(false);
  fade_out(toast_.generation);
}

void ToastView::watch_clicks(bool on) {
  // The layer lets every click through to the window; while a message waits for its
  // dismissal the application's presses are looked at instead.
  if (on == watching_) return;
  // Changing state only on a real switch keeps installs and removals paired.
  watching_ = on;
  if (on) qApp->installEventFilter(this);
  else qApp->removeEventFilter(this);
}

bool ToastView::eventFilter(QObject* watched, QEvent* event) {
  // The filter sees the whole application's events, so the cheap tests come first. The bubble is
  // empty until the first paint.
  if (event->type() != QEvent::MouseButtonPress || !toast_.until_dismissed || last_bubble_.isEmpty())
    return QWidget::eventFilter(watched, event);
  auto* target = qobject_cast<QWidget*>(watched);
  // Qt also delivers a press to the native window object, which is not a widget and is passed on
  // here. Presses in other windows are left alone too.
  if (!target || target->window() != window()) return QWidget::eventFilter(watched, event);
  const auto* press = static_cast<QMouseEvent*>(event);
  if (!last_bubble_.contains(mapFromGlobal(press->globalPosition()))) return QWidget::eventFilter(watched, event);
  dismiss();
  // The press is consumed, so the widget under the bubble does not react to it.
  return true;
}

void ToastView::fade_out(std::uint64_t gen) {
  const auto wait = toast_.fade_out_step(gen, motion::reduce_motion());
  if (!wait) return;
  update();
  // The same timer member serves both stages, so a new message cancels a pending clearing just as
  // it cancels a pending fade.
  dismiss_ = framework::after(*wait, this, [this, gen] {
    if (toast_.clear_step(gen)) update();
  });
}

ToastFrame ToastView::frame() { return toast_.render(width(), motion::reduce_motion()); }

void ToastView::paintEvent(QPaintEvent*) {
  const ToastFrame f = frame();
  if (!f.visible) return;
  const Theme theme = theme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QFont font = fonts::qt_font(fonts::resolve_font(fonts::FontRole::Document, false, false), kFontPx);
  font.setFamily(QString::fromStdString(fonts::ui_font_family()));
  font.setPixelSize(static_cast<int>(kFontPx));
  p.setFont(font);
  const QString text = framework::phrase_wrapped(QString::fromStdString(with_path_breaks(f.text)));
  const double line = kFontPx * 1.5;
  // The message wraps inside the bubble (at word boundaries and between a path's folders,
  // anywhere in a long word), one line every 1.5 font sizes, centred.
  // A message shown until dismissed keeps room on its right for the close mark.
  const double mark = f.dismissable ? 20 : 0;
  // Takes off 20 px of padding on each side and the mark's room: a 400 px window allows 368, which
  // leaves 308 for text with a mark. The floor of 1 keeps the line width positive.
  const double inner_max = std::max(1.0, f.max_width - 40 - mark);
  QTextLayout layout(text, font);
  QTextOption option(Qt::AlignHCenter);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  double lines = 0, widest = 0;
  layout.beginLayout();
  for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
    l.setLineWidth(inner_max);
    // Each line is centred in its own 19.5 px slot, whatever height the font gives it.
    l.setPosition(QPointF(0, lines * line + (line - l.height()) / 2));
    widest = std::max(widest, l.naturalTextWidth());
    ++lines;
  }
  layout.endLayout();
  // The bubble hugs its widest line: text 100 wide gives a bubble of 140, or 160 with the mark.
  // Within a 308 px line that text starts at 104, which is the shift subtracted when drawing.
  const double inner = std::min(widest, inner_max);
  const double w = std::min(inner + 40 + mark, f.max_width);
  const double h = std::max(1.0, lines) * line + 16;
  const QRectF bubble((width() - w) / 2, height() - f.bottom - h, w, h);
  // Kept in this widget's coordinates, which is why the click filter maps the global position
  // first.
  last_bubble_ = bubble;
  p.setOpacity(f.opacity);
  QPainterPath path;
  path.addRoundedRect(bubble, 8, 8);
  p.fillPath(path, color::to_qcolor(theme.foreground));
  p.setPen(color::to_qcolor(theme.background));
  // In a very narrow window the width cap can leave the bubble smaller than its text; the clip
  // stops it from spilling out.
  p.setClipRect(bubble);
  // Lines are centred within the widest allowed line; shift so they centre in the bubble.
  layout.draw(&p, QPointF(bubble.left() + 20 - (inner_max - inner) / 2, bubble.top() + 8));
  if (f.dismissable) {
    // The close mark: a small cross in the bubble's top right corner.
    QPen pen(color::to_qcolor(theme.background), 1.5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Centred on the first text line, so the mark stays at the top when the message wraps.
    const QPointF c(bubble.right() - 16, bubble.top() + 8 + line / 2);
    p.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
    p.drawLine(c + QPointF(-4, 4), c + QPointF(4, -4));
  }
  if (f.animating) framework::request_animation_frame(this);
}

}  // namespace kova::components::toast
