// Whether a compositing manager runs on the X11 display: the _NET_WM_CM_S0 selection has an
// owner. The answer is followed through XFixes selection events; elsewhere (Wayland, offscreen)
// it is false. And the frame extents a window with a transparent margin tells the window manager.
//
//   if (platform::compositor_active()) window.set_margin(12);
//   platform::watch_compositor(&window, [&] { window.update_edge(); });   // ends with the owner
//   platform::set_frame_extents(window.windowHandle(), 12);
#pragma once

#include <functional>
#include <optional>

class QObject;
class QWindow;

namespace kova::platform {

bool compositor_active();
// Calls `changed` on the UI thread each time the selection's owner changes, while `owner` lives.
void watch_compositor(QObject* owner, std::function<void()> changed);
// Tests: answer `active` instead of the display, and tell the watchers; nullopt asks the display.
void set_compositor_for_tests(std::optional<bool> active);
// Sets _GTK_FRAME_EXTENTS to `inset` on every side (0 removes it) on an X11 window.
void set_frame_extents(QWindow* window, int inset);

}  // namespace kova::platform
