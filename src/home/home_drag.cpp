/*
 * Carries a lifted row or card from press to landing: start_path_drag records its rectangle and
 * begins the drag on its surface, the move handlers turn pointer positions into hovers, and the
 * drop handlers freeze the drag and emit MoveEntry. Sidebar and grid have separate tree drags but
 * share drag_source, which also keeps the dragged card's position from being pruned in
 * Home::frame_upkeep. While a drop is pending, moves and drops return false and change nothing.
 * After the move is applied, end_home_drags ends both drags and clears the source.
 */
#include "home/home_drag.h"

#include <algorithm>
#include <cmath>

#include "home/grid_cell.h"
#include "i18n/interface_texts.h"

namespace kova::home_navigation {

using home::Home;
using home::HomeRowModel;

PathDragStart start_path_drag(Home* home, const HomeRowModel& row, bool from_navigation, QPointF pointer_in_window,
                              QPointF offset_in_element, QSizeF element) {
  PathDragStart out;
  out.origin = pointer_in_window - offset_in_element;
  const float width = static_cast<float>(element.width());
  const float height = from_navigation ? path_drag::kRowLabelHeight : static_cast<float>(element.height()) + 3;
  if (row.geometry)
    row.geometry->write({static_cast<float>(out.origin.x()), static_cast<float>(out.origin.y()), width, height, 0,
                         from_navigation, false});
  // A null `home` still yields a preview with origin, label and icon; only the steps that touch
  // the home's state, and later the card's content model, are left out.
  if (home) {
    home->drag_source = row.path;
    if (from_navigation) home->begin_navigation_drag(row);
    else home->begin_grid_drag(row);
    home->set_card_pressed(row.path, false);
    home->set_card_hovered(row.path, false);
    home->notify();
    if (auto it = home->card_states.find(row.path); it != home->card_states.end()) out.motion = it->second.motion;
  }
  // A sidebar preview needs only label and icon, so it returns before the card models below are
  // built.
  if (from_navigation) {
    out.spec = path_drag::PreviewSpec::row(row.label, row.geometry, width, 12,
                                           row.is_folder ? components::Icon::Folder : components::Icon::FileText);
    return out;
  }
  out.spec.label = row.label;
  out.spec.geometry = row.geometry;
  // The bare card height, without the 3 px added to the shared geometry above.
  out.spec.card_size = QSizeF(width, element.height());
  out.spec.folder_card = row.is_folder;
  out.spec.icon = row.is_folder ? components::Icon::Folder : components::Icon::FileText;
  if (home) {
    const std::string language(i18n::interface_language());
    if (row.is_folder) {
      out.spec.folder_info =
          std::make_shared<const folder_card::FolderCardInfo>(home::folder_card_info(*home, row.path, language));
    } else {
      out.spec.document_model = std::make_shared<const document_card::DocumentCardModel>(home::document_card_model(
          *home, row.path, home->last_frame_at, home->reduced_motion(), language));
    }
  }
  return out;
}

bool drag_row_geometry(Home& home, const HomeRowModel& row, bool drop) {
  if (!row.geometry) return false;
  const auto landed = row.geometry->take_card_landing();
  if (!landed) return false;
  // Creates the entry if the card had no position yet.
  auto& position = home.card_positions[row.path];
  position.landing = home::CardLanding{landed->x, landed->y,    landed->width, landed->height,
                                       landed->lift, drop ? 1.0f : 0.0f, row.is_folder};
  // frame_upkeep compares stamps with the counter's value before it increments it, so stamping the
  // current value lets this entry survive the next pruning.
  position.stamp = home.frame_counter;
  return true;
}

void end_home_drags(Home& home) {
  const bool reduced = home.reduced_motion();
  home.navigation_drag.end_drag(reduced);
  home.grid_drag.end_drag(reduced);
  home.drag_source.reset();
  home.notify();
}

}  // namespace kova::home_navigation

