// Where a path drag's preview was last drawn, shared by the drag source, the preview and the
// list's TreeDrag. The lock only guards copying these few numbers; nothing else is done under it.
//
//   auto geometry = std::make_shared<DragGeometry>();
//   geometry->write({origin.x, origin.y, width, 28, 0, /*row=*/true, /*consumed=*/false});
//   if (auto landed = geometry->take_row_landing()) start_landing(*landed);
#pragma once

#include <memory>
#include <mutex>
#include <optional>

namespace kova::tree_drag {

struct DragGeometryState {
  float x = 0, y = 0, width = 0, height = 0;  // window pixels
  float lift = 0;        // the preview's lift when last drawn
  bool row = false;      // the preview is a row label (only those land with an animation)
  bool consumed = false; // a list has taken the rectangle as a landing start
  bool operator==(const DragGeometryState&) const = default;
};

class DragGeometry {
 public:
  DragGeometryState read() const {
    std::lock_guard lock(mutex_);
    return state_;
  }
  void write(const DragGeometryState& state) {
    std::lock_guard lock(mutex_);
    state_ = state;
  }
  // The bounds recorder's write: a fresh rectangle, not consumed.
  void record(float x, float y, float width, float height, float lift, bool row) {
    std::lock_guard lock(mutex_);
    state_ = {x, y, width, height, lift, row, false};
  }
  // A row preview's rectangle, once: marks it consumed; none for a card preview or a second take.
  std::optional<DragGeometryState> take_row_landing() {
    std::lock_guard lock(mutex_);
    if (!state_.row || state_.consumed) return std::nullopt;
    state_.consumed = true;
    return state_;
  }
  // A card preview's rectangle, once, the same way; none before a drag wrote one.
  std::optional<DragGeometryState> take_card_landing() {
    std::lock_guard lock(mutex_);
    if (state_.row || state_.consumed || state_.width <= 0 || state_.height <= 0) return std::nullopt;
    state_.consumed = true;
    return state_;
  }

 private:
  mutable std::mutex mutex_;
  DragGeometryState state_;
};

using DragGeometryHandle = std::shared_ptr<DragGeometry>;

}  // namespace kova::tree_drag
