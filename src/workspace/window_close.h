// Closing a window (window_close.cpp): the one decision point that applies the close-window
// setting, asks the close-window question, hides the window to the tray, closes the tabs one by
// one and holds the close while a document still opens or the home records are still being
// written. The workspace owns one, built over the record's cells it names.
//
//   ws->window_close().request_close_window();   // false: the window stays (for now)
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace kova::framework {
class WindowServices;
}
namespace kova::library {
class Library;
}
namespace kova::document_transitions {
struct RoutingRecord;
}
namespace kova::dialogs {
class DialogWait;
}

namespace kova::workspace {

// The parts of the window's record (workspace_model.h) the cells below name.
struct DialogsRecord;
struct IdentityRecord;
struct TabsRecord;

class Workspace;
struct WorkspaceTab;

// The record's cells a window close reads and writes, and the workspace's close guard and
// prompt wait.
struct WindowCloseCells {
  const IdentityRecord& identity;
  const TabsRecord& tab_state;
  DialogsRecord& dialogs;
  document_transitions::RoutingRecord& routing;  // the open queue, loads in flight, the question
  const std::function<bool(Workspace&)>& close_guard;
  dialogs::DialogWait& prompt_wait;
};

class WindowCloseSteps {
 public:
  WindowCloseSteps(Workspace& ws, framework::WindowServices& services, WindowCloseCells cells)
      : ws_(ws), services_(services), cells_(cells) {}

  // The window was asked to close: whether it may (and how it closes is decided here). True:
  // the window was approved and closes.
  bool request_close_window();
  // The close-window question's answer: 0 close the window, 1 close to the tray, else dismissed.
  void on_close_window_choice(int choice, bool remember);
  // Hides the window to the notification area, its active document switched to the plain-source
  // surface first; `remember` stores "close-to-tray" once hidden. Without a notification area,
  // with a busy document or when the hide fails, the window stays as it was, with the reason in
  // the workspace notice. True when the window was hidden.
  bool hide_to_tray(bool remember);
  // A close that waited for the home records goes on once the library is idle.
  void watch_library_for_close();

 private:
  Workspace& ws_;
  framework::WindowServices& services_;
  WindowCloseCells cells_;
};

}  // namespace kova::workspace