namespace kova::home {

namespace {

tree_drag::PathDragPayload payload_of(const HomeRowModel& row) {
  return {row.path, row.folder, row.label, row.geometry, row.is_folder};
}

std::vector<tree_drag::TreeDragRow> drag_rows(const std::vector<HomeRow>& rows) {
  std::vector<tree_drag::TreeDragRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back({r.path, r.path, 0, r.folder});
  return out;
}

bool has_path(const std::vector<HomeRow>& rows, const Path& path) {
  return std::any_of(rows.begin(), rows.end(), [&](const HomeRow& r) { return r.path == path; });
}

}  // namespace

// Runs on each move inside the sidebar; an active drag returns false at once, so the rows are
// handed over only when the drag begins. A row missing from the navigation list begins nothing and
// leaves drag_source as it was.
bool Home::begin_navigation_drag(const HomeRowModel& row) {
  if (navigation_drag.active()) return false;
  const auto& rows = *browser_.navigation_rows;
  if (!has_path(rows, row.path)) return false;
  drag_source = row.path;
  // The number of folder rows before the first document: 3 for three folders followed by five
  // documents, and the full row count when there are no documents. It relies on folders being
  // listed first, as sidebar_item does.
  const auto leading = static_cast<size_t>(
      std::find_if(rows.begin(), rows.end(), [](const HomeRow& r) { return !r.folder; }) - rows.begin());
  navigation_drag.set_sections(tree_drag::Sections{leading, library_state_->favorites.size(), true});
  navigation_drag.sync_rows(payload_of(row), drag_rows(rows), browser_.navigation_rows_generation, reduced_motion());
  return true;
}

bool Home::begin_grid_drag(const HomeRowModel& row) {
  if (grid_drag.active()) return false;
  const auto& rows = *browser_.grid_rows;
  if (!has_path(rows, row.path)) return false;
  drag_source = row.path;
  grid_drag.sync_rows(payload_of(row), drag_rows(rows), browser_.grid_rows_generation, reduced_motion());
  return true;
}

bool Home::on_navigation_drag_move(const HomeRowModel& row, const DragPointer& at) {
  if (drop_pending()) return false;
  const bool reduced = reduced_motion();
  bool changed;
  if (at.inside) {
    const bool begun = begin_navigation_drag(row);
    // Scroll is 0 at the top and negative below, so subtracting it gives the position in the list:
    // y 40 with scroll -90 is 130. The hover call stands left of `||` so that it also runs on the
    // move that begins the drag.
    changed = navigation_drag.hover_at_position(at.x, at.y - at.scroll, reduced) || begun;
  } else {
    // Outside the sidebar the drag only loses its hover, whereas the grid's handler ends its drag.
    changed = navigation_drag.update_hover(tree_drag::TreeHover::none(), reduced);
  }
  if (changed) redraw();
  return changed;
}

bool Home::on_grid_drag_move(const HomeRowModel& row, const DragPointer& at) {
  if (drop_pending()) return false;
  const bool reduced = reduced_motion();
  if (!at.inside) {
    if (!grid_drag.active()) return false;
    grid_drag.end_drag(reduced);
    redraw();
    return true;
  }
  const bool begun = begin_grid_drag(row);
  const GridGeometry& g = last_grid;
  bool changed = begun;
  // Until a frame has stored a layout, row_pitch is 0 and would be divided by; the move then
  // reports only whether the drag began.
  if (g.columns > 0 && g.row_pitch > 0) {
    constexpr float kInset = 12;
    const float x = std::max(at.x - kInset, 0.0f);
    const float y = std::max(at.y - at.scroll - kInset, 0.0f);
    const float pitch = g.card_width + kCardGap;
    // With 300 px cards the pitch is 316. A pointer at x 512 becomes 500 after the inset, which is
    // column 1, and 184 px into that card is past its middle at 150, so `after` is true. Space
    // right of the last card counts as the last column.
    const auto column = std::min(static_cast<uint64_t>(std::floor(x / pitch)), g.columns - 1);
    const auto line = static_cast<uint64_t>(std::floor(y / g.row_pitch));
    const bool after = x - static_cast<float>(column) * pitch >= g.card_width / 2;
    changed = grid_drag.hover_row_index(static_cast<size_t>(column + line * g.columns), after, reduced) || changed;
  }
  if (changed) redraw();
  return changed;
}

bool Home::on_navigation_drop(const HomeRowModel& row) {
  if (drop_pending()) return false;
  // Planning comes before any change, so a release without a valid target returns false with both
  // drags untouched.
  const auto plan = navigation_drag.plan_drop();
  if (!plan) return false;
  const bool reduced = reduced_motion();
  grid_drag.end_drag(reduced);
  navigation_drag.animate_row(true);
  // The drag stays frozen while the move is carried out; frame_upkeep then settles it on the new
  // rows, or ends it if a notice was set.
  navigation_drag.freeze();
  navigation_drag.fade_highlights_out(reduced);
  emit_event(MoveEntry{row, *plan});
  redraw();
  return true;
}

bool Home::on_grid_drop(const HomeRowModel& row) {
  if (drop_pending()) return false;
  const auto plan = grid_drag.plan_drop();
  if (!plan) return false;
  const bool reduced = reduced_motion();
  home_navigation::drag_row_geometry(*this, row, true);
  navigation_drag.end_drag(reduced);
  grid_drag.animate_row(true);
  grid_drag.freeze();
  grid_drag.fade_highlights_out(reduced);
  emit_event(MoveEntry{row, *plan});
  redraw();
  return true;
}

// Without a failure this clears the earlier tree_notice, which frame_upkeep would otherwise take
// as a refusal of the next drop.
void Home::finish_navigation_drag(const Path& moved, const Path& target, std::optional<LocalizedMessage> failure) {
  if (failure) navigation_drag.end_drag(reduced_motion());
  browser_.tree_notice = std::move(failure);
  const Path parent = moved.parent_path();
  // A bare name has an empty parent and a filesystem root is its own parent; neither gives a
  // further folder to list.
  if (!parent.empty() && parent != moved) request_folder_listing(parent, true);
  if (!target.empty()) request_folder_listing(target, true);
  redraw();
}

}  // namespace kova::home
