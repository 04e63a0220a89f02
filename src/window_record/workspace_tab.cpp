/*
 * Gives a tab one fixed teardown order, shared by the destructor and by move assignment through
 * release(). Members left to themselves would die in reverse order of declaration, which puts the
 * panes before the host; release() keeps the panes until the host and its view are gone.
 */
#include "window_record/workspace_tab.h"

#include "document_host/document_host.h"
#include "editor_view/kova_mark.h"
#include "pane_view/host_view.h"
#include "pane_view/viewport_services.h"
#include "window_panes/pane_viewport.h"

namespace kova::window_record {

WorkspaceTab::WorkspaceTab() = default;
WorkspaceTab::WorkspaceTab(WorkspaceTab&&) noexcept = default;
// The old parts are torn down before the new ones move in; self-assignment is skipped, as
// release() would destroy the very parts being moved.
WorkspaceTab& WorkspaceTab::operator=(WorkspaceTab&& other) noexcept {
  if (this != &other) {
    release();
    view = std::move(other.view);
    host = std::move(other.host);
    panes = std::move(other.panes);
    pane_services = std::move(other.pane_services);
    area = std::move(other.area);
    tab_id = other.tab_id;
    preview = other.preview;
    editor_mode = other.editor_mode;
    unsaved_at_open = other.unsaved_at_open;
    subscriptions = std::move(other.subscriptions);
    render = other.render;
    autosave_task = std::move(other.autosave_task);
  }
  return *this;
}
WorkspaceTab::~WorkspaceTab() { release(); }

void WorkspaceTab::release() {
  for (auto& c : subscriptions) QObject::disconnect(c);
  // The area hands its borrowed views back; the host goes before its views and its panes.
  area.reset();
  pane_services.reset();
  host.reset();
  view.reset();
  panes.reset();
}

}  // namespace kova::window_record
