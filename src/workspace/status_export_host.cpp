// The workspace's side of the status cluster and of the export front: what they show each
// frame, what they ask of the window, and the hooks that carry their users' actions back to the
// workspace.
#include "app/settings.h"
#include "document_host/document_host.h"
#include "framework/app.h"
#include "workspace/export_host.h"
#include "document_host/host_steps.h"
#include "workspace/workspace.h"
#include "export_flow/export_run.h"

namespace kova::workspace {

// ---- the status cluster ----

workspace_panels::StatusBar& Workspace::status_bar_view() {
  // The bar is made on the first call and kept in parts_; later calls return the same one. Its
  // hooks hold a plain `this`, so the bar must not outlive the workspace.
  if (!status_bar_) {
    workspace_panels::StatusBarHooks hooks;
    hooks.notify = [this] { model_.notify(); };
    hooks.focus_editor = [this] { focus_active_editor(); };
    hooks.active_host = [this] { return active_document_host(); };
    hooks.home_shown = [this] { return model_.home_shown; };
    hooks.zoom = [this] { return zoom_percent(); };
    hooks.set_zoom = [this](int percent, bool persist) { set_zoom_percent(percent, persist); };
    hooks.on_edit_lock = [this] { toggle_edit_lock(); };
    status_bar_ = &parts_.make<workspace_panels::StatusBar>(model_.status_bar, std::move(hooks));
  }
  return *status_bar_;
}

bool Workspace::render_status_bar(framework::Instant now) {
  const Settings* s = installed_settings();
  host::DocumentHost* host = model_.home_shown ? nullptr : active_document_host();
  // Without a host or installed settings there is nothing to refresh, but the bar below is
  // rendered all the same.
  if (host && s) host_steps::refresh_status_area(*host, s->writing_stats_visible, host->stats_state().stats_visible);
  workspace_panels::StatusContext context;
  context.host = host;
  // The active tab's index is used only when a host was found, so the start page and an empty
  // window never index into the tabs.
  context.view = host ? model_.tabs[model_.active_tab].view.get() : nullptr;
  context.home_shown = model_.home_shown || model_.mini_mode;  // Mini shows no status cluster
  context.reduced_motion = model_.reduced_motion;
  context.zoom = zoom_percent();
  return status_bar_view().render(context, document_surface_, window(), now);
}

void Workspace::close_status_popups() { status_bar_view().close_popups(); }

// ---- export and print ----

std::shared_ptr<export_flow::ExportJob>& ExportHost::export_slot() {
  return cells_.dialogs.export_slot;
}
QWidget* ExportHost::export_window() { return ws_.window(); }
bool ExportHost::holds_host(const host::DocumentHost* host) const { return ws_.tab_of(host).has_value(); }

bool ExportHost::export_refused() const {
  // Any one of the three refuses: a prompt in the window, a window on its way out, or a dialog
  // already open.
  return ws_.window_shows_prompt() || cells_.dialogs.window_closing || cells_.dialogs.dialog_open;
}

void ExportHost::start_export_job(host::DocumentHost& host, uint8_t kind) {
  // A job function that was set takes the whole call, and the normal export run below is then not
  // started.
  if (job_) return job_(host, kind);
  export_flow::run_export_job(
      *this, &ws_, host, kind,
      {cells_.folder.explorer_root, cells_.dialogs.save_dialog, cells_.dialogs.print_dialog});
}

void ExportHost::set_notice_running(std::string text) { ws_.set_notice_running(std::move(text)); }
void ExportHost::end_running_notice() { ws_.end_running_notice(); }
void ExportHost::set_notice_failure(std::string text) { ws_.set_notice_failure(std::move(text)); }

void ExportHost::clear_primary_notice() {
  // The toast that shows it fades on its own.
  cells_.notices.notice_primary.reset();
  // The progress goes together with the text, and the workspace forgets which notice it had shown,
  // so no half of the old notice stays behind.
  cells_.notices.notice_progress.reset();
  ws_.forget_shown_notice();
}

ExportCells Workspace::export_cells() {
  // The one record fills all three cells; each cell takes the part that its own type names.
  return {.dialogs = model_, .folder = model_, .notices = model_};
}

void Workspace::start_export(host::DocumentHost* host, uint8_t kind) { export_flow::start_export(*export_host_, this, host, kind); }

void Workspace::cancel_export_for(const host::DocumentHost* host) { export_flow::cancel_export_for(*export_host_, host); }

}  // namespace kova::workspace
