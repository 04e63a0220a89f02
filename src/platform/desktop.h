// The desktop around the program: its animation setting and its file manager.
//
//   if (auto error = platform::desktop().show_item("/home/me/notes/plan.md")) report(*error);
//   std::optional<bool> animate = platform::desktop().animations_enabled();
//
// The calls may wait on the session bus: run them off the UI thread. Tests put a
// fake in place with set_desktop().
#pragma once

#include <optional>
#include <string>

namespace kova::platform {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // The desktop's animation setting; nothing when the desktop does not say.
  virtual std::optional<bool> animations_enabled() = 0;
  // Opens the file manager on the folder holding `absolute_path` with that item
  // selected, falling back to opening the folder; the error text when both fail.
  virtual std::optional<std::string> show_item(const std::string& absolute_path) = 0;
};

// What the file manager's ShowItems gets for a path: its file URI, percent-encoded
// ("/n/a b/é.md" -> "file:///n/a%20b/%C3%A9.md").
std::string show_items_uri(const std::string& absolute_path);

// The installed desktop: the session's (over D-Bus) unless a test set another.
Desktop& desktop();

// Connects this process to the session bus (once; later calls return at once). The event
// loop's first turn waits for that connection (Qt's accessibility bridge asks for it), and
// finding no bus can take milliseconds: start-up calls this early on a thread of its own.
// Needs the application object.
void connect_session_bus();
// Replaces the desktop (tests); nullptr restores the session's.
void set_desktop(Desktop* desktop);

}  // namespace kova::platform
