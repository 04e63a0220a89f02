// A file manager's drop for the window walks, spoken in the X drag-and-drop protocol (XDND 5)
// straight to the window under a screen point: enter with one MIME type, position, drop, then
// FILE's bytes, unchanged, when the target asks for them. Exits 0 once the target finished and
// accepted the drop, 1 otherwise.
//
//   bench_drop_source FILE TYPE X Y      # X, Y in screen coordinates
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Plays the source side of one drag over the shared connection dpy, which main() must open before
// a helper runs. main() picks the target by walking down the window tree, claims the selection,
// and sends enter and position back to back. From there events drive it: the first status reply
// triggers the drop, a selection request gets the file's bytes, and the finished message sets the
// result. Ten seconds without that message count as not accepted.
Display* dpy = nullptr;

Atom atom(const char* name) { return XInternAtom(dpy, name, False); }

bool drop_source_aware(Window w) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, rest = 0;
  unsigned char* data = nullptr;
  // The call also returns Success when the window lacks the property, so the type has to be
  // checked too: it stays None in that case.
  const bool found = XGetWindowProperty(dpy, w, atom("XdndAware"), 0, 1, False, AnyPropertyType, &type, &format, &count,
                                        &rest, &data) == Success &&
                     type != None;
  if (data) XFree(data);
  return found;
}

// The innermost window at the point that takes drops.
Window drop_source_target(Window root, int x, int y) {
  Window at = root, found = None;
  while (at != None) {
    // Each round goes one level down to the child under the point, so a deeper match overwrites a
    // shallower one. The root is skipped, and a window without a child there ends the walk.
    if (at != root && drop_source_aware(at)) found = at;
    int wx = 0, wy = 0;
    Window child = None;
    if (!XTranslateCoordinates(dpy, root, at, x, y, &wx, &wy, &child)) break;
    at = child;
  }
  return found;
}

// l1 to l4 land in data.l[1] to data.l[4]; slot 0 holds the source window, which tells the target
// where to send its replies.
void drop_source_send(Window target, Window source, const char* message, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = target;
  e.xclient.message_type = atom(message);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(source);
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  // With an empty event mask the server delivers the event to the client that created the window,
  // whatever that client has selected.
  XSendEvent(dpy, target, False, NoEventMask, &e);
  XFlush(dpy);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s FILE TYPE X Y\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // dpy is assigned inside the condition because atom() needs the open connection.
  const Atom type_atom = (dpy = XOpenDisplay(nullptr)) ? atom(argv[2]) : None;
  if (!dpy) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  const int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
  const Window root = DefaultRootWindow(dpy);
  // Never mapped: it exists to own the selection and to receive the target's messages.
  const Window source = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
  const Window target = drop_source_target(root, x, y);
  if (target == None) {
    std::fprintf(stderr, "no drop target at %d,%d\n", x, y);
    return 1;
  }
  // Ownership comes before the first message, since a target may ask for the data as soon as it
  // knows of the drag.
  XSetSelectionOwner(dpy, atom("XdndSelection"), source, CurrentTime);
  // The protocol version sits in the top byte (5 << 24 is 0x05000000). The clear lowest bit says
  // that the types fit in the message itself, here a single one.
  drop_source_send(target, source, "XdndEnter", 5L << 24, static_cast<long>(type_atom), 0, 0);
  // The point is packed as x in the high 16 bits and y in the low 16: 100,200 becomes 6553800.
  drop_source_send(target, source, "XdndPosition", 0, (static_cast<long>(x) << 16) | y, CurrentTime,
                   static_cast<long>(atom("XdndActionCopy")));
  bool dropped = false, accepted = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // XNextEvent blocks on an empty queue, which would keep the deadline from being checked, so
    // the loop polls in 5 ms steps.
    if (!XPending(dpy)) {
      struct timespec pause {0, 5000000};
      nanosleep(&pause, nullptr);
      continue;
    }
    XEvent e;
    XNextEvent(dpy, &e);
    // A target may send several status messages; dropped keeps the later ones from sending a
    // second drop.
    if (e.type == ClientMessage && e.xclient.message_type == atom("XdndStatus") && !dropped) {
      // The target's answer to the position: drop there whatever it said; it decides.
      dropped = true;
      drop_source_send(target, source, "XdndDrop", 0, CurrentTime, 0, 0);
    } else if (e.type == SelectionRequest) {
      const XSelectionRequestEvent& r = e.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = r.requestor;
      reply.xselection.selection = r.selection;
      reply.xselection.target = r.target;
      reply.xselection.time = r.time;
      // None tells the requestor that the conversion was refused. It stands unless the requested
      // type is the one offered.
      reply.xselection.property = None;
      if (r.target == type_atom) {
        // The bytes must be on the requestor's window before the notify goes out, because the
        // notify is its cue to read them.
        XChangeProperty(dpy, r.requestor, r.property, type_atom, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        reply.xselection.property = r.property;
      }
      XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
      XFlush(dpy);
    } else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndFinished")) {
      // Bit 0 of the second slot is the target's verdict.
      accepted = (e.xclient.data.l[1] & 1) != 0;
      break;
    }
  }
  std::printf("drop %s\n", accepted ? "accepted" : "not accepted");
  XCloseDisplay(dpy);
  return accepted ? 0 : 1;
}
