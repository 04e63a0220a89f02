#include "platform/x11.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <cstring>

namespace kova::platform::x11 {

xcb_connection_t* connection() {
  if (!qGuiApp || QGuiApplication::platformName() != "xcb") return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
  std::free(reply);
  return a;
}

xcb_window_t root_window(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

std::optional<std::vector<xcb_atom_t>> net_wm_state(xcb_connection_t* c, xcb_window_t window) {
  const xcb_atom_t property = atom(c, "_NET_WM_STATE");
  if (property == XCB_ATOM_NONE) return std::nullopt;
  auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_ATOM, 0, 64), nullptr);
  if (!reply) return std::nullopt;
  std::vector<xcb_atom_t> out;
  if (reply->type == XCB_ATOM_ATOM && reply->format == 32) {
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    out.assign(atoms, atoms + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return out;
}

bool change_net_wm_state(xcb_connection_t* c, xcb_window_t window, const char* state, bool add, int* error) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom(c, "_NET_WM_STATE");
  event.data.data32[0] = add ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
  event.data.data32[1] = atom(c, state);
  event.data.data32[2] = 0;
  event.data.data32[3] = 1;  // from an ordinary application
  const auto cookie = xcb_send_event_checked(
      c, 0, root_window(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
      reinterpret_cast<const char*>(&event));
  xcb_generic_error_t* failure = xcb_request_check(c, cookie);
  if (failure) {
    if (error) *error = failure->error_code;
    std::free(failure);
    return false;
  }
  return true;
}

}  // namespace kova::platform::x11
