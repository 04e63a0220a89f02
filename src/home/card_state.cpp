/*
 * Keeps one animation record per home card, from which its hover, press and favourite star are
 * shown, and ends drags that are called off. Pointer changes set the flags in `card_states` first,
 * then set new spring targets and ask for a frame; prune_card_states advances the springs and
 * drops records that have come to rest. A record with a `hover_style` shows hovering through that
 * style's springs, others through `motion`. Library changes are only enqueued here, with
 * `favorite_override` showing a toggled star in the meantime.
 */
#include <algorithm>

#include "framework/app.h"
#include "home/home.h"
#include "home/home_drag.h"

namespace kova::home {

namespace {

framework::Instant clock_now() { return framework::App::get().clock().now(); }

// The comparison is exact: a spring rests only when it sits on its target with no velocity left.
bool spring_moving(const components::motion::Spring& s) { return s.position != s.target || s.velocity != 0; }

// Drives a record toward `target` (1 hovered, 0 calm): a folder's hover style, else the motion.
void drive(HomeCardState& state, float target, framework::Instant now, bool reduced) {
  // Only the first five springs follow the hover; the sixth is kicked by set_card_pressed. With
  // reduced motion their target stays 0. The other branch ignores `target` and reads
  // `state.hovered`, so callers set the flag before calling.
  if (state.hover_style) {
    const float t = target == 1 && reduced ? 0 : target;
    for (size_t i = 0; i < 5; ++i) state.hover_style->springs[i].target = t;
  } else {
    retarget(state, now, reduced);
  }
}

}  // namespace

HomeCardMotion::HomeCardMotion() {
  hover.duration = kHoverFade;
  // Emphasis rests at 0 and the star at 1, the same scale favorite_state reports for a card
  // without motion.
  emphasis() = {0.002f, 0.02f, 0, 0, 0, 800, 52};
  star() = {0.002f, 0.02f, 1, 0, 1, 620, 44};
}

bool HomeCardState::is_animating(framework::Instant now) const {
  // Both parts are checked because a card with a hover style also gets a `motion` once its
  // favourite is toggled.
  if (motion) {
    if (spring_moving(motion->emphasis()) || spring_moving(motion->star())) return true;
    if (motion->hover.is_running(now)) return true;
  }
  if (hover_style)
    for (const auto& s : hover_style->springs)
      if (spring_moving(s)) return true;
  return false;
}

void retarget(HomeCardState& state, framework::Instant now, bool reduced) {
  if (!state.motion) state.motion = std::make_shared<HomeCardMotion>();
  HomeCardMotion& m = *state.motion;
  // Brings the springs up to `now` under their old target first; otherwise the time already passed
  // would be applied to the new one.
  components::motion::step_spring_pair(m.springs, now, reduced);
  if (state.hovered) {
    // A press shows only while the card is hovered; without hover the target is 0 whatever
    // `pressed` says.
    m.emphasis().target = state.pressed ? kPressedEmphasis : 1.0f;
    if (reduced) {
      // Reduced motion puts the spring on its target at once, leaving nothing to animate.
      m.emphasis().position = m.emphasis().target;
      m.emphasis().velocity = 0;
      m.hover = components::motion::Fade{kHoverFade, std::nullopt, 0, 1};
    } else {
      m.hover.set_target(true, false, kHoverShow, now);
    }
  } else {
    m.emphasis().target = 0;
    if (reduced) {
      m.emphasis().position = 0;
      m.emphasis().velocity = 0;
      m.hover = components::motion::Fade{kHoverFade, std::nullopt, 0, 0};
    } else {
      m.hover.set_target(false, false, kHoverHide, now);
    }
  }
}

// The key names what the toggle will do, not the present state: a favourite document gives
// "home.unfavorite".
std::string_view favorite_toggle_key(bool is_folder, bool favorite) {
  if (is_folder) return favorite ? "home.unfavoriteFolder" : "home.favoriteFolder";
  return favorite ? "home.unfavorite" : "home.favorite";
}

void Home::set_card_hovered(const Path& path, bool hovered) {
  // During a drag no card becomes hovered, but a card may still lose its hover.
  if (!active_ || (hovered && drag_source)) return;
  const bool reduced = reduced_motion();
  const framework::Instant t = clock_now();
  if (hovered) {
    // At most one card is hovered: the others are released here, even if their own leave event has
    // not come.
    for (auto& [other, state] : card_states) {
      if (!state.hovered || other == path) continue;
      state.hovered = false;
      state.pressed = false;
      drive(state, 0, t, reduced);
    }
    HomeCardState& state = card_states[path];
    state.hovered = true;
    drive(state, 1, t, reduced);
  } else {
    // Looked up with find, so leaving an unknown card creates no record.
    auto it = card_states.find(path);
    if (it != card_states.end()) {
      it->second.hovered = false;
      it->second.pressed = false;
      drive(it->second, 0, t, reduced);
    }
  }
  redraw();
}

void Home::set_card_pressed(const Path& path, bool pressed) {
  if (!active_) return;
  HomeCardState* state = nullptr;
  if (pressed) {
    state = &card_states[path];
    if (state->pressed) return;
    state->pressed = true;
  } else {
    auto it = card_states.find(path);
    if (it == card_states.end() || !it->second.pressed) return;
    state = &it->second;
    state->pressed = false;
  }
  const bool reduced = reduced_motion();
  if (!state->hover_style) {
    retarget(*state, clock_now(), reduced);
  } else if (pressed && !reduced) {
    // A press adds a kick to whatever velocity the spring already has; a release adds none.
    state->hover_style->springs[5].velocity += 14;
  }
  redraw();
}

std::pair<bool, float> Home::favorite_state(const Path& path, bool is_folder) const {
  const auto& favorites = library_state_->favorites;
  const bool library_says = std::any_of(favorites.begin(), favorites.end(), [&](const library::FavoriteEntry& f) {
    return f.folder == is_folder && f.path == path;
  });
  auto it = card_states.find(path);
  if (it == card_states.end()) return {library_says, 1.0f};
  const HomeCardState& state = it->second;
  // An override of 2 means none, so the library decides; 1 shows a favourite and 0 shows none,
  // whatever the library says.
  const bool shown = state.favorite_override == 2 ? library_says : state.favorite_override == 1;
  return {shown, state.motion ? state.motion->star().position : 1.0f};
}

void Home::prune_card_states(framework::Instant now, bool reduced) {
  for (auto it = card_states.begin(); it != card_states.end();) {
    HomeCardState& state = it->second;
    // Step first, so that a spring which settles in this very step lets its record go now.
    if (state.motion) components::motion::step_spring_pair(state.motion->springs, now, reduced);
    // A record with a hover style is kept even at rest. An erased one takes its override along,
    // and favorite_state then reads the library again.
    const bool keep = state.hover_style || state.hovered || state.pressed || state.is_animating(now) ||
                      (drag_source && *drag_source == it->first);
    it = keep ? std::next(it) : card_states.erase(it);
  }
}

void Home::toggle_favorite(const Path& path, bool is_folder) {
  // Starts from the state shown, not the library's, so two quick toggles cancel out: the first
  // sets the override to 1, the second reads that and sets 0.
  const bool current = favorite_state(path, is_folder).first;
  HomeCardState& state = card_states[path];
  state.favorite_override = current ? 0 : 1;
  const bool reduced = reduced_motion();
  if (!state.motion) state.motion = std::make_shared<HomeCardMotion>();
  // Stepping before the jump keeps time that passed earlier from eating into the pop. The star's
  // target stays 1, so it springs back from kStarPopScale.
  components::motion::step_spring_pair(state.motion->springs, clock_now(), reduced);
  if (!reduced) {
    state.motion->star().position = kStarPopScale;
    state.motion->star().velocity = 0;
  }
  using K = library::LibraryRequest::Kind;
  library_->enqueue_request(
      {.kind = is_folder ? K::SetFolderFavorite : K::SetDocumentFavorite, .path = path, .favorite = !current});
  redraw();
}

void Home::unfavorite(const Path& path, bool is_folder) {
  using K = library::LibraryRequest::Kind;
  // Sets no override and starts no star pop, unlike toggle_favorite.
  library_->enqueue_request(
      {.kind = is_folder ? K::SetFolderFavorite : K::SetDocumentFavorite, .path = path, .favorite = false});
}

void Home::remove_entry(const Path& path, bool is_folder) {
  library_->enqueue_request({.kind = library::LibraryRequest::Kind::RemoveEntry, .path = path, .folder = is_folder});
}

void Home::clear_entries() { library_->enqueue_request({.kind = library::LibraryRequest::Kind::ClearEntries}); }

void Home::cancel_drags() {
  // Once a drop is pending, the drag is left for it to finish.
  if (drop_pending()) return;
  if (!drag_source && !navigation_drag.active() && !grid_drag.active()) return;
  const bool reduced = reduced_motion();
  // The card flies back from where its preview was.
  if (const auto& source = grid_drag.source())
    home_navigation::drag_row_geometry(*this, HomeRowModel{source->path, source->second_path, source->label,
                                                           source->geometry, source->is_folder},
                                       false);
  // The source row and the flight back are taken care of before end_drag ends the drags they are
  // read from.
  navigation_drag.animate_row(false);
  navigation_drag.end_drag(reduced);
  grid_drag.end_drag(reduced);
  drag_source.reset();
}

bool Home::cancel_drag_on_escape() {
  // Makes the same checks as cancel_drags, which reports nothing back: true means a drag was
  // really cancelled and the key is used up.
  if (drop_pending()) return false;
  if (!drag_source && !navigation_drag.active() && !grid_drag.active()) return false;
  cancel_drags();
  redraw();
  return true;
}

void Home::set_workspace_inputs(const WorkspaceInputs& inputs) {
  // Equal inputs ask for no frame, so passing them again and again does not keep the screen
  // redrawing.
  if (inputs == inputs_) return;
  inputs_ = inputs;
  redraw();
}

}  // namespace kova::home
