// The home render's per-frame upkeep: drags, pruning, the frame stamp of the card positions,
// whether another frame is needed, the preview style and the grid geometry with its memo.
#include <algorithm>

#include "framework/app.h"
#include "home/grid_cell.h"
#include "home/home.h"
#include "i18n/interface_texts.h"
#include "themes/theme.h"

namespace kova::home {

namespace {

std::vector<tree_drag::TreeDragRow> drag_rows_of(const std::vector<HomeRow>& rows) {
  std::vector<tree_drag::TreeDragRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back({r.path, r.path, 0, r.folder});
  return out;
}

}  // namespace

// Drags are brought up to date before pruning, because pruning spares the card named by
// drag_source. The time stored in last_frame_at is reused for restarted card moves and for the
// preview built in start_path_drag.
FrameOutput Home::frame_upkeep(const FrameInput& input) {
  FrameOutput out;
  const bool reduced = reduced_motion();
  // A drag the window no longer runs has ended; a refused drop gives its rows back.
  if (!input.framework_drag) cancel_drags();
  if (navigation_drag.frozen()) {
    if (browser_.tree_notice) navigation_drag.end_drag(reduced);
    else navigation_drag.settle_after_drop(browser_.navigation_rows_generation, drag_rows_of(*browser_.navigation_rows), reduced);
  }

  const framework::Instant t = framework::App::get().clock().now();
  last_frame_at = t;
  prune_card_states(t, reduced);

  // `frame` is the value before the increment: with the counter at 41, entries stamped 41 stay,
  // the rest go, and cards must be stamped 42 to survive the next call. The dragged card is kept
  // whatever its stamp.
  const uint64_t frame = frame_counter++;
  std::erase_if(card_positions, [&](const auto& item) {
    return item.second.stamp != frame && !(drag_source && *drag_source == item.first);
  });

  out.sidebar_extent = std::clamp(inputs_.sidebar_presence, 0.0f, 1.0f) * inputs_.sidebar_width;
  // Animation is looked for only while the home is active, and a sidebar drag counts only while
  // the sidebar has some width.
  if (active_) {
    out.animate = std::any_of(card_states.begin(), card_states.end(),
                              [&](const auto& item) { return item.second.is_animating(t); }) ||
                  std::any_of(card_positions.begin(), card_positions.end(),
                              [&](const auto& item) { return cell_animating(item.second, t); }) ||
                  (out.sidebar_extent > 0 && navigation_drag.is_animating()) || grid_drag.is_animating();
  }
  if (out.animate) ++frames_requested_;

  const Theme* theme = framework::App::get().try_global<Theme>();
  set_preview_style(thumbnail::preview_style(theme ? *theme : Theme::builtin_default(),
                                             i18n::interface_language()));

  out.grid = grid_geometry(input.viewport_width, inputs_.sidebar_width, inputs_.sidebar_presence,
                           inputs_.sidebar_visible, browser_.grid_rows->size());
  // on_grid_drag_move maps the pointer to a card with this copy, so it must match what is drawn.
  last_grid = out.grid;

  const auto previous = grid_layout;
  grid_layout = std::make_pair(out.grid.columns, out.grid.card_width);
  // The first frame has no previous layout and moves nothing. If the card width changed along with
  // the columns, the old positions are dropped instead of animated.
  if (previous && previous->first != out.grid.columns) {
    if (previous->second != out.grid.card_width) {
      card_positions.clear();
    } else {
      float change = 0;
      if (!drag_source && input.grid_scroll) {
        if (auto kept = kept_row_offset(*input.grid_scroll, out.grid.row_pitch, previous->first, out.grid.columns,
                                        out.grid.rows, input.grid_viewport_height)) {
          out.scroll_to = *kept;
          change = *input.grid_scroll - *kept;
        }
      }
      for (auto& [path, position] : card_positions) {
        // Offsets the scroll jump: going from -738 to -496 gives a change of -242, so y plus
        // scroll is the same before and after and each card starts its move from where it was
        // seen.
        position.y += change;
        position.restarted = last_frame_at;
      }
      out.move_animation = true;
    }
  }
  return out;
}

void Home::enter_empty_state() {
  card_states.clear();
  visible_folders_.clear();
  card_positions.clear();
  trim_tree_loads();
}

}  // namespace kova::home
