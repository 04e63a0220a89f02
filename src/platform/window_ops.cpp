#include "platform/window_ops.h"

#include <QGuiApplication>
#include <QWindow>

namespace kova::platform {

namespace {

class SystemWindowOps : public WindowOps {
 public:
  bool start_move(QWindow* window) override { return window && window->startSystemMove(); }
  bool start_resize(QWindow* window, std::uint8_t edges) override {
    if (!window || edges == 0) return false;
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
    return window && !is_full_screen(window) && (window->windowStates() & Qt::WindowMaximized);
  }
  bool is_full_screen(const QWindow* window) const override {
    return window && (window->windowStates() & Qt::WindowFullScreen);
  }
  WindowKind kind() const override {
    const QString name = QGuiApplication::platformName();
    if (name == "xcb") return WindowKind::Xcb;
    if (name.startsWith("wayland")) return WindowKind::Wayland;
    return WindowKind::Other;
  }
};

WindowOps*& current() {
  static WindowOps* ops = nullptr;
  return ops;
}

}  // namespace

std::string edge_name(std::uint8_t edges) {
  std::string out;
  if (edges & EdgeTop) out = "top";
  if (edges & EdgeBottom) out = "bottom";
  const char* side = (edges & EdgeLeft) ? "left" : (edges & EdgeRight) ? "right" : nullptr;
  if (side) out += out.empty() ? side : std::string("-") + side;
  return out;
}

bool RecordingWindowOps::start_move(QWindow*) {
  calls.push_back("move");
  return start_succeeds;
}

bool RecordingWindowOps::start_resize(QWindow*, std::uint8_t edges) {
  calls.push_back("resize:" + edge_name(edges));
  return start_succeeds;
}

void RecordingWindowOps::toggle_maximize(QWindow*) {
  calls.push_back("toggle-maximize");
  maximized = !maximized;
}

WindowOps& system_window_ops() {
  static SystemWindowOps ops;
  return ops;
}

WindowOps& window_ops() { return current() ? *current() : system_window_ops(); }

void set_window_ops(WindowOps* ops) { current() = ops; }

}  // namespace kova::platform
