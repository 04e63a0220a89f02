// Toasts: one short message at the bottom centre of a window that fades in,
// stays its time, fades out and clears itself; a new message replaces it. A
// message shown until dismissed (a refusal the user must read) stays until a
// click on its bubble or its close mark, or until another message replaces it.
//
//   auto* toast = new ToastView(window);            // in the window's toast layer
//   toast->show_message("Saved", Millis(2000));
//   toast->show_until_dismissed("Could not export PDF: ...");
//
// Toast is the state (testable alone); ToastView drives its dismiss timer on the
// app's executor and clock and paints it.
#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/clock.h"
#include "framework/task.h"
#include "components/motion.h"

namespace kova::components::toast {

using framework::Millis;

inline constexpr Millis kFade{200};
inline constexpr std::size_t kMaxMessageBytes = 8192;

// At most 8189 bytes on a character boundary plus "…" past 8192; line feeds,
// tabs and carriage returns made spaces.
std::string clean_message(std::string_view message);

// The message as the bubble lays it out: a break opportunity (U+200B) after each "/" inside a
// run of non-blank text, so a path wraps between its folders rather than inside a name.
std::string with_path_breaks(std::string_view message);

// What a frame shows of the toast.
struct ToastFrame {
  bool visible = false;
  double bottom = 0;     // from the window's bottom edge
  double max_width = 0;  // of the bubble
  double opacity = 0;
  std::string text;
  bool animating = false;  // another frame is wanted
  bool dismissable = false;  // shown until dismissed, with its close mark
};

struct Toast {
  motion::Fade fade;  // at rest on 0, 150 ms stored
  std::optional<std::string> message;
  std::uint64_t generation = 0;
  bool until_dismissed = false;
  bool lasting = false;

  // Stores the message and starts the fade in (an empty one hides at once); returns the new
  // generation.
  std::uint64_t show(std::string_view message, bool reduce_motion);
  // A lasting message: stored; one already shown (and not fading out) keeps its fade.
  void show_lasting(std::string_view message, bool reduce_motion);
  // When `generation` is current: fade out; returns the wait before clearing.
  std::optional<Millis> fade_out_step(std::uint64_t generation, bool reduce_motion);
  // When `generation` is current: the message goes, the fade rests on 0.
  bool clear_step(std::uint64_t generation);
  // The frame for a window of that width (re-applies the fade's direction first).
  ToastFrame render(double window_width, bool reduce_motion);
};

class ToastView : public QWidget {
  Q_OBJECT

 public:
  // Joins `window`'s toast layer and covers it; paints nothing without a message.
  explicit ToastView(QWidget* window);
  void show_message(std::string_view message, Millis display_time);
  // No timer: the message stays until the user clicks its bubble.
  void show_until_dismissed(std::string_view message);
  // No timer and no close mark: the message stays until `dismiss` or another message; a lasting
  // message that is already shown only changes its text.
  void show_lasting(std::string_view message);
  // Fades the current message out, as its timer would.
  void dismiss();
  const Toast& state() const { return toast_; }
  ToastFrame frame();
  // The bubble as last painted: a long message wraps inside it, line under line.
  QRectF last_bubble() const { return last_bubble_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // While a message waits to be dismissed: a press inside its bubble dismisses it.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watch_clicks(bool on);
  void fade_out(std::uint64_t generation);
  Toast toast_;
  framework::Timer dismiss_;
  QRectF last_bubble_;
  bool watching_ = false;
};

}  // namespace kova::components::toast
