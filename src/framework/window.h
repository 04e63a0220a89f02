// Top-level windows with one root view each, their overlay layers and animator.
//
//   Window* w = open_window(WindowOptions{}, [](Window&) { return new Workspace({}); });
//   w->overlays().add(toast, OverlayLayer::Toast);
//   w->animator().start(Millis(150), [toast](double t) { toast->setWindowOpacity(t); });
//   w->set_close_handler([w] { return ask_about_unsaved(*w); });   // false keeps it open
#pragma once

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/animator.h"
#include "framework/overlay.h"
#include "framework/prompt.h"

class QScreen;

namespace kova::framework {

struct WindowOptions {
  QString title = "Kova";
  QSize size{1280, 820};            // logical pixels
  QSize minimum_size{640, 420};
  std::optional<QRect> bounds;      // when set, used instead of size + centring
  bool maximized = false;
  QScreen* screen = nullptr;        // the display to open on; null: primary
  QString app_id = "com.kova.desktop";
  // No system title bar or frame: the window draws its own and resizes from its edges.
  bool custom_chrome = false;
  // False: no maximise button hint, and the window never maximises itself.
  bool maximizable = true;
};

// A new window's rectangle moved (never resized) into `work_area`: wholly inside where it fits,
// else against the area's top and left edges, so its title bar and the left of its tabs stay
// reachable.
QRect fit_into_work_area(QRect bounds, QRect work_area);
// The work area of the screen that holds `point`, or the primary screen's.
QRect work_area_at(QPoint point);
// Where a window opened from `opener` goes: down and right of it by `step`, inside the work area
// of the opener's screen.
QRect cascaded_from(const QWidget& opener, QSize size, int step);

// The resize zones of a custom-chrome window: the top edge's band (the top resize guard), the
// other edges' bands and the corners' reach along each edge.
inline constexpr int kTopResizeBand = 9;
inline constexpr int kEdgeResizeBand = 6;
inline constexpr int kCornerResizeReach = 12;
// The edges (platform::WindowEdge bits) a press at `at` resizes in a window of `size`; 0 outside
// every zone.
std::uint8_t resize_edges_at(QPoint at, QSize size);
// The same for a window whose visible frame lies `inset` inside its rectangle: a press in the
// transparent margin resizes from the frame's nearest edge or corner.
std::uint8_t resize_edges_at(QPoint at, QSize size, int inset);
// The transparent margin of a custom-chrome window where a compositor draws it (X11).
inline constexpr int kShadowMargin = 12;

// A top-level window holding one root view that fills it.
class Window : public QWidget {
  Q_OBJECT

 public:
  explicit Window(const WindowOptions& options);
  ~Window() override;
  // Takes ownership of the root view.
  void set_root_view(QWidget* view);
  QWidget* root_view() const { return root_; }
  template <class T>
  T* root_as() const {
    return dynamic_cast<T*>(root_.data());
  }
  Overlays& overlays() { return overlays_; }
  Animator& animator() { return animator_; }
  // The transparent margin around the visible frame (the outer shadow), in logical pixels;
  // overlays and prompts keep this much further from the widget's edge.
  double client_inset() const { return client_inset_; }
  void set_client_inset(double inset) { client_inset_ = inset; }
  // The colours of a custom-chrome window's own edge: the 1 px outline of its visible frame and
  // the two shadow colours of the transparent margin.
  void set_edge_colors(const QColor& border, const QColor& shadow1, const QColor& shadow2);
  // Puts the margin in or takes it out: a custom-chrome window on X11 with a compositor, neither
  // maximized nor full screen. Runs when the compositor or the window's state changes.
  void update_edge();

  // Asks the question through the installed prompt builder; the receiver of its answer, or
  // none when the window already shows a prompt (or no builder is installed).
  std::optional<OneShotReceiver<int>> prompt(PromptRequest request);
  bool shows_prompt() const;
  // Whether the prompt that shows holds the keyboard: asked for, or unasked and gone to.
  bool prompt_holds_keyboard() const;
  // Takes the prompt that shows down unanswered (the focus returns); its receiver gets nothing.
  void dismiss_prompt();
  // The view of the prompt that shows, or null.
  QWidget* prompt_view() const;

