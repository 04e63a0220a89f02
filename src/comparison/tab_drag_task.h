// A dragged tab followed by a timer: polled every 16 ms for the pointer, the left button and
// Escape, so that it can be followed across the program's windows and outside them.
//
//   auto task = TabDragTask::start(owner, probe, record, [&](const TabDragTick& t) {
//     return TabDragAnswer{.over = !t.button_down};
//   }, [&] { clear_drag_state(); });
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "comparison/tab_drop.h"
#include "framework/task.h"

namespace kova::comparison {

// The global input state a tab drag reads each tick.
class PointerProbe {
 public:
  virtual ~PointerProbe() = default;
  virtual std::optional<QPoint> cursor_position() = 0;
  virtual bool left_button_down() = 0;
  virtual bool escape_down() = 0;
  virtual QWindow* top_level_at(QPoint screen) = 0;
  // The window holding the keyboard focus when it is one of this program's, else none.
  virtual QWindow* foreground_window() = 0;
  virtual void raise(QWindow* window) = 0;
};

// Linux: the cursor from QCursor, the left button and Escape from the application's own events
// (the drag holds a mouse grab, so they reach this process), windows from the application.
class ApplicationPointerProbe final : public QObject, public PointerProbe {
  Q_OBJECT

 public:
  ApplicationPointerProbe();
  ~ApplicationPointerProbe() override;
  std::optional<QPoint> cursor_position() override;
  bool left_button_down() override { return left_down_; }
  // Held now, or pressed and let go since the last read: a tap shorter than a tick still counts.
  bool escape_down() override { return std::exchange(escape_tapped_, false) || escape_down_; }
  QWindow* top_level_at(QPoint screen) override;
  QWindow* foreground_window() override;
  void raise(QWindow* window) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool left_down_ = false;
  bool escape_down_ = false;
  bool escape_tapped_ = false;
};

// What one tick reports to the continuation.
struct TabDragTick {
  bool cancel = false;
  std::optional<DragPointer> pointer;
  bool button_down = false;
  std::optional<DragPointer> shared_pointer;
};
struct TabDragAnswer {
  bool over = false;
  QPointer<QWindow> raise;  // the hovered window to bring forward
};

inline constexpr framework::Millis kTabDragTick{16};

class TabDragTask {
 public:
  using Continuation = std::function<TabDragAnswer(const TabDragTick&)>;
  // Polls every 16 ms while `owner` lives; `ended` runs once when the task ends (not when the
  // owner went first).
  static std::unique_ptr<TabDragTask> start(QObject* owner, std::shared_ptr<PointerProbe> probe,
                                            std::shared_ptr<TabDragRecord> record, Continuation continuation,
                                            std::function<void()> ended);
  bool running() const { return running_; }
  // One tick (the timer's body).
  void tick();

 private:
  void finish();
  void raise_if_hovered(QWindow* target);

  std::shared_ptr<PointerProbe> probe_;
  std::shared_ptr<TabDragRecord> record_;
  Continuation continuation_;
  std::function<void()> ended_;
  std::optional<DragPointer> button_up_at_;
  framework::Timer timer_;
  bool running_ = true;
};

}  // namespace kova::comparison
