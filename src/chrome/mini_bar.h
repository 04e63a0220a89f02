// The compact window's bar: a rounded pill floating over the document's top edge with the
// title, a dot for unsaved changes, a dot for a change on disk, a drag area that moves the
// window, a pin button and a return button. It stays laid out but transparent until the
// pointer is over it or the keyboard is inside it, then fades in while sliding down 5 px.
//
//   auto* bar = new mini::MiniBar(state, parent);           // "markdown-mini-titlebar"
//   bar->on_event = [](mini::MiniBarEvent e) { ... };       // TogglePin, Return
//   bar->set_document_state(next);                          // repaints only when it differs
//
// The bar paints everything itself; its buttons and drag area are child widgets without paint of
// their own, so element ids, focus and clicks work as on any widget.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

#include "components/icons.h"
#include "components/motion.h"
#include "framework/task.h"

class QFontMetricsF;

namespace kova::mini {

enum class PinState : std::uint8_t { Idle = 0, Pending = 1, Failed = 2 };

struct MiniBarState {
  std::string title;
  PinState pin_state = PinState::Idle;
  bool pinned = false;      // meaningful while idle or pending
  std::string failure_key;  // the pin button's tooltip while failed
  bool unsaved = false;
  bool external_change = false;
  // The pinned flag counts only while idle or pending, the failure key only once failed.
  bool operator==(const MiniBarState& o) const;
};

enum class MiniBarEvent : std::uint8_t { TogglePin = 0, Return = 1 };

// How the pin button looks for a state.
struct PinLook {
  std::string tooltip_key;
  components::Icon icon = components::Icon::PinOff;
  bool shown_pinned = false;
  bool enabled = true;
};
PinLook pin_look(const MiniBarState& state);

// Where everything sits in a bar `width` wide (bar coordinates; the pill fills the bar).
struct MiniBarLayout {
  QRectF pill, title, unsaved_dot, external_dot, pin, back;
  QString shown_title;  // elided to its room
};
inline constexpr int kBarInset = 8, kBarHeight = 34;
MiniBarLayout mini_bar_layout(double width, const MiniBarState& state, const QFontMetricsF& metrics);

// The controls' fade while the bar comes and goes.
inline constexpr components::motion::Millis kControlsFade{140};
// How long the controls stay up when Mini opens.
inline constexpr components::motion::Millis kMiniBarIntroduction{2000};

class MiniBar final : public QWidget {
  Q_OBJECT

 public:
  MiniBar(MiniBarState state, QWidget* parent);
  ~MiniBar() override;

  void set_document_state(const MiniBarState& state);
  const MiniBarState& document_state() const { return state_; }
  void set_reduced_motion(bool reduced);
  // Places the bar at the top of `parent_width` (8 px from the top, left and right).
  void place(int parent_width);

  // Shows the controls for `duration` whatever the pointer does (Mini has just opened: the way
  // back is seen once), then they follow the pointer and the keyboard again.
  void show_for(components::motion::Millis duration);
  // Shown: the pointer is over the bar, the keyboard inside it, or it was just opened.
  bool controls_visible() const;
  bool hovered() const { return hovered_; }
  // The fade's eased value now (0 hidden, 1 shown).
  float controls_opacity() const;
  // Repaints caused by a changed state, hover or focus (not the fade's own frames).
  std::uint64_t renders() const { return renders_; }
  QAbstractButton* pin_button() const { return pin_; }
  QAbstractButton* return_button() const { return back_; }

  std::function<void(MiniBarEvent)> on_event;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rerender();
  void retarget();
  void lay_out();
  void on_focus_changed(QWidget* old_focus, QWidget* now);

  MiniBarState state_;
  components::motion::Fade fade_;
  bool hovered_ = false;
  bool reduced_ = false;
  bool focus_inside_ = false;
  bool introduced_ = false;
  framework::Timer introduction_;
  std::uint64_t renders_ = 0;
  QWidget* drag_ = nullptr;
  QAbstractButton* pin_ = nullptr;
  QAbstractButton* back_ = nullptr;
  QWidget* external_ = nullptr;
};

// The slide-in of a surface layer during the Mini transition at progress `a`: lifted by
// (1 − a) × 30 px and faded to `a`. At 1 it covers its parent exactly.
struct SlideIn {
  int top = 0;
  double opacity = 1;
};
SlideIn slide_in(double a);
// Applies it to `layer`, a child covering its parent.
void slide_in_wrapper(QWidget* layer, double a);

}  // namespace kova::mini
