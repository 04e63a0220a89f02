// The sliding frame of the Mini bar: as its reveal progress goes from 0 to 1 the bar comes down
// out of the frame's top edge and fades in.
//
//   auto* frame = workspace_mini::mini_frame(bar, 36, 0.0, parent);
//   frame->set_progress(0.5);   // 18 px high, the bar 18 px up and half transparent
//
// The geometry is a pure function (`mini_frame_geometry`) so tests check it without pixels.
#pragma once

#include <QWidget>

namespace kova::workspace_mini {

struct MiniFrameGeometry {
  int outer_height = 0;  // the frame's own height
  int child_top = 0;     // the child's top inside the frame (0 or above it)
  double opacity = 1;
  bool clips = false;  // part of the child lies outside the frame
};

// Progress is taken into 0..1; a NaN reads as 0.
MiniFrameGeometry mini_frame_geometry(int full_height, double progress);

class MiniFrame final : public QWidget {
 public:
  MiniFrame(QWidget* child, int full_height, double progress, QWidget* parent = nullptr);
  void set_progress(double progress);
  double progress() const { return progress_; }
  QWidget* child() const { return child_; }
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();

  QWidget* child_ = nullptr;
  QWidget* holder_ = nullptr;  // full height, shifted and faded
  int full_height_ = 0;
  double progress_ = 0;
};

// The child is reparented into the frame, which takes the full width it is given.
MiniFrame* mini_frame(QWidget* child, int full_height, double progress, QWidget* parent = nullptr);

}  // namespace kova::workspace_mini
