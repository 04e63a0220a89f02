// Whether a compositing manager runs on the X11 display: the _NET_WM_CM_S0 selection has an
// owner. The answer is followed through XFixes selection events; elsewhere (Wayland, offscreen)
// it is false. And what a window tells the window manager: the frame extents of its transparent
// margin, and whether it may be maximised.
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
// Tells the window manager (_MOTIF_WM_HINTS functions) whether it may offer to maximise an X11
// window; the window keeps its move, resize, minimise and close and draws no frame of the
// manager's. Qt has no flag for this on a frameless window.
void set_maximize_allowed(QWindow* window, bool allowed);

}  // namespace kova::platform
