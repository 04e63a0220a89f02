// The home screen's drags: a sidebar row or a grid card lifted into a preview, hovered over
// the list (30 px rows) or the grid (the last layout's pitch), dropped into a new order or
// onto a folder row. `Home` keeps the two tree drags and hands every drop to its window as
// `MoveEntry`; these are the steps around them that the view calls.
//
//   auto start = home_navigation::start_path_drag(&home, row, false, pointer, grab_offset, card_size);
//   auto* preview = new path_drag::PathDragPreview(window, start.spec);   // follows the pointer
//   home.on_grid_drag_move(row, pointer_over_grid);                       // each move
//   home.on_grid_drop(row);                                               // the release
#pragma once

#include <QPointF>
#include <QSizeF>

#include <memory>

#include "home/home.h"
#include "tree_drag/path_drag.h"

namespace kova::home_navigation {

// The preview's follow spring.
inline constexpr float kFollowStiffness = 520;
inline constexpr float kFollowDamping = 24;

struct PathDragStart {
  path_drag::PreviewSpec spec;
  // The dragged card's motion for the preview; none for a card never hovered.
  std::shared_ptr<home::HomeCardMotion> motion;
  QPointF origin;  // the preview's top-left in window coordinates
};

// Fills the row's geometry (a card: its width and height + 3; a sidebar row: 28 px high),
// begins the drag of its surface on `home` when it still exists, takes press and hover off
// the card and builds what the preview shows. `element` is the card's or the row's size.
PathDragStart start_path_drag(home::Home* home, const home::HomeRowModel& row, bool from_navigation,
                              QPointF pointer_in_window, QPointF offset_in_element, QSizeF element);

// A grid card's landing: takes the card preview's last rectangle once per drag and starts the
// card's flight from there, toward 1 (a drop) or 0 (a cancel). False when nothing was taken.
bool drag_row_geometry(home::Home& home, const home::HomeRowModel& row, bool drop);

// Both drags end (the library has applied the drop and is idle).
void end_home_drags(home::Home& home);

}  // namespace kova::home_navigation
