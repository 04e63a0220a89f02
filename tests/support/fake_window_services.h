// A window's services for a neighbour tested without a window: it records the notices, frames
// and focus moves asked for and answers Mini mode and readiness as the test sets them.
//
//   FakeWindowServices services;
//   services.ready_now = false;                    // the next readiness check parks its step
//   run_the_step(services, host);
//   EXPECT_EQ(services.secondary(), "…");  services.run_parked();
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/window_services.h"

namespace kova::test {

class FakeWindowServices final : public framework::WindowServices {
 public:
  struct Shown {
    framework::Notice level;
    std::string text;
  };

  void notice(framework::Notice level, std::string text) override {
    notices.push_back({level, std::move(text)});
    ++redraws;
  }
  void redraw() override { ++redraws; }
  bool leave_mini() override {
    ++mini_leaves;
    if (leave_mini_hook) leave_mini_hook();
    return mini_allows;
  }
  host::DocumentHost* active_document() const override { return shown; }
  bool ready(host::DocumentHost&, std::function<void()> again) override {
    ++readiness_checks;
    if (ready_now) return true;
    parked = std::move(again);
    return false;
  }
  void focus_editor() override { ++focus_moves; }

  // The last text of a line; empty when none was shown.
  std::string primary() const { return last(framework::Notice::Primary); }
  std::string secondary() const { return last(framework::Notice::Secondary); }
  // Runs the step the last readiness check parked, as the window does once the host is ready.
  void run_parked() {
    auto step = std::move(parked);
    parked = nullptr;
    if (step) step();
  }

  std::vector<Shown> notices;
  int redraws = 0;
  int mini_leaves = 0;
  int readiness_checks = 0;
  int focus_moves = 0;
  bool mini_allows = true;
  bool ready_now = true;
  host::DocumentHost* shown = nullptr;
  std::function<void()> parked;
  // What leaving Mini mode does to the window besides (the test's own record of the order).
  std::function<void()> leave_mini_hook;

 private:
  std::string last(framework::Notice level) const {
    for (auto it = notices.rbegin(); it != notices.rend(); ++it) {
      if (it->level == level) return it->text;
    }
    return {};
  }
};

}  // namespace kova::test
