// What a frameless window asks of the window system: moves and resizes started by the pointer
// (so the window manager's snapping, tiling and keyboard moves keep working), minimize, the
// maximize toggle and the state queries; for the compact window also its rectangle in screen
// pixels, the monitors' work areas and scales, the normal and maximised states, staying on top
// and the taskbar entry, each set and read back. Tests swap in the recording fake.
//
//   if (!platform::window_ops().start_move(handle)) follow_pointer();   // no window manager
//   platform::RecordingWindowOps fake;
//   platform::set_window_ops(&fake);      // fake.calls: "move", "resize:right", "minimize", ...
//   platform::set_window_ops(nullptr);    // the system's again
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

class QWindow;

namespace kova::platform {

enum class WindowKind : std::uint8_t { Xcb = 0, Wayland = 1, Other = 2 };

// The edges a resize moves; corners are two of them.
enum WindowEdge : std::uint8_t { EdgeLeft = 1, EdgeTop = 2, EdgeRight = 4, EdgeBottom = 8 };
// "left", "top-right", ... (top/bottom first); the fake records resizes under these names.
std::string edge_name(std::uint8_t edges);

// A rectangle in screen pixels, by its edges (right and bottom exclusive).
struct PixelRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::int32_t width() const { return right - left; }
  std::int32_t height() const { return bottom - top; }
  bool operator==(const PixelRect&) const = default;
};

// One monitor: its index in the platform's list, its whole area and the part panels and docks
// leave free, in screen pixels, and its scale (pixels per logical pixel).
struct MonitorArea {
  int index = 0;
  PixelRect bounds, work;
  double scale = 1;
};

// A coordinate as a signed 32-bit value: saturated at the ends of the range, NaN as 0.
std::int32_t saturate_pixel(double v);

// Success, or the window system's error text.
using OpsStatus = BasicResult<void, std::string>;

class WindowOps {
 public:
  virtual ~WindowOps() = default;
  // Hand the pointer's press to the window manager; false when it cannot take it (no
  // _NET_WM_MOVERESIZE, no window manager), and the caller follows the pointer itself.
  virtual bool start_move(QWindow* window) = 0;
  virtual bool start_resize(QWindow* window, std::uint8_t edges) = 0;
  virtual void minimize(QWindow* window) = 0;
  virtual void toggle_maximize(QWindow* window) = 0;
  virtual bool is_maximized(const QWindow* window) const = 0;
  virtual bool is_full_screen(const QWindow* window) const = 0;
  virtual WindowKind kind() const = 0;

  // The window's rectangle as the window manager last confirmed it (or as last asked for, while
  // the answer is on its way); nullopt without a native window.
  virtual std::optional<PixelRect> frame_rect(const QWindow* window) const = 0;
  // Moves and resizes; where windows cannot be placed (Wayland) only the size changes.
  virtual OpsStatus set_frame_rect(QWindow* window, const PixelRect& rect) = 0;
  // The rectangle a maximised window goes back to when made normal (its own when not maximised).
  virtual std::optional<PixelRect> normal_rect(const QWindow* window) const = 0;
  // The monitor holding most of `rect`; when none overlaps it, the nearest one if `nearest`.
  virtual std::optional<MonitorArea> monitor_for(const PixelRect& rect, bool nearest) const = 0;
  // The monitor the window is on (the nearest one).
  virtual std::optional<MonitorArea> monitor_of(const QWindow* window) const = 0;
  // The window's own scale (pixels per logical pixel).
  virtual double scale(const QWindow* window) const = 0;
  virtual OpsStatus show_normal(QWindow* window) = 0;
  virtual OpsStatus show_maximized(QWindow* window) = 0;
  // Staying above other windows and the taskbar entry: requests to the window manager, read
  // back from what it recorded on the window.
  virtual OpsStatus set_above(QWindow* window, bool above) = 0;
  virtual bool is_above(const QWindow* window) const = 0;
  virtual OpsStatus set_skip_taskbar(QWindow* window, bool skip) = 0;
  virtual bool skips_taskbar(const QWindow* window) const = 0;
  // The smallest size a user can resize the window to, in logical pixels.
  virtual std::pair<int, int> minimum_size(const QWindow* window) const = 0;
  virtual void set_minimum_size(QWindow* window, int width, int height) = 0;
};

// The ops over QWindow (startSystemMove, startSystemResize, showMinimized, showMaximized and
// showNormal) and the platform plug-in's name.
WindowOps& system_window_ops();

// Records every call in `calls`; the queries answer from its fields.
class RecordingWindowOps : public WindowOps {
 public:
  std::vector<std::string> calls;
  bool maximized = false;
  bool full_screen = false;
  bool start_succeeds = true;  // false: as under plain Xvfb without a window manager
  WindowKind window_kind = WindowKind::Other;
  // The compact window's side: a window on `monitors`, which a maximise fills to the work area.
  std::optional<PixelRect> rect = PixelRect{0, 0, 1280, 820};
  PixelRect normal{0, 0, 1280, 820};
  std::vector<MonitorArea> monitors{MonitorArea{0, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1}};
  double window_scale = 1;
  bool above = false;
  bool skip_taskbar = false;
  std::pair<int, int> min_size{0, 0};
  // An operation named here fails with the text once per entry in its list (front first):
  // "set_frame_rect", "show_normal", "show_maximized", "set_above", "set_skip_taskbar".
  std::map<std::string, std::vector<std::string>> failures;
  // What a window manager does after a move of ours, before anyone reads the rectangle back.
  std::function<void(PixelRect&)> after_move;

  bool start_move(QWindow*) override;
  bool start_resize(QWindow*, std::uint8_t edges) override;
  void minimize(QWindow*) override { calls.push_back("minimize"); }
  void toggle_maximize(QWindow*) override;
  bool is_maximized(const QWindow*) const override { return maximized; }
  bool is_full_screen(const QWindow*) const override { return full_screen; }
  WindowKind kind() const override { return window_kind; }

  std::optional<PixelRect> frame_rect(const QWindow*) const override { return rect; }
  OpsStatus set_frame_rect(QWindow*, const PixelRect& r) override;
  std::optional<PixelRect> normal_rect(const QWindow*) const override;
  std::optional<MonitorArea> monitor_for(const PixelRect& r, bool nearest) const override;
  std::optional<MonitorArea> monitor_of(const QWindow*) const override;
  double scale(const QWindow*) const override { return window_scale; }
  OpsStatus show_normal(QWindow*) override;
  OpsStatus show_maximized(QWindow*) override;
  OpsStatus set_above(QWindow*, bool on) override;
  bool is_above(const QWindow*) const override { return above; }
  OpsStatus set_skip_taskbar(QWindow*, bool on) override;
  bool skips_taskbar(const QWindow*) const override { return skip_taskbar; }
  std::pair<int, int> minimum_size(const QWindow*) const override { return min_size; }
  void set_minimum_size(QWindow*, int width, int height) override;

 private:
  std::optional<std::string> take_failure(const std::string& op);
};

// The ops in effect: the one set last, else the system's.
WindowOps& window_ops();
void set_window_ops(WindowOps* ops);

}  // namespace kova::platform
