// One step per animation frame for a view that renders more often than frames come (its record's
// notifications render it too): a step asked for while one waits is the one waiting. The flag
// clears before the step runs, so a step may ask for the next frame's.
//
//   step_.request(this, [this] { render(); });
//   step_.request(this, [this] { render(); });   // false: the first waits for the frame
#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace kova::framework {

class FrameStep {
 public:
  bool waiting() const { return *waiting_; }
  // Runs `step` on `owner`'s next animation frame (never once `owner` is gone) unless a step
  // waits; false when one did.
  bool request(QWidget* owner, std::function<void()> step);

 private:
  std::shared_ptr<bool> waiting_ = std::make_shared<bool>(false);
};

}  // namespace kova::framework
