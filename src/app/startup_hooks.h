// What the views ask of start-up and quitting. Start-up installs one
// application-wide `StartupHooks`, so views never include the start-up code;
// without it (a view under test alone) each call does nothing.
#pragma once

#include <QPoint>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "i18n/i18n_message.h"

class QWidget;

namespace kova::framework {
class Window;
}

namespace kova {

// A workspace window as the tray lists it, described by its workspace.
struct WorkspaceWindowLine {
  std::string title;
  bool visible = false;
  QWidget* window = nullptr;
};

struct StartupHooks {
  // Brings the main window back (the tray icon was activated).
  std::function<void()> reopen;
  // A close the workspace approved: remember the placement, close the window. The first
  // argument is the window's workspace.
  std::function<void(QWidget& workspace, framework::Window&)> close_window;
  // A close was refused, so the quit waiting for it ends.
  std::function<void()> cancel_pending_quit;
  // Opens a further empty workspace window; why, when it could not be opened.
  std::function<std::optional<LocalizedMessage>()> open_window;
  // The same, its top-left corner at `top_left` (screen pixels), kept whole inside that
  // screen's work area, instead of stepping down from the main window.
  std::function<std::optional<LocalizedMessage>(QPoint top_left)> open_window_at;
  // Opens a further workspace window whose first document is `path`; why, when it could not
  // be opened.
  std::function<std::optional<LocalizedMessage>(const std::string& path)> open_window_with;
  // The windows whose root is a workspace, hidden ones too, in the application's window order.
  std::function<std::vector<QWidget*>()> workspace_windows;
  // The same windows with the title and visibility each workspace gives the tray.
  std::function<std::vector<WorkspaceWindowLine>()> workspace_window_lines;
  // The main workspace window (the active one, else the one remembered as main), or null.
  std::function<QWidget*()> main_workspace_window;
  // Brings a workspace window back from the tray or from being minimised and focuses it.
  std::function<void(QWidget*)> show_and_focus;
  // Quits as the Quit command does.
  std::function<void()> quit;
  // Quits for a clean-up (1 default settings, 2 usage data) unless a quit is under way; a
  // workspace with unfinished work stops it and says so.
  std::function<void(std::uint8_t kind)> quit_for_cleanup;
};

// The installed hooks, or empty ones.
const StartupHooks& startup_hooks();

}  // namespace kova
