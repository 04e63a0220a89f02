/*
 * Shows one short message at a time in a bubble near the bottom of a window, fading it in and out.
 * Toast holds the message, the fade and a generation number; ToastView drives it with a single
 * timer and paints the frame it returns. A message passes through show, fade_out_step and
 * clear_step in that order, and a step carrying an outdated generation does nothing, so a newer
 * message is not cut short by an older one's timer.
 */
#include "ui/components/toast.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "app/fonts.h"
#include "framework/overlay.h"
#include "framework/window.h"
#include "themes/transition.h"

namespace kova::ui::toast {

namespace {
constexpr double kBottom = 44;
constexpr double kRise = 6;
constexpr double kFontPx = 13;

// UTF-8 continuation bytes have the form 10xxxxxx.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

std::string clean_message(std::string_view message) {
  std::string out;
  if (message.size() > kMaxMessageBytes) {
    // Three bytes are kept free for the ellipsis, so the result stays within the limit.
    // message[cut] is the first byte dropped; while it is a continuation byte the cut would split
    // a character, so it moves back to that character's start.
    std::size_t cut = kMaxMessageBytes - 3;
    while (cut > 0 && continuation(static_cast<unsigned char>(message[cut]))) --cut;
    out.assign(message.substr(0, cut));
    out += "\xE2\x80\xA6";
  } else {
    out.assign(message);
  }
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '\n' || c == '\t' || c == '\r'; }, ' ');
  return out;
}

std::uint64_t Toast::show(std::string_view text, bool reduce_motion) {
  ++generation;
  message = clean_message(text);
  fade.set_target(true, reduce_motion, kFade);
  return generation;
}

// Returns how long the caller must wait before clear_step, or none when a newer message has taken
// over.
std::optional<Millis> Toast::fade_out_step(std::uint64_t gen, bool reduce_motion) {
  if (gen != generation) return std::nullopt;
  fade.set_target(false, reduce_motion, kFade);
  return reduce_motion ? motion::kReducedFade : kFade;
}

bool Toast::clear_step(std::uint64_t gen) {
  if (gen != generation) return false;
  message.reset();
  fade.from = 0;
  fade.start.reset();
  return true;
}

ToastFrame Toast::render(double window_width, bool reduce_motion) {
  ToastFrame f;
  if (!message) return f;
  // Keeps the fade's direction and only passes on the current reduced-motion setting.
  fade.set_target(fade.target > 0, reduce_motion, kFade);
  const double v = fade.value();
  f.visible = true;
  f.opacity = v;
  // The bubble rises 6 px as it fades in: v = 0 gives 38, v = 0.5 gives 41 and v = 1 gives 44.
  // With reduced motion it stays at 44.
  f.bottom = reduce_motion ? kBottom : kBottom - kRise * (1 - v);
  f.max_width = std::max(0.0, window_width - 32);
  f.text = *message;
  // A running theme transition also asks for frames, because the bubble takes its colours from the
  // current theme at each paint.
  f.animating = fade.is_running() || ThemeTransition::is_animating();
  return f;
}

// The view covers the whole window, so it lets mouse events through to what lies below, and it
// follows the window's size through the event filter.
ToastView::ToastView(QWidget* window) : QWidget(window) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setObjectName("toast");
  framework::overlays_of(window).add(this, framework::OverlayLayer::Toast);
  setGeometry(window->rect());
  window->installEventFilter(this);
  show();
}

bool ToastView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  // False lets the window go on to handle the event itself.
  return false;
}

void ToastView::show_message(std::string_view message, Millis display_time) {
  const std::uint64_t gen = toast_.show(message, motion::reduce_motion());
  // Replacing the timer cancels the previous message's dismissal.
  dismiss_ = framework::after(display_time, this, [this, gen] { fade_out(gen); });
  update();
}

void ToastView::fade_out(std::uint64_t gen) {
  const auto wait = toast_.fade_out_step(gen, motion::reduce_motion());
  if (!wait) return;
  update();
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
  const QFontMetricsF metrics(font);
  const QString text = QString::fromStdString(f.text);
  const double line = kFontPx * 1.5;
  // The 40 px are the 20 px of padding on each side. In a 400 px window max_width is 368, so a 500
  // px text gets a 368 px bubble and is elided to 328 px.
  const double inner = std::max(0.0, std::min(metrics.horizontalAdvance(text), f.max_width - 40));
  const double w = std::min(inner + 40, f.max_width);
  const QRectF bubble((width() - w) / 2, height() - f.bottom - (line + 16), w, line + 16);
  p.setOpacity(f.opacity);
  QPainterPath path;
  path.addRoundedRect(bubble, 8, 8);
  p.fillPath(path, color::to_qcolor(theme.foreground));
  p.setPen(color::to_qcolor(theme.background));
  const QRectF text_box = bubble.adjusted(20, 8, -20, -8);
  p.drawText(text_box, Qt::AlignCenter | Qt::TextSingleLine,
             metrics.elidedText(text, Qt::ElideRight, text_box.width()));
  // Each paint asks for the next one while something moves, and the loop ends by itself once it
  // settles.
  if (f.animating) framework::request_animation_frame(this);
}

}  // namespace kova::ui::toast
