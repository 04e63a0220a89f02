// The X11 connection under Qt's xcb plug-in, for the few requests Qt has no call for
// (selections, frame extents, _NET_WM_STATE). Internal to the platform layer.
#pragma once

#include <xcb/xcb.h>

#include <optional>
#include <vector>

namespace kova::platform::x11 {

// The application's connection, or null when Qt does not run on X11.
xcb_connection_t* connection();
xcb_atom_t atom(xcb_connection_t* c, const char* name);
xcb_window_t root_window(xcb_connection_t* c);
// The atoms of the window's _NET_WM_STATE property (empty when it has none); nullopt when
// the property cannot be read.
std::optional<std::vector<xcb_atom_t>> net_wm_state(xcb_connection_t* c, xcb_window_t window);
// Asks the window manager to add (or remove) one state of a mapped window; false when the
// request failed (the server's error, in `error`).
bool change_net_wm_state(xcb_connection_t* c, xcb_window_t window, const char* state, bool add, int* error);

}  // namespace kova::platform::x11
