#include "workspace/lifecycle.h"

#include <QPointer>
#include <QStringList>
#include <QVariant>

#include "document_host/document_host.h"
#include "framework/executor.h"
#include "framework/task.h"
#include "framework/window.h"
#include "shell/tray.h"
#include "workspace_panels/mini_mode.h"
#include "shell/tray_message.h"

namespace kova::workspace {

namespace {

constexpr const char* kNoticesProperty = "kova-notices";

constexpr framework::Millis kResumeRetry{100};
constexpr int kResumeAttempts = 50;

// Hiding to the tray left the active document on the plain-source surface, which draws nothing:
// the shown window takes it back to the rendered one. A host busy for a moment (a save ending)
// is asked again shortly, as long as the window shows and the document is still the active one.
void resume_rendered_surface(Workspace& workspace, int attempts_left) {
  host::DocumentHost* host = workspace.active_document_host();
  if (!host || !host->session().source_mode) return;
  const host::EditStatus resumed = host->set_source_mode(1);
  if (resumed) {
    workspace.redraw();
    return;
  }
  if (attempts_left <= 0) {
    workspace.set_notice_secondary(Workspace::error_text(resumed.error()));
    return;
  }
  QPointer<Workspace> weak(&workspace);
  QPointer<host::DocumentHost> same(host);
  framework::foreground_executor().post_after(kResumeRetry, [weak, same, attempts_left] {
    if (!weak || !same || weak->active_document_host() != same.data()) return;
    if (QWidget* window = weak->window(); !window || !window->isVisible()) return;
    resume_rendered_surface(*weak, attempts_left - 1);
  });
}

}  // namespace

void show_and_focus_window(Workspace& workspace) {
  QWidget* window = workspace.window();
  if (!window) return;
  if (auto failed = shell::Tray::show_window(*window)) {
    workspace.set_notice_primary(shell::tray_failure_message(std::move(*failed)));
    return;
  }
  // The icon's image says whether a workspace window is visible.
  framework::foreground_executor().post([] { shell::Tray::refresh_logged(); });
  window->raise();
  window->activateWindow();
  workspace.setFocus();
  resume_rendered_surface(workspace, kResumeAttempts);
}

bool handle_close_request(Workspace& workspace, framework::Window&, bool decided) {
  return workspace.handle_close_request(decided);
}

bool can_restart(Workspace& workspace) { return workspace.can_restart(); }

void show_notice(Workspace& workspace, const std::string& text) {
  QStringList list = workspace.property(kNoticesProperty).toStringList();
  list.append(QString::fromStdString(text));
  workspace.setProperty(kNoticesProperty, list);
  // The window's own toast, shown until dismissed: it takes neither the keyboard nor the
  // window's keys (Ctrl+Q still quits), and it is not a system box that wraps a path anywhere.
  workspace.set_notice_failure(text);
}

void show_update_failed_notice(Workspace& workspace, const std::string& message) {
  show_notice(workspace, message);
}

std::vector<std::string> notices(const Workspace& workspace) {
  std::vector<std::string> out;
  for (const QString& s : workspace.property(kNoticesProperty).toStringList()) {
    out.push_back(s.toStdString());
  }
  return out;
}

std::optional<records::WindowPlacement> mini_placement(const Workspace& workspace) {
  const workspace_mini::MiniState* mini = workspace.mini().mini_state_if_any();
  if (!mini || !mini->session) return std::nullopt;
  return mini->main_placement;
}

void set_close_guard(Workspace& workspace, CloseGuard guard) { workspace.set_close_guard(std::move(guard)); }

}  // namespace kova::workspace
