/*
 * Queues paths to open and repaints through its model: open_paths appends to the queue and
 * notifies, and the mirror answers with update(). An empty list causes no notification.
 */
#include "ui/workspace.h"

#include <QPalette>

#include "framework/dispatch.h"
#include "framework/element.h"

namespace kova::ui {

Workspace::Workspace(std::vector<std::filesystem::path> initial_paths, QWidget* parent) : QWidget(parent) {
  framework::set_element_id(this, "workspace");
  framework::set_key_context(this, "Workspace");
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  // Registered before the initial paths are queued, so the mirror is in place when they notify.
  model_.add_mirror(this, [this] { sync(); });
  open_paths(initial_paths);
}

void Workspace::open_paths(const std::vector<std::filesystem::path>& paths) {
  if (paths.empty()) return;
  model_.open_queue.insert(model_.open_queue.end(), paths.begin(), paths.end());
  model_.notify();
}

void Workspace::sync() { update(); }

}  // namespace kova::ui