  // Asked when something asks the window to close (its close button, close()):
  // true lets it close now; false keeps it open, and the handler may close it later.
  void set_close_handler(std::function<bool()> handler) { close_handler_ = std::move(handler); }
  // Runs each time the window becomes the active one.
  void set_activation_handler(std::function<void()> handler) { activated_ = std::move(handler); }
  // Sees every close request of every Window once its own handler has decided.
  static void set_close_observer(std::function<void(Window&)> observer);
  // Watches this window's frames for profiling: `input` runs on each key press, pointer press,
  // wheel or input-method event aimed at one of its widgets, `painted` once a frame of the
  // window has been painted. Empty functions stop watching.
  // `key`, when given, runs once per key press; `painting`, when given, just before each frame
  // is painted.
  void set_frame_watch(std::function<void()> input, std::function<void()> painted, std::function<void()> key = {},
                       std::function<void()> painting = {});
  // Runs `work` at the start of the window's next frame, before its dirty widgets are painted:
  // what it marks dirty (update(rect)) is painted in that frame. Asks for the frame; dropped
  // when `owner` is gone by then.
  void before_next_frame(QObject* owner, std::function<void()> work);
  // Runs `work` from the event loop once the window's first frame is on screen: what the first
  // frame does not show waits for it instead of holding it back. Dropped with the window.
  void after_first_frame(std::function<void()> work);

  // The modal dialog of ours that blocks this window's input (a file chooser opened over it),
  // or null. While there is one, activating the window hands the activation on to it.
  QWidget* blocking_dialog() const;

  bool custom_chrome() const { return custom_chrome_; }
  bool maximizable() const { return maximizable_; }
  // Through the window ops: the window manager's move or resize for the press that is down now;
  // where it cannot take it, the window follows the pointer's global position until release.
  // `press` (global): where the button went down, when the move begins after the pointer has
  // travelled; the pointer-following move keeps the window's place under it from there.
  void start_move(std::optional<QPoint> press = std::nullopt);
  void start_resize(std::uint8_t edges);
  void minimize();
  void toggle_maximize();
  bool is_maximized() const;
  bool is_full_screen() const;
  // The resize zones apply: a custom-chrome window that is neither maximized nor full screen.
  bool resize_zones_active() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The native window's pointer events before any widget sees them: the resize zones, and the
  // pointer-following move or resize.
  bool frame_event(QEvent* event);
  struct Follow {
    std::uint8_t edges = 0;  // 0: a move
    QPoint start_pointer;    // global
    QRect start_geometry;
  };
  void follow_pointer(std::uint8_t edges, std::optional<QPoint> press = std::nullopt);
  bool custom_chrome_ = false;
  // Made without an alpha channel (an X11 window while no compositor ran): never a margin.
  bool opaque_ = false;
  bool maximizable_ = true;
  bool frame_filter_installed_ = false;
  bool first_frame_shown_ = false;
  std::vector<std::function<void()>> after_first_frame_;
  bool zone_cursor_ = false;
  std::optional<Follow> follow_;
  double client_inset_ = 0;
  void place_edges();
  QColor edge_border_{0xdf, 0xe3, 0xe8};
  QColor edge_shadow1_{0x16, 0x20, 0x2c, 10};
  QColor edge_shadow2_{0x16, 0x20, 0x2c, 15};
  std::vector<QPointer<QWidget>> edges_;
  std::function<bool()> close_handler_;
  std::function<void()> activated_;
  std::function<void()> input_watch_;
  std::function<void()> painted_watch_;
  std::function<void()> key_watch_;
  std::function<void()> painting_watch_;
  std::vector<std::pair<QPointer<QObject>, std::function<void()>>> before_frame_;
  // The key press last seen: one press reaches the filter once per widget it propagates to.
  const void* last_key_event_ = nullptr;
  quint64 last_key_time_ = 0;
  QPointer<QWidget> root_;
  std::shared_ptr<prompt_detail::Slot> prompt_;
  friend class PromptHandle;
  Overlays overlays_{this};
  Animator animator_{this};
};

// Builds a window, lets `build_root` make its root view, shows it.
Window* open_window(const WindowOptions& options, const std::function<QWidget*(Window&)>& build_root);

// Asks for one more frame of `widget` (its repaint, or `frame` when given) on
// its window's animator, or after one frame time outside a Window; views call it
// while their own motion still runs.
void request_animation_frame(QWidget* widget, std::function<void()> frame = {});

// Open top-level windows (closed ones are deleted) in creation order, hidden ones included.
std::vector<Window*> windows();
// Repaints every open window, its root view and every view below it: views that read shared
// state as they paint (settings, pictures, embeds) draw the new state.
void redraw_all_windows();
// The active window, if it is one of ours.
Window* active_window();

}  // namespace kova::framework
