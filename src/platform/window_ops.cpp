/*
 * Carries out window requests through Qt and, on X11, through window manager properties, and
 * provides the fake that tests swap in. Callers speak screen pixels while Qt speaks logical units,
 * so rectangles are converted on the way in and out. X11 answers arrive later, so most state and
 * geometry changes send the request and then handle events until the answer shows or a deadline
 * passes. Both implementations choose monitors with the same function. window_ops returns the
 * override held in one static pointer, or the system's object when that is null.
 */
#include "platform/window_ops.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDeadlineTimer>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "platform/x11.h"

namespace kova::platform {

namespace {

// Rounds first because saturate_pixel cuts the fraction off: 2.7 must become 3, not 2.
std::int32_t to_pixels(double v) { return saturate_pixel(std::round(v)); }

// The size is scaled apart from the origin, so it does not change with position. At scale 1.5, x 1
// and width 3 give left 2 and width 5, hence right 7, where scaling the right edge itself would
// give 6.
PixelRect pixels(const QRect& logical, double scale) {
  const std::int32_t left = to_pixels(logical.x() * scale), top = to_pixels(logical.y() * scale);
  return {left, top, left + to_pixels(logical.width() * scale), top + to_pixels(logical.height() * scale)};
}

// Rounding to whole logical units loses detail at fractional scales: 4 pixels at 1.5 become 3
// units, which read back as 5 pixels.
QRect logical(const PixelRect& r, double scale) {
  return QRect(to_pixels(r.left / scale), to_pixels(r.top / scale), to_pixels(r.width() / scale),
               to_pixels(r.height() / scale));
}

// Widened to 64 bits before subtracting, since edges far apart would overflow 32. Both spans must
// be positive, or two negative ones would multiply into a false overlap; rectangles that merely
// touch give 0.
std::int64_t overlap(const PixelRect& a, const PixelRect& b) {
  const std::int64_t w = std::int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left);
  const std::int64_t h = std::int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance between the centres, for the nearest monitor of a rectangle off every screen.
double centre_distance(const PixelRect& a, const PixelRect& b) {
  const double dx = (double(a.left) + a.right - b.left - b.right) / 2, dy = (double(a.top) + a.bottom - b.top - b.bottom) / 2;
  return dx * dx + dy * dy;
}

// Both comparisons are strict, so the earlier monitor in the list wins a tie. An empty rectangle
// overlaps nothing and gets a monitor only with `nearest`; an empty list gives nullopt.
std::optional<MonitorArea> pick_monitor(const std::vector<MonitorArea>& monitors, const PixelRect& rect, bool nearest) {
  const MonitorArea* best = nullptr;
  std::int64_t most = 0;
  for (const MonitorArea& m : monitors) {
    const std::int64_t o = overlap(m.bounds, rect);
    if (o > most) most = o, best = &m;
  }
  if (!best && nearest) {
    for (const MonitorArea& m : monitors) {
      if (!best || centre_distance(m.bounds, rect) < centre_distance(best->bounds, rect)) best = &m;
    }
  }
  return best ? std::optional<MonitorArea>(*best) : std::nullopt;
}

// The top-level widget a window belongs to: its geometry and states go through the widget so
// the widget's own bookkeeping (normal geometry, window state) stays right.
QWidget* widget_of(const QWindow* window) {
  // Without a QApplication there are no widgets to search; callers take null as the sign to use
  // the QWindow directly.
  if (!window || !qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->windowHandle() == window) return w;
  }
  return nullptr;
}

MonitorArea monitor_area(const QScreen* screen, int index) {
  const double scale = screen->devicePixelRatio();
  return {index, pixels(screen->geometry(), scale), pixels(screen->availableGeometry(), scale), scale};
}

std::vector<MonitorArea> system_monitors() {
  std::vector<MonitorArea> out;
  const auto list = QGuiApplication::screens();
  for (int i = 0; i < list.size(); ++i) out.push_back(monitor_area(list[i], i));
  return out;
}

bool has_state(const QWindow* window, const char* state) {
  xcb_connection_t* c = x11::connection();
  // The handle is tested before winId(), which would otherwise create the native window as a side
  // effect of a query.
  if (!c || !window || !window->handle()) return false;
  const auto states = x11::net_wm_state(c, static_cast<xcb_window_t>(window->winId()));
  const xcb_atom_t wanted = x11::atom(c, state);
  return states && std::find(states->begin(), states->end(), wanted) != states->end();
}

// Counts the ConfigureNotify events each X11 window received: the window manager's answers
// to a move, resize or change of state.
class ConfigureWatch : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    // Only messages of this type have the xcb event layout that the cast below relies on.
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client, as window managers do with ConfigureNotify;
    // masking it counts those along with the server's own.
    if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY)
      ++counts_[reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window];
    // False lets Qt go on to process the event; the filter only observes.
    return false;
  }
  std::uint64_t count(const QWindow* window) const {
    const auto it = counts_.find(static_cast<xcb_window_t>(window->winId()));
    return it == counts_.end() ? 0 : it->second;
  }
  // The first call installs the filter, so the application object must exist by then. Counting
  // starts there, which is why callers compare two counts and never read one as a total.
  static ConfigureWatch& get() {
    static ConfigureWatch* watch = [] {
      auto* w = new ConfigureWatch;  // lives as long as the application's event dispatch
      qGuiApp->installNativeEventFilter(w);
      return w;
    }();
    return *watch;
  }

 private:
  std::map<xcb_window_t, std::uint64_t> counts_;
};

