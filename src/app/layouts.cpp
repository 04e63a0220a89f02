/*
 * Walks the saved layouts from the end, so the last match for the folder decides; when a window
 * shows it, earlier matches are not tried.
 */
#include "app/layouts.h"

namespace kova::layouts {

std::optional<records::SavedLayout> find_for_folder(
    const std::vector<records::SavedLayout>& layouts, const std::filesystem::path& folder,
    const std::function<bool(uint64_t layout_id)>& shown_in_window) {
  for (auto it = layouts.rbegin(); it != layouts.rend(); ++it) {
    if (!it->folder || it->folder->compare(folder) != 0) continue;
    if (shown_in_window && shown_in_window(it->id)) return std::nullopt;
    return *it;
  }
  return std::nullopt;
}

}  // namespace kova::layouts
