// The floating frame of the editor's menus and forms: a deferred overlay layer (priority 8, or
// 9 beside an anchor cell) that holds its child at an anchor point, 8 px inside the window,
// no taller than the window allows (scrolling beyond), and fades in from 4 px above.
//
//   auto* frame = object_ui::overlay_frame("context-image-enter", x, y, {}, form, reduce, window);
//   ...                                         // deleted with the form it holds
//
// Placement is a pure function (`overlay_frame_place`) so that tests check it without pixels.
#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

namespace kova::object_ui {

inline constexpr int kFrameMargin = 8;
inline constexpr int kFrameCellGap = 4;
inline constexpr int kFrameCellHeightLimit = 520;
inline constexpr int kFrameEntranceMs = 120;

// A shared cell that may hold the rectangle (window coordinates) of the entry that opened a
// submenu.
using AnchorCell = std::shared_ptr<std::optional<QRectF>>;

// The most height a child may take in a viewport of `viewport` height, `inset` of the window's
// own added to the margin.
int overlay_frame_max_height(int viewport, bool with_cell, int inset = 0);
// Where a child of `size` goes for an anchor point (and an anchor cell's rectangle) in a
// viewport of `viewport` size with `inset` of the window's own: whole pixels.
QPoint overlay_frame_place(QPointF anchor, const std::optional<QRectF>& cell, QSize size, QSize viewport,
                           int inset = 0);

// The frame itself, a child of `window` in its overlay layers; `child` is reparented into it.
class OverlayFrame final : public QWidget {
 public:
  OverlayFrame(std::string entrance_id, QPointF anchor, AnchorCell cell, QWidget* child, bool reduce_motion,
               QWidget* window);
  // Sizes and places it again (after its child changed).
  void place();
  QWidget* child() const { return child_; }
  const std::string& entrance_id() const { return entrance_id_; }

 private:
  std::string entrance_id_;
  QPointF anchor_;
  AnchorCell cell_;
  QWidget* child_ = nullptr;
  QWidget* scroll_ = nullptr;
};

OverlayFrame* overlay_frame(const std::string& entrance_id, QPointF anchor, AnchorCell cell, QWidget* child,
                            bool reduce_motion, QWidget* window);

}  // namespace kova::object_ui
