#include "comparison/tab_drag_task.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace kova::comparison {

// ---- the application's pointer state ----

ApplicationPointerProbe::ApplicationPointerProbe() {
  left_down_ = QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
  if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

ApplicationPointerProbe::~ApplicationPointerProbe() {
  if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool ApplicationPointerProbe::eventFilter(QObject* watched, QEvent* event) {
  // Each event passes through once per receiver on its way up; windows are enough.
  if (!watched->isWindowType()) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        left_down_ = event->type() == QEvent::MouseButtonPress;
      break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        escape_down_ = event->type() == QEvent::KeyPress;
        if (escape_down_) escape_tapped_ = true;
      }
      break;
    default:
      break;
  }
  return false;
}

std::optional<QPoint> ApplicationPointerProbe::cursor_position() { return QCursor::pos(); }

QWindow* ApplicationPointerProbe::top_level_at(QPoint screen) { return QGuiApplication::topLevelAt(screen); }

QWindow* ApplicationPointerProbe::foreground_window() { return QGuiApplication::focusWindow(); }

void ApplicationPointerProbe::raise(QWindow* window) {
  // Only ever one of this program's windows; a compositor that refuses leaves it where it is.
  if (!window) return;
  window->raise();
  window->requestActivate();
}

// ---- the tab drag task ----

std::unique_ptr<TabDragTask> TabDragTask::start(QObject* owner, std::shared_ptr<PointerProbe> probe,
                                                std::shared_ptr<TabDragRecord> record, Continuation continuation,
                                                std::function<void()> ended) {
  auto task = std::unique_ptr<TabDragTask>(new TabDragTask());
  task->probe_ = std::move(probe);
  task->record_ = record ? std::move(record) : std::make_shared<TabDragRecord>();
  task->continuation_ = std::move(continuation);
  task->ended_ = std::move(ended);
  TabDragTask* raw = task.get();
  // The timer is the task's own: it stops when the task is dropped or the owner goes.
  task->timer_ = framework::every(kTabDragTick, owner, [raw] { raw->tick(); });
  return task;
}

void TabDragTask::tick() {
  if (!running_) return;
  const std::optional<DragPointer>& shared = record_->pointer;
  // 2.
  const bool button_down = !shared && !button_up_at_ ? probe_->left_button_down() : false;
  // 3.
  std::optional<DragPointer> pointer;
  if (shared) {
    pointer = shared;
  } else if (button_up_at_) {
    pointer = button_up_at_;
  } else if (auto at = probe_->cursor_position()) {
    pointer = DragPointer{*at, probe_->top_level_at(*at)};
  }
  // 4.
  const bool cancel = probe_->escape_down() || !pointer;
  // 6. The release is reported on the next tick, with where it happened.
  if (!cancel && !button_down && !shared && !button_up_at_) {
    button_up_at_ = pointer;
    return;
  }
  // 5.
  const bool final_report = cancel || !button_down;
  TabDragAnswer answer = continuation_(TabDragTick{cancel, pointer, button_down, shared});
  if (!running_) return;
  // A reported release or cancel ends the drag whatever the answer said: nothing would end it
  // otherwise, and the task would poll for ever.
  if (answer.over || final_report) {
    finish();
    return;
  }
  if (answer.raise) raise_if_hovered(answer.raise);
}

void TabDragTask::raise_if_hovered(QWindow* target) {
  if (!probe_->left_button_down() || probe_->escape_down()) return;
  auto at = probe_->cursor_position();
  if (!at || probe_->top_level_at(*at) != target) return;
  QWindow* foreground = probe_->foreground_window();
  // Another program in front is never displaced; this program's other window is.
  if (!foreground || foreground == target) return;
  probe_->raise(target);
}

void TabDragTask::finish() {
  running_ = false;
  timer_.stop();
  if (auto ended = std::move(ended_)) ended();
}

}  // namespace kova::comparison