// Waits, handling events but no user input, until `done` or the deadline: a window manager
// answers requests asynchronously, and what is read back must be its answer.
void wait_until(const std::function<bool()>& done, int ms) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) {
    // Timers and queued slots can run in here, so window state may change under the caller, and
    // code reached this way may enter these functions again.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
    // The short sleep keeps the loop from spinning when no events arrive; the second check skips
    // it once the answer is in.
    if (!done()) QThread::usleep(500);
  }
}

// Runs `request` and, on X11, waits for the window manager's ConfigureNotify (and `also`).
void confirmed(QWindow* window, const std::function<void()>& request, const std::function<bool()>& also, int ms) {
  if (!x11::connection()) {
    request();
    return;
  }
  // The filter must be in place and the old count read before the request goes out, or an answer
  // handled early would be missed or taken as old.
  ConfigureWatch& watch = ConfigureWatch::get();
  const std::uint64_t before = watch.count(window);
  request();
  // Running out of time is not reported: the caller carries on with whatever state the window has.
  wait_until([&] { return watch.count(window) > before && (!also || also()); }, ms);
}

OpsStatus change_state(QWindow* window, const char* state, bool add) {
  xcb_connection_t* c = x11::connection();
  if (!c) return std::string("the window system takes no window states");
  if (!window || !window->handle()) return std::string("no native window");
  int error = 0;
  if (!x11::change_net_wm_state(c, static_cast<xcb_window_t>(window->winId()), state, add, &error))
    return "X11 error " + std::to_string(error);
  // xcb buffers requests, so this sends out what is queued before the wait for its effect begins.
  xcb_flush(c);
  // Returns as soon as the property matches, or after 250 ms; success means the request was sent,
  // not that the window manager granted it.
  wait_until([&] { return has_state(window, state) == add; }, 250);
  return {};
}

// Stateless, so one shared instance serves all windows. A null window is tolerated throughout and
// yields false, nullopt, a neutral default or an error text.
class SystemWindowOps : public WindowOps {
 public:
  bool start_move(QWindow* window) override { return window && window->startSystemMove(); }
  bool start_resize(QWindow* window, std::uint8_t edges) override {
    if (!window || edges == 0) return false;
    // Mapped bit by bit because the values differ: EdgeLeft is 1 and EdgeTop is 2, while Qt has
    // top as 1 and left as 2, so a plain cast would swap them.
    Qt::Edges e;
    if (edges & EdgeLeft) e |= Qt::LeftEdge;
    if (edges & EdgeTop) e |= Qt::TopEdge;
    if (edges & EdgeRight) e |= Qt::RightEdge;
    if (edges & EdgeBottom) e |= Qt::BottomEdge;
    return window->startSystemResize(e);
  }
  void minimize(QWindow* window) override {
    if (window) window->showMinimized();
  }
  void toggle_maximize(QWindow* window) override {
    if (!window) return;
    if (is_maximized(window)) {
      window->showNormal();
    } else {
      window->showMaximized();
    }
  }
  bool is_maximized(const QWindow* window) const override {
    // Qt can hold both states at once. Full screen takes precedence here, so toggle_maximize on
    // such a window asks for maximised, not normal.
    return window && !is_full_screen(window) && (window->windowStates() & Qt::WindowMaximized);
  }
  bool is_full_screen(const QWindow* window) const override {
    return window && (window->windowStates() & Qt::WindowFullScreen);
  }
  WindowKind kind() const override {
    const QString name = QGuiApplication::platformName();
    if (name == "xcb") return WindowKind::Xcb;
    // A prefix match, since Qt's Wayland plug-ins also go by longer names such as "wayland-egl".
    if (name.startsWith("wayland")) return WindowKind::Wayland;
    return WindowKind::Other;
  }

