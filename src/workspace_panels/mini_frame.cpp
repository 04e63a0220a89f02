/*
 * Turns one progress number into a height, an offset and an opacity, and applies them to a holder
 * widget that wraps the child. The holder keeps its full height and is only shifted, so the child
 * is cut off by the frame's edge instead of being squeezed.
 */
#include "workspace_panels/mini_frame.h"

#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kova::workspace_mini {

MiniFrameGeometry mini_frame_geometry(int full_height, double progress) {
  const double p = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
  const int h = std::max(full_height, 0);
  MiniFrameGeometry g;
  g.outer_height = static_cast<int>(std::lround(h * p));
  // The child's bottom edge follows the frame's: with height 36 and progress 0.25 the frame is 9
  // high and the child starts at -27, ending at 9.
  g.child_top = -static_cast<int>(std::lround((1.0 - p) * h));
  g.opacity = p;
  g.clips = p < 1.0;
  return g;
}

MiniFrame::MiniFrame(QWidget* child, int full_height, double progress, QWidget* parent)
    : QWidget(parent), child_(child), full_height_(std::max(full_height, 0)) {
  setObjectName("mini-frame");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  holder_ = new QWidget(this);
  auto* layout = new QVBoxLayout(holder_);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child_) layout->addWidget(child_);
  auto* effect = new QGraphicsOpacityEffect(holder_);
  holder_->setGraphicsEffect(effect);
  // Has to come last, because it casts and uses the effect installed just above.
  set_progress(progress);
}

void MiniFrame::set_progress(double progress) {
  progress_ = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
  const auto g = mini_frame_geometry(full_height_, progress_);
  setFixedHeight(g.outer_height);
  // Fully shown, the bar paints directly: the effect's off-screen pass would only cost.
  auto* effect = static_cast<QGraphicsOpacityEffect*>(holder_->graphicsEffect());
  effect->setOpacity(g.opacity);
  effect->setEnabled(g.opacity < 1.0);
  holder_->setVisible(g.outer_height > 0);
  place();
}

QSize MiniFrame::sizeHint() const {
  return {holder_->sizeHint().width(), mini_frame_geometry(full_height_, progress_).outer_height};
}

void MiniFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void MiniFrame::place() {
  const auto g = mini_frame_geometry(full_height_, progress_);
  // The width comes from the frame itself, so this has to run on each resize as well as on each
  // progress change.
  holder_->setGeometry(0, g.child_top, width(), full_height_);
}

MiniFrame* mini_frame(QWidget* child, int full_height, double progress, QWidget* parent) {
  return new MiniFrame(child, full_height, progress, parent);
}

}  // namespace kova::workspace_mini
