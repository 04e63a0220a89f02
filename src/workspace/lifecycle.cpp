#include "workspace/lifecycle.h"

#include <QMessageBox>
#include <QStringList>
#include <QVariant>

#include "framework/task.h"
#include "framework/window.h"
#include "shell/tray.h"
#include "workspace/mini_mode.h"

namespace kova::workspace {

namespace {
constexpr const char* kNoticesProperty = "kova-notices";
}  // namespace

void show_and_focus_window(Workspace& workspace) {
  QWidget* window = workspace.window();
  if (!window) return;
  (void)shell::Tray::show_window(*window);
  // The icon's image says whether a workspace window is visible.
  framework::foreground_executor().post([] { shell::Tray::refresh_logged(); });
  window->raise();
  window->activateWindow();
  workspace.setFocus();
}

bool handle_close_request(Workspace& workspace, framework::Window&, bool decided) {
  return workspace.handle_close_request(decided);
}

bool can_restart(Workspace& workspace) { return workspace.can_restart(); }

void show_notice(Workspace& workspace, const std::string& text) {
  QStringList list = workspace.property(kNoticesProperty).toStringList();
  list.append(QString::fromStdString(text));
  workspace.setProperty(kNoticesProperty, list);
  // Non-modal, so a notice never holds up the event loop.
  auto* box = new QMessageBox(QMessageBox::Warning, "Kova", QString::fromStdString(text),
                              QMessageBox::Close, workspace.window());
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName("workspace-notice-box");
  box->open();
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
  const MiniState* mini = workspace.mini_state_if_any();
  if (!mini || !mini->session) return std::nullopt;
  return mini->main_placement;
}

void set_close_guard(Workspace& workspace, CloseGuard guard) { workspace.set_close_guard(std::move(guard)); }

}  // namespace kova::workspace
