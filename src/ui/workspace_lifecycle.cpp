/*
 * Connects a workspace to the start-up and quit flow through the startup hooks and an optional
 * close guard per workspace. A close request and a restart check ask the same guard, and a refused
 * close cancels the pending quit. Guards live in a map keyed by workspace address, and notices in
 * a property on the workspace itself.
 */
#include "ui/workspace_lifecycle.h"

#include <QMessageBox>
#include <QStringList>
#include <QVariant>

#include <map>

#include "framework/app.h"
#include "framework/window.h"
#include "ui/startup_hooks.h"
#include "ui/workspace.h"

namespace kova::ui {

namespace {

constexpr const char* kNoticesProperty = "kova-notices";

std::map<const Workspace*, CloseGuard>& guards() {
  static std::map<const Workspace*, CloseGuard> map;
  return map;
}

// A workspace without an entry, or with an empty guard, is allowed to close; testing for the empty
// one first avoids calling an empty std::function, which throws.
bool guard_allows(Workspace& workspace) {
  auto it = guards().find(&workspace);
  return it == guards().end() || !it->second || it->second(workspace);
}

}  // namespace

void show_and_focus_window(Workspace& workspace) {
  QWidget* window = workspace.window();
  if (!window) return;
  if (window->isMinimized()) {
    // Clears only the minimised flag, so a maximised window comes back maximised.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  }
  if (!window->isVisible()) window->show();
  window->raise();
  window->activateWindow();
  workspace.setFocus();
}

void handle_close_request(Workspace& workspace, framework::Window& window) {
  if (!guard_allows(workspace)) {
    if (const auto& cancel = startup_hooks().cancel_pending_quit) cancel();
    return;
  }
  if (const auto& close = startup_hooks().close_window) close(workspace, window);
}

bool can_restart(Workspace& workspace) { return guard_allows(workspace); }

void show_notice(Workspace& workspace, const std::string& text) {
  QStringList list = workspace.property(kNoticesProperty).toStringList();
  list.append(QString::fromStdString(text));
  // The text is recorded on the workspace, so notices() still returns it after the box is closed
  // and deleted.
  workspace.setProperty(kNoticesProperty, list);
  // Non-modal, so a notice never holds up the event loop.
  auto* box = new QMessageBox(QMessageBox::Warning, "Kova", QString::fromStdString(text),
                              QMessageBox::Close, workspace.window());
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName("workspace-notice");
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

std::optional<records::WindowPlacement> mini_placement(const Workspace&) { return std::nullopt; }

void set_close_guard(Workspace& workspace, CloseGuard guard) {
  // A new guard replaces the earlier one for the same workspace.
  guards()[&workspace] = std::move(guard);
  // Drops the entry with the workspace, so a later one created at the same address does not
  // inherit its guard. The pointer serves only as a key here, since the Workspace part is already
  // gone when QObject emits destroyed.
  QObject::connect(&workspace, &QObject::destroyed, [ws = &workspace] { guards().erase(ws); });
}

}  // namespace kova::ui
