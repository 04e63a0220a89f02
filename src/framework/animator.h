// Motion: one frame timer per window that runs only while something moves,
// taking time from the app's clock (so tests step it with a ManualClock).
//
//   window->animator().start(Millis(200), [this](double t) { set_opacity(t); },
//                            [this] { finish_fade(); });
//
// Each tick calls every running motion with its progress t in [0, 1]; a motion
// ends after the tick that reaches 1. With no motion running nothing is scheduled.
#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <vector>

#include "framework/clock.h"

namespace kova::framework {

class Animator {
 public:
  static constexpr Millis kFrame{16};

  explicit Animator(QObject* owner) : owner_(owner) {}
  // Starts a motion; returns its id for stop().
  std::uint64_t start(Millis duration, std::function<void(double)> tick, std::function<void()> done = {});
  void stop(std::uint64_t id);
  bool running() const { return !motions_.empty(); }
  // Ticks run so far (a diagnostic for tests).
  std::uint64_t ticks() const { return ticks_; }

 private:
  struct Motion {
    std::uint64_t id;
    Instant start;
    Millis duration;
    std::function<void(double)> tick;
    std::function<void()> done;
  };
  void schedule();
  void frame();

  QPointer<QObject> owner_;
  std::vector<Motion> motions_;
  std::uint64_t next_id_ = 1;
  std::uint64_t ticks_ = 0;
  bool scheduled_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~Animator() { *alive_ = false; }
};

}  // namespace kova::framework
