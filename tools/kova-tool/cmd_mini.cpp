// kova-tool mini [--maximized] [--reduced-motion] < SCRIPT: opens a frameless 1280 x 820 window
// on the display (maximised when asked) and prints {"window": "0x…"}, its native id. Then reads
// one command a line: "enter [pinned]", "pin on|off", "leave" or "state"; after each (its
// transition ended and the window manager answered) prints one JSON line with the window's
// x, y, width, height (logical pixels), maximized, above, skip_taskbar, and the frames and
// largest step (ms) of the last transition, or {"error": TEXT, "key": KEY}. Ends with its input.
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"
#include "platform/window_ops.h"
#include "shell/mini_native.h"
#include "tool.h"

namespace {

using namespace kova;
using Json = nlohmann::ordered_json;
using mini_native::Phase;

// What the window system reports about the window. The defaulted comparison covers every field, so
// settle notices a change in any of them.
struct Observed {
  std::optional<platform::PixelRect> rect;
  bool maximized = false, above = false, skip_taskbar = false;
  bool operator==(const Observed&) const = default;
};

// The values fill Observed by position. Three of them are bools, so swapping two would still
// compile and report the wrong state.
Observed observe(const QWindow* window) {
  auto& ops = platform::window_ops();
  return {ops.frame_rect(window), ops.is_maximized(window), ops.is_above(window), ops.skips_taskbar(window)};
}

// Keeps Qt's events flowing for at least `ms` milliseconds; the short sleep stops the loop from
// spinning at full load.
void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
}

// Lets the window manager answer: until nothing changed for 150 ms, at most 2 s.
void settle(const QWindow* window) {
  QElapsedTimer total;
  total.start();
  Observed last = observe(window);
  QElapsedTimer quiet;
  quiet.start();
  // Example: if the last change is seen at 100 ms, the loop ends near 250 ms. A window that never
  // stops changing is left at the 2 s limit.
  while (total.elapsed() < 2000 && quiet.elapsed() < 150) {
    pump(10);
    const Observed now = observe(window);
    // Compares with the latest observation, not the first, so each stage of a gradual change
    // restarts the quiet period.
    if (!(now == last)) {
      last = now;
      quiet.restart();
    }
  }
}

// frames counts the steps that changed something; max_step_ms is the longest time between two step
// starts. The values stay until the next enter or leave, so "state" and "pin" print them again.
struct Transition {
  int frames = 0;
  double max_step_ms = 0;
};