  std::optional<PixelRect> frame_rect(const QWindow* window) const override {
    if (!window || !window->handle()) return std::nullopt;
    // geometry() leaves out any border the window manager adds, and setGeometry below takes the
    // same kind of rectangle.
    return pixels(window->geometry(), window->devicePixelRatio());
  }
  OpsStatus set_frame_rect(QWindow* window, const PixelRect& rect) override {
    if (!window || !window->handle()) return std::string("no native window");
    const QRect target = logical(rect, window->devicePixelRatio());
    QWidget* widget = widget_of(window);
    if (kind() == WindowKind::Wayland) {  // the compositor places windows
      widget ? widget->resize(target.size()) : window->resize(target.size());
      return {};
    }
    // A request that changes nothing may bring no ConfigureNotify, and the wait would then last
    // its full 100 ms.
    if (window->geometry() == target) return {};
    confirmed(window, [&] { widget ? widget->setGeometry(target) : window->setGeometry(target); }, nullptr, 100);
    return {};
  }
  std::optional<PixelRect> normal_rect(const QWindow* window) const override {
    // The widget's remembered geometry can be empty; the current rectangle is then the answer, as
    // it is for a window without a widget.
    if (const QWidget* widget = widget_of(window); widget && is_maximized(window) && !widget->normalGeometry().isEmpty())
      return pixels(widget->normalGeometry(), window->devicePixelRatio());
    return frame_rect(window);
  }
  std::optional<MonitorArea> monitor_for(const PixelRect& rect, bool nearest) const override {
    return pick_monitor(system_monitors(), rect, nearest);
  }
  std::optional<MonitorArea> monitor_of(const QWindow* window) const override {
    if (!window || !window->screen()) return std::nullopt;
    // Uses the screen Qt assigned to the window instead of measuring overlap; the index matches
    // the one system_monitors gives.
    return monitor_area(window->screen(), static_cast<int>(QGuiApplication::screens().indexOf(window->screen())));
  }
  double scale(const QWindow* window) const override { return window ? window->devicePixelRatio() : 1.0; }
  OpsStatus show_normal(QWindow* window) override {
    if (!window) return std::string("no native window");
    // A full-screen window counts as not maximised, so it is left as it is.
    if (!is_maximized(window)) return {};
    QWidget* widget = widget_of(window);
    // Waits for the state as well as the event, because a ConfigureNotify alone does not show that
    // the maximised state is gone.
    confirmed(window, [&] { widget ? widget->showNormal() : window->showNormal(); }, [&] { return !is_maximized(window); }, 300);
    return {};
  }
  OpsStatus show_maximized(QWindow* window) override {
    if (!window) return std::string("no native window");
    if (is_maximized(window)) return {};
    QWidget* widget = widget_of(window);
    confirmed(window, [&] { widget ? widget->showMaximized() : window->showMaximized(); }, [&] { return is_maximized(window); }, 300);
    return {};
  }
  OpsStatus set_above(QWindow* window, bool above) override { return change_state(window, "_NET_WM_STATE_ABOVE", above); }
  bool is_above(const QWindow* window) const override { return has_state(window, "_NET_WM_STATE_ABOVE"); }
  OpsStatus set_skip_taskbar(QWindow* window, bool skip) override {
    return change_state(window, "_NET_WM_STATE_SKIP_TASKBAR", skip);
  }
  bool skips_taskbar(const QWindow* window) const override { return has_state(window, "_NET_WM_STATE_SKIP_TASKBAR"); }
  std::pair<int, int> minimum_size(const QWindow* window) const override {
    if (const QWidget* widget = widget_of(window)) return {widget->minimumWidth(), widget->minimumHeight()};
    return window ? std::pair{window->minimumWidth(), window->minimumHeight()} : std::pair{0, 0};
  }
  void set_minimum_size(QWindow* window, int width, int height) override {
    // Goes through the widget when there is one, the same place minimum_size reads from, so the
    // two agree.
    if (QWidget* widget = widget_of(window)) {
      widget->setMinimumSize(width, height);
    } else if (window) {
      window->setMinimumSize(QSize(width, height));
    }
  }
};

// Holds the override without owning it; null means the system's ops.
WindowOps*& current() {
  static WindowOps* ops = nullptr;
  return ops;
}

}  // namespace

std::int32_t saturate_pixel(double v) {
  // clamp would pass NaN through, and converting NaN to an integer is undefined. Both 32-bit
  // limits are exact as doubles, so the clamped value always fits.
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, double(std::numeric_limits<std::int32_t>::min()),
                                              double(std::numeric_limits<std::int32_t>::max())));
}

// 6 (top and right) gives "top-right" and 0 gives an empty string. If opposite edges are both set,
// bottom replaces top and left wins over right.
std::string edge_name(std::uint8_t edges) {
  std::string out;
  if (edges & EdgeTop) out = "top";
  if (edges & EdgeBottom) out = "bottom";
  const char* side = (edges & EdgeLeft) ? "left" : (edges & EdgeRight) ? "right" : nullptr;
  if (side) out += out.empty() ? side : std::string("-") + side;
  return out;
}

