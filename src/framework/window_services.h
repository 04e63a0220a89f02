// What a window offers every panel and step that lives in it: the notice lines, a new frame,
// leaving Mini mode, the document shown, its readiness and the editor's focus. The window
// answers it once; each neighbour takes it beside a narrow host of its own, so a test hands
// the neighbour one fake of it (tests/support/fake_window_services.h).
//
//   MiniController mini(services, mini_host);
//   if (!services.leave_mini()) return;           // the operation must not go on
//   services.notice(Notice::Secondary, text);      // shown with the next frame
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kova::host {
class DocumentHost;
}

namespace kova::framework {

// The window's two notice lines: the primary one for a step's refusal, the secondary one for a
// failure the user should read longer.
enum class Notice : uint8_t { Primary, Secondary };

class WindowServices {
 public:
  virtual ~WindowServices() = default;
  // Puts `text` in the notice line and asks for a frame.
  virtual void notice(Notice level, std::string text) = 0;
  // The window's record changed: a new frame follows (coalesced).
  virtual void redraw() = 0;
  // Leaves Mini mode at once; false when the operation that asks must not go on.
  virtual bool leave_mini() = 0;
  // The document shown; none while the home screen shows or without a tab.
  virtual host::DocumentHost* active_document() const = 0;
  // Whether `host` can give up its document now: true goes on; false parked `again` (it runs
  // once the host is ready) or dropped it with the refusal's notice.
  virtual bool ready(host::DocumentHost& host, std::function<void()> again) = 0;
  // The keyboard goes back to the shown document's editor (the window without one).
  virtual void focus_editor() = 0;
};

}  // namespace kova::framework
