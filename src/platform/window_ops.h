// What a frameless window asks of the window system: moves and resizes started by the pointer
// (so the window manager's snapping, tiling and keyboard moves keep working), minimize, the
// maximize toggle and the state queries. Tests swap in the recording fake.
//
//   if (!platform::window_ops().start_move(handle)) follow_pointer();   // no window manager
//   platform::RecordingWindowOps fake;
//   platform::set_window_ops(&fake);      // fake.calls: "move", "resize:right", "minimize", ...
//   platform::set_window_ops(nullptr);    // the system's again
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QWindow;

namespace kova::platform {

enum class WindowKind : std::uint8_t { Xcb = 0, Wayland = 1, Other = 2 };

// The edges a resize moves; corners are two of them.
enum WindowEdge : std::uint8_t { EdgeLeft = 1, EdgeTop = 2, EdgeRight = 4, EdgeBottom = 8 };
// "left", "top-right", ... (top/bottom first); the fake records resizes under these names.
std::string edge_name(std::uint8_t edges);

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

  bool start_move(QWindow*) override;
  bool start_resize(QWindow*, std::uint8_t edges) override;
  void minimize(QWindow*) override { calls.push_back("minimize"); }
  void toggle_maximize(QWindow*) override;
  bool is_maximized(const QWindow*) const override { return maximized; }
  bool is_full_screen(const QWindow*) const override { return full_screen; }
  WindowKind kind() const override { return window_kind; }
};

// The ops in effect: the one set last, else the system's.
WindowOps& window_ops();
void set_window_ops(WindowOps* ops);

}  // namespace kova::platform