bool RecordingWindowOps::start_move(QWindow*) {
  // Recorded even when start_succeeds is false, so a test can see the attempt that was refused.
  calls.push_back("move");
  return start_succeeds;
}

bool RecordingWindowOps::start_resize(QWindow*, std::uint8_t edges) {
  calls.push_back("resize:" + edge_name(edges));
  return start_succeeds;
}

void RecordingWindowOps::toggle_maximize(QWindow*) {
  calls.push_back("toggle-maximize");
  // Flips the flag alone; rect and normal change only through the show and frame calls.
  maximized = !maximized;
}

// Uses up one queued text per call, front first; a drained list counts as no failure. Callers ask
// before recording, so a failed operation leaves no entry in `calls` and no change of state.
std::optional<std::string> RecordingWindowOps::take_failure(const std::string& op) {
  auto it = failures.find(op);
  if (it == failures.end() || it->second.empty()) return std::nullopt;
  std::string text = it->second.front();
  it->second.erase(it->second.begin());
  return text;
}

OpsStatus RecordingWindowOps::set_frame_rect(QWindow*, const PixelRect& r) {
  if (auto failure = take_failure("set_frame_rect")) return *failure;
  // Logs the rectangle asked for, which can differ from the one finally stored.
  calls.push_back("frame:" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.width()) + "x" +
                  std::to_string(r.height()));
  PixelRect placed = r;
  if (window_kind == WindowKind::Wayland && rect) {  // only the size changes
    // With the window at 10,20, a request for 0,0 to 300,200 is stored as 10,20 to 310,220.
    placed = {rect->left, rect->top, rect->left + r.width(), rect->top + r.height()};
  }
  // The hook may alter the rectangle, so it runs before the result is stored in rect and normal.
  if (after_move) after_move(placed);
  rect = placed;
  // While maximised, normal must keep the rectangle that show_normal will restore.
  if (!maximized) normal = placed;
  return {};
}

std::optional<PixelRect> RecordingWindowOps::normal_rect(const QWindow*) const {
  return maximized ? std::optional<PixelRect>(normal) : rect;
}

std::optional<MonitorArea> RecordingWindowOps::monitor_for(const PixelRect& r, bool nearest) const {
  return pick_monitor(monitors, r, nearest);
}

std::optional<MonitorArea> RecordingWindowOps::monitor_of(const QWindow*) const {
  // Asks for the nearest, so a window off every screen still gets a monitor; nullopt is left for
  // no rect or no monitors.
  return rect ? pick_monitor(monitors, *rect, true) : std::nullopt;
}

OpsStatus RecordingWindowOps::show_normal(QWindow*) {
  if (auto failure = take_failure("show_normal")) return *failure;
  calls.push_back("normal");
  if (maximized) rect = normal;  // as a window manager gives back the remembered rectangle
  maximized = false;
  return {};
}

OpsStatus RecordingWindowOps::show_maximized(QWindow*) {
  if (auto failure = take_failure("show_maximized")) return *failure;
  calls.push_back("maximize");
  // Saved before rect is overwritten, and only on the first maximise: a repeat would store the
  // work area as the normal rectangle.
  if (!maximized && rect) normal = *rect;
  maximized = true;
  // With the default fields, 1280x820 becomes the work area's 1920x1040. Without a monitor, rect
  // stays as it was.
  if (auto m = monitor_of(nullptr)) rect = m->work;
  return {};
}

OpsStatus RecordingWindowOps::set_above(QWindow*, bool on) {
  if (auto failure = take_failure("set_above")) return *failure;
  calls.push_back(on ? "above:on" : "above:off");
  above = on;
  return {};
}

OpsStatus RecordingWindowOps::set_skip_taskbar(QWindow*, bool on) {
  if (auto failure = take_failure("set_skip_taskbar")) return *failure;
  calls.push_back(on ? "skip-taskbar:on" : "skip-taskbar:off");
  skip_taskbar = on;
  return {};
}

void RecordingWindowOps::set_minimum_size(QWindow*, int width, int height) {
  calls.push_back("min-size:" + std::to_string(width) + "x" + std::to_string(height));
  min_size = {width, height};
}

WindowOps& system_window_ops() {
  static SystemWindowOps ops;
  return ops;
}

// Looked up on each call, so a reference kept across set_window_ops goes on naming the earlier
// ops.
WindowOps& window_ops() { return current() ? *current() : system_window_ops(); }

// Takes no ownership: the object must outlive its use here, and a test passes null before its fake
// is destroyed. The pointer has no lock.
void set_window_ops(WindowOps* ops) { current() = ops; }

}  // namespace kova::platform