// Steps the transition at the display's pace (16 ms) until it reaches `until`.
std::optional<LocalizedMessage> run_transition(mini_native::MiniNativeWindow& mini, Phase until, Transition& out) {
  out = {};
  std::optional<qint64> previous;
  QElapsedTimer clock;
  clock.start();
  // The count bounds the wait: 400 steps at 16 ms or more take about 6.4 s at least.
  for (int i = 0; i < 400; ++i) {
    // The first step has no predecessor, so it runs at once and is not measured. Later ones
    // process events until 16,000,000 ns have passed.
    if (previous) {
      while (clock.nsecsElapsed() - *previous < 16'000'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      // Nanoseconds to milliseconds: a gap of 23,500,000 ns counts as 23.5.
      out.max_step_ms = std::max(out.max_step_ms, (clock.nsecsElapsed() - *previous) / 1e6);
    }
    // Taken before the step, so the next gap includes the time this step itself needs.
    previous = clock.nsecsElapsed();
    auto step = mini_native::step_transition(mini, false, false);
    if (!step) return std::move(step).error();
    if (step->changed) ++out.frames;
    // Done ends the loop whichever phase was asked for.
    if (step->phase == until || step->phase == Phase::Done) return std::nullopt;
  }
  return std::nullopt;
}

// The text follows the interface language while the key does not, so a script should compare the
// key.
Json error_json(const LocalizedMessage& m) {
  return Json{{"error", i18n_message::render(m, i18n::interface_language())}, {"key", std::string(m.key())}};
}

// Observes the window afresh, then divides the frame's pixels by the scale: a left edge at 150
// with scale 1.5 prints 100. The lower bound of 0.1 rules out dividing by zero.
Json state_json(const QWindow* window, const Transition& last) {
  const Observed o = observe(window);
  const double scale = std::max(platform::window_ops().scale(window), 0.1);
  Json j;
  // When the platform gives no frame, a default rectangle stands in, so the line keeps all its
  // keys.
  const platform::PixelRect r = o.rect.value_or(platform::PixelRect{});
  j["x"] = std::lround(r.left / scale);
  j["y"] = std::lround(r.top / scale);
  j["width"] = std::lround(r.width() / scale);
  j["height"] = std::lround(r.height() / scale);
  j["maximized"] = o.maximized;
  j["above"] = o.above;
  j["skip_taskbar"] = o.skip_taskbar;
  j["frames"] = last.frames;
  j["max_step_ms"] = std::round(last.max_step_ms * 10) / 10;
  return j;
}

int run_mini(const std::vector<std::string>& args) {
  bool maximized = false, reduced = false;
  for (const std::string& a : args) {
    if (a == "--maximized") {
      maximized = true;
    } else if (a == "--reduced-motion") {
      reduced = true;
    } else {
      std::cerr << "usage: kova-tool mini [--maximized] [--reduced-motion] < SCRIPT\n";
      return 2;
    }
  }
  int argc = 1;
  char name[] = "kova-tool";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  window.setWindowTitle("Kova Mini");
  window.setStyleSheet("background: #f4f1ea;");
  window.resize(1280, 820);
  maximized ? window.showMaximized() : window.show();
  // Asking for the id forces the native window into existence; windowHandle() returns null for a
  // widget without one.
  window.winId();
  QWindow* handle = window.windowHandle();
  settle(handle);
  char id[32];
  std::snprintf(id, sizeof id, "0x%llx", static_cast<unsigned long long>(window.winId()));
  // Printed after the window has settled, and flushed by endl so that a script reading through a
  // pipe can act on it at once.
  std::cout << Json{{"window", id}}.dump() << std::endl;

  // Null means the window is not in Mini; the commands below test this to refuse a second enter,
  // or a pin or leave without one.
  std::unique_ptr<mini_native::MiniNativeWindow> mini;
  // Outlives each Mini session: leave fills it and the next enter passes it on.
  std::optional<mini_native::MiniBounds> last_bounds;
  Transition last;
  std::string line;
  // Qt events are not processed while this waits for input; they are handled again in
  // run_transition and settle.
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command, arg;
    // A missing second word leaves `arg` empty, so a plain "enter" is unpinned.
    words >> command >> arg;
    if (command.empty()) continue;
    std::optional<LocalizedMessage> failure;
    if (command == "enter") {
      if (mini) {
        failure = LocalizedMessage::raw("already in Mini");
      } else if (auto entered = mini_native::enter_mini_mode(handle, last_bounds, arg == "pinned", !reduced); !entered) {
        failure = std::move(entered).error();
      } else {
        mini = std::move(entered).value();
        last = {};
        if (mini->transition == mini_native::TransitionState::None) {
          last.frames = 1;  // reduced motion: one jump
        } else {
          // If the transition fails, `mini` stays set, so a later "leave" is still accepted.
          failure = run_transition(*mini, Phase::Done, last);
        }
      }
    } else if (command == "pin" && (arg == "on" || arg == "off")) {
      // Reached with "on" or "off" alone; "pin" with another word ends as an unknown command.
      if (!mini) {
        failure = LocalizedMessage::raw("not in Mini");
      } else if (auto pinned = mini_native::set_pinned(*mini, arg == "on"); !pinned) {
        failure = std::move(pinned).error();
      }
    } else if (command == "leave") {
      if (!mini) {
        failure = LocalizedMessage::raw("not in Mini");
      } else {
        // Read before the exit transition starts to move the window, while the bounds are still
        // those of Mini.
        last_bounds = mini_native::current_bounds(*mini);
        last = {};
        auto back = mini_native::begin_exit_transition(*mini, true, !reduced);
        if (!back) {
          failure = std::move(back).error();
        } else if (*back) {
          // A true result means there is an animation to step through; false means the window is
          // already back, counted as one frame.
          failure = run_transition(*mini, Phase::Returned, last);
        } else {
          last.frames = 1;
        }
        if (!failure) {
          // Leaves Mini only after the way back has succeeded. On a failure at either stage `mini`
          // is kept, so the script can send "leave" again.
          if (auto left = mini_native::leave_mini_mode(*mini); !left) failure = std::move(left).error();
        }
        if (!failure) mini.reset();
      }
    } else if (command != "state") {
      failure = LocalizedMessage::raw("unknown command: " + line);
    }
    // Runs after failed commands too, so the next command starts from a settled window.
    settle(handle);
    std::cout << (failure ? error_json(*failure) : state_json(handle, last)).dump() << std::endl;
  }
  // Input may end while still in Mini; the object is released here, while the window and the
  // application exist.
  mini.reset();
  return 0;
}

}  // namespace

// A const object at namespace scope has internal linkage, so the name stays local to this source
// even outside the unnamed namespace.
const kova::tool::Registration mini_reg{"mini", "[--maximized] [--reduced-motion] < SCRIPT: the compact window's native layer",
                                        run_mini};
