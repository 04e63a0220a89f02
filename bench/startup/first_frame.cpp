// Starts a program and prints the milliseconds until its first window is
// mapped and painted, then ends the program. Seen from outside through the X
// server alone, so Kova and the bare Qt window are timed the same way.
//
//   bench_startup_first_frame [--timeout SECONDS] PROGRAM [ARGS...]
//
// "Painted": a window at least 320x240, not override-redirect (menus,
// tooltips), has been mapped, and a pixel of three rows across it is no
// longer black. Run on a server whose root is black (Xvfb -br) with no window
// manager, so an unpainted window reads as black (Qt maps its windows with
// no background of their own).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int ignore_errors(Display*, XErrorEvent*) {
  return 0;
}  // the window may go away meanwhile

bool large_top_level(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return false;
  return !a.override_redirect && a.width >= 320 && a.height >= 240 && a.map_state == IsViewable;
}

bool painted(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
  for (int row : {a.height / 4, a.height / 2, a.height * 3 / 4}) {
    XImage* img = XGetImage(d, w, 0, row, unsigned(a.width), 1, AllPlanes, ZPixmap);
    if (!img) continue;
    bool lit = false;
    for (int x = 0; x < a.width && !lit; ++x) lit = (XGetPixel(img, x, 0) & 0xffffff) != 0;
    XDestroyImage(img);
    if (lit) return true;
  }
  return false;
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  double timeout = 20;
  if (argc > 2 && std::strcmp(argv[1], "--timeout") == 0) {
    timeout = std::atof(argv[2]);
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: %s [--timeout SECONDS] PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, False);

  const auto t0 = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[first], nullptr, nullptr, argv + first, environ) != 0) {
    std::perror("spawn");
    return 1;
  }
  std::vector<Window> mapped;
  double ms = -1;
  while (ms < 0) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapNotify && !e.xmap.override_redirect) mapped.push_back(e.xmap.window);
    }
    for (Window w : mapped) {
      if (large_top_level(d, w) && painted(d, w)) {
        ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        break;
      }
    }
    if (ms >= 0) break;
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      std::fprintf(stderr, "%s ended before showing a window\n", argv[first]);
      return 1;
    }
    if (std::chrono::duration<double>(Clock::now() - t0).count() > timeout) {
      std::fprintf(stderr, "%s showed no painted window within %.0f s\n", argv[first], timeout);
      stop(pid);
      return 1;
    }
    usleep(500);
  }
  std::printf("%.1f\n", ms);
  std::fflush(stdout);
  stop(pid);
  XCloseDisplay(d);
  return 0;
}
