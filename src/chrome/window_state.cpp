/*
 * Turns the window's inputs and the settings into the title bar's state in one pass, keeping
 * nothing between calls. Recent paths get labels and gone marks, and the runnable command ids are
 * gathered and sorted. The shown document then decides the title, the undo flags and several View
 * fields.
 */
#include "chrome/window_state.h"

#include <algorithm>

#include "app/settings.h"
#include "chrome/view_menu.h"

namespace kova::chrome {

ChromeState window_state(const WindowInputs& in, const Settings* settings) {
  ChromeState state;
  const std::size_t count = std::min(in.recent.size(), kMaxRecent);
  const std::vector<std::string> paths(in.recent.begin(), in.recent.begin() + static_cast<std::ptrdiff_t>(count));
  const std::vector<std::string> labels = recent_labels(paths);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    RecentEntry recent;
    recent.path = paths[i];
    recent.label = labels[i];
    recent.unavailable = in.recent_gone && in.recent_gone->count(paths[i]) > 0;
    state.recent.push_back(std::move(recent));
  }
  state.available = {0, 1, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22};
  if (!in.job_running) state.available.insert(state.available.end(), {2, 3, 4, 5});
  if (in.mini_available) state.available.push_back(kIdMini);
  std::sort(state.available.begin(), state.available.end());
  const ShownDocument* doc = in.document ? &*in.document : nullptr;
  if (doc) state.title = DocumentTitle{doc->title, doc->dirty};
  state.edit_locked = doc && doc->locked;
  if (doc) state.active_document = doc->editor_mode;
  state.update_state = in.update_state;
  state.download_percent = in.download_percent;
  // A locked document offers neither undo nor redo, whatever its own flags say.
  state.can_undo = doc && !state.edit_locked && doc->can_undo;
  state.can_redo = doc && !state.edit_locked && doc->can_redo;
  auto& v = state.view;
  if (settings) {
    // Replaces the whole View state, so it has to run before the single fields below are set.
    v = view_menu::application_view_state(*settings);
    if (in.home_shown) v.sidebar_visible = settings->home_sidebar_visible;
    v.outline_visible = doc && settings->outline_visible;
  }
  v.edit_locked = state.edit_locked;
  v.editor_mode = doc ? doc->editor_mode : 255;
  // Every document can switch to split mode.
  v.split_available = doc != nullptr;
  // 0 is a hidden guide, 1 a visible one, 2 no document.
  v.split_guide = doc ? (in.split_guide_visible ? 1 : 0) : 2;
  return state;
}

}  // namespace kova::chrome
