#include "workspace/drag_tracking.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

#include "framework/app.h"
#include "framework/executor.h"
#include "tree_drag/path_drag.h"
#include "workspace/workspace.h"

namespace kova::workspace {

// ---- the root's pointer listeners during a path drag ----

void DropWindowListener::attach() {
  if (!root_) return;
  QWindow* handle = root_->window()->windowHandle();
  if (!handle || handle == attached_) return;
  if (attached_) attached_->removeEventFilter(this);
  attached_ = handle;
  handle->installEventFilter(this);
}

bool DropWindowListener::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) return false;
  if (!root_ || watched != attached_ || path_drag::drop_tracking_window() != root_->window()) return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  if (type == QEvent::MouseButtonRelease && mouse->button() != Qt::LeftButton) return false;
  path_drag::track_drop_window(mouse->globalPosition(), root_->window());
  return false;
}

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

// ---- the workspace's side ----

void Workspace::start_tab_drag_tracking(std::shared_ptr<PointerProbe> probe, std::shared_ptr<TabDragRecord> record,
                                        TabDragTask::Continuation continuation) {
  if (!probe) probe = std::make_shared<ApplicationPointerProbe>();
  model_.tab_drag_record = record ? record : std::make_shared<TabDragRecord>();
  framework::App::get().set_global<ActiveTabDrag>(ActiveTabDrag{model_.tab_drag_record});
  QPointer<Workspace> weak(this);
  std::weak_ptr<TabDragRecord> started = model_.tab_drag_record;
  model_.tab_drag = TabDragTask::start(this, std::move(probe), model_.tab_drag_record, std::move(continuation), [weak, started] {
    // An ended drag takes no more releases.
    if (auto* slot = framework::App::get().try_global<ActiveTabDrag>(); slot && !slot->record.owner_before(started) &&
                                                                       !started.owner_before(slot->record))
      slot->record.reset();
    if (!weak) return;
    // The task may still be on the stack: it goes once this tick is over.
    weak->model_.tab_drag_record.reset();
    framework::foreground_executor().post([weak] {
      if (weak && weak->model_.tab_drag && !weak->model_.tab_drag->running()) weak->model_.tab_drag.reset();
    });
    weak->model_.notify();
  });
}

bool Workspace::on_outline_row_drag() { return outline_->on_outline_row_drag(); }

void Workspace::update_tab_drag_target(std::optional<TabDropSlot> target, std::optional<QPointF> pointer,
                                       std::string_view text) {
  if (!comparison::tab_drag_target_changes(model_.tab_drop_target, model_.tab_drag_pointer, target, pointer, text)) return;
  model_.tab_drop_target = target;
  if (pointer) {
    model_.tab_drag_pointer = TabDragPointer{*pointer, std::string(text)};
  } else {
    model_.tab_drag_pointer.reset();
  }
  model_.notify();
}

}  // namespace kova::workspace
