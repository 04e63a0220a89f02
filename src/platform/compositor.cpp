/*
 * Finds out whether the compositor selection has an owner, passes changes on to registered
 * callbacks, and writes two window properties for the window manager. watch_compositor starts the
 * X listening the first time there is a connection, then stores the callback. A later selection
 * event goes through SelectionFilter to tell_watchers, which runs the callbacks without the
 * answer, so they ask compositor_active themselves. The test answer, the watcher list and the
 * display facts are function-local statics used without a lock, so these calls belong on one
 * thread.
 */
#include "platform/compositor.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/x11.h"

namespace kova::platform {

namespace {

using x11::atom;
using x11::connection;
using x11::root_window;

std::optional<bool>& test_answer() {
  static std::optional<bool> answer;
  return answer;
}

struct Watcher {
  // Turns null when the object is destroyed, which is how a watcher gets dropped without an
  // unregister call.
  QPointer<QObject> owner;
  std::function<void()> changed;
};
std::vector<Watcher>& watchers() {
  static std::vector<Watcher> list;
  return list;
}

void tell_watchers() {
  auto& list = watchers();
  std::erase_if(list, [](const Watcher& w) { return w.owner.isNull(); });
  const auto copy = list;  // a watcher may add another
  for (const auto& w : copy) {
    // Checked again because an earlier callback in this round may have destroyed this owner.
    if (w.owner && w.changed) w.changed();
  }
}

// Selection notifications of the compositor selection reach the watchers.
class SelectionFilter : public QAbstractNativeEventFilter {
 public:
  explicit SelectionFilter(uint8_t first_event) : notify_(first_event + XCB_XFIXES_SELECTION_NOTIFY) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client; masking it off leaves the event number.
    if ((event->response_type & 0x7f) == notify_) tell_watchers();
    return false;
  }

 private:
  uint8_t notify_;
};

// What the display says once about the compositor selection: its atom and whether XFixes (which
// tells of its owner changing) answered its version. Both are asked for at once, the first time
// either is needed: one round trip instead of one each, in the first window's build.
struct SelectionDisplay {
  xcb_connection_t* c = nullptr;
  xcb_atom_t selection = XCB_ATOM_NONE;
  bool xfixes = false;
  uint8_t first_event = 0;
};

const SelectionDisplay& selection_display() {
  static SelectionDisplay known;
  xcb_connection_t* c = connection();
  // The facts are kept for one connection, so the requests go out again only when the connection
  // pointer changes.
  if (!c || known.c == c) return known;
  known = SelectionDisplay{c};
  static constexpr char kSelection[] = "_NET_WM_CM_S0";
  // sizeof counts the closing zero byte, which is no part of the atom's name: 14 less 1 gives 13.
  const auto atom_cookie = xcb_intern_atom(c, 0, sizeof kSelection - 1, kSelection);
  const auto* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
  const bool xfixes = ext && ext->present;
  xcb_xfixes_query_version_cookie_t version{};
  if (xfixes) version = xcb_xfixes_query_version(c, 5, 0);
  if (auto* reply = xcb_intern_atom_reply(c, atom_cookie, nullptr)) {
    known.selection = reply->atom;
    std::free(reply);
  }
  if (xfixes) {
    std::free(xcb_xfixes_query_version_reply(c, version, nullptr));
    known.xfixes = true;
    known.first_event = ext->first_event;
  }
  return known;
}

void listen_once() {
  static bool done = false;
  if (done) return;
  const SelectionDisplay& d = selection_display();
  if (!d.c) return;
  // Set only once there is a connection, so a call made before that leaves the next one to try
  // again.
  done = true;
  if (!d.xfixes || d.selection == XCB_ATOM_NONE) return;
  xcb_xfixes_select_selection_input(d.c, root_window(d.c), d.selection,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  xcb_flush(d.c);
  static SelectionFilter filter(d.first_event);
  qGuiApp->installNativeEventFilter(&filter);
}

}  // namespace

bool compositor_active() {
  if (test_answer()) return *test_answer();
  const SelectionDisplay& d = selection_display();
  if (!d.c || d.selection == XCB_ATOM_NONE) return false;
  // Asked afresh on each call, at the cost of a round trip, since the owner can change at any
  // time.
  auto* reply = xcb_get_selection_owner_reply(d.c, xcb_get_selection_owner(d.c, d.selection), nullptr);
  const bool owned = reply && reply->owner != XCB_NONE;
  std::free(reply);
  return owned;
}

void watch_compositor(QObject* owner, std::function<void()> changed) {
  listen_once();
  watchers().push_back({QPointer<QObject>(owner), std::move(changed)});
}

void set_compositor_for_tests(std::optional<bool> active) {
  // Stored before the watchers run, so a callback that calls compositor_active already gets the
  // new answer.
  test_answer() = active;
  tell_watchers();
}

void set_frame_extents(QWindow* window, int inset) {
  xcb_connection_t* c = connection();
  if (!c || !window) return;
  const xcb_window_t id = static_cast<xcb_window_t>(window->winId());
  const xcb_atom_t extents = atom(c, "_GTK_FRAME_EXTENTS");
  if (extents == XCB_ATOM_NONE) return;
  if (inset > 0) {
    // Left, right, top and bottom: an inset of 12 gives 12, 12, 12, 12.
    const uint32_t values[4] = {uint32_t(inset), uint32_t(inset), uint32_t(inset), uint32_t(inset)};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, extents, XCB_ATOM_CARDINAL, 32, 4, values);
  } else {
    xcb_delete_property(c, id, extents);
  }
  xcb_flush(c);
}

void set_maximize_allowed(QWindow* window, bool allowed) {
  xcb_connection_t* c = connection();
  if (!c || !window) return;
  const xcb_atom_t hints = atom(c, "_MOTIF_WM_HINTS");
  if (hints == XCB_ATOM_NONE) return;
  // flags, functions, decorations, input mode, status; no decorations: the window draws its own.
  // With the "all" bit set the functions listed are the ones taken away.
  constexpr uint32_t kFunctions = 1, kDecorations = 2;
  constexpr uint32_t kAll = 1, kMaximize = 16;
  // Allowed gives 3, 1, 0, 0, 0, with nothing taken away; otherwise the second value is 1 | 16 =
  // 17, which takes away maximising alone.
  const uint32_t values[5] = {kFunctions | kDecorations, allowed ? kAll : kAll | kMaximize, 0, 0, 0};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), hints, hints, 32, 5,
                      values);
  xcb_flush(c);
}

}  // namespace kova::platform
