/*
 * Computes the home screen's layout and labels from its arguments alone, keeping no state between
 * calls. The grid geometry builds on card_height, and Home::frame_upkeep feeds its result back
 * into kept_row_offset when the column count changes. The sidebar functions map a flat list index
 * to titles, favourites and tree rows, and must agree on the same order. The row functions turn
 * paths into labels and drag models.
 */
#include "home/home_layout.h"

#include <algorithm>
#include <cmath>

#include "components/text_labels.h"

namespace kova::home {

// Width 300 gives 266 * 384 / 448 + 116 = 344. The float product must come first: `384 / 448` on
// its own is integer division and gives 0.
float card_height(float card_width) { return (card_width - 34) * 384 / 448 + 116; }

GridGeometry grid_geometry(float viewport_width, float sidebar_width, float sidebar_presence, bool sidebar_visible,
                           uint64_t items) {
  GridGeometry g;
  g.side_padding = viewport_width < kNarrowWindow ? 18 : 24;
  g.inner_width = viewport_width - 2 * (12 + g.side_padding);
  // A sidebar sliding in or out counts at full width, so its animation does not change the column
  // count midway.
  const bool sidebar = sidebar_visible || sidebar_presence > 0;
  const float basis = sidebar ? std::max(g.inner_width - sidebar_width, kMinCardWidth) + kCardGap : g.inner_width + kCardGap;
  const double by_max = std::ceil(basis / (kMaxCardWidth + kCardGap));
  const double by_min = std::floor(basis / (kMinCardWidth + kCardGap));
  // One gap is added to the basis so that every card can count as card plus gap. For a 1280 px
  // window and a 250 px sidebar the basis is 974: ceil(974 / 316) = 4, floor(974 / 256) = 3, so 3
  // columns. The minimum of 1 keeps the divisions below valid.
  g.columns = static_cast<uint64_t>(std::max(1.0, std::min(by_max, by_min)));
  const float usable =
      std::max(g.inner_width - sidebar_width * std::clamp(sidebar_presence, 0.0f, 1.0f), kMinCardWidth);
  const auto cols = static_cast<float>(g.columns);
  g.card_width = std::min((usable - (cols - 1) * kCardGap) / cols, kMaxCardWidth);
  g.row_pitch = card_height(g.card_width) + 3 + kCardGap;
  g.rows = (items + g.columns - 1) / g.columns;
  return g;
}

std::optional<float> kept_row_offset(float scroll_y, float row_pitch, uint64_t columns_before, uint64_t columns_after,
                                     uint64_t rows, float viewport_height) {
  if (scroll_y >= -12 || row_pitch <= 0 || columns_after == 0) return std::nullopt;
  // Keeps the same number of cards above the view: from -738 with pitch 363, two rows of 2 columns
  // are 4 cards, or 1.33 rows of 3 columns, giving 484 + 12 and an offset of -496.
  float d = (-12 - scroll_y) / row_pitch * static_cast<float>(columns_before) / static_cast<float>(columns_after) *
                row_pitch +
            12;
  // Stops at the end of the content; a grid shorter than the viewport goes back to the top.
  d = std::min(d, std::max(static_cast<float>(rows) * row_pitch - viewport_height, 0.0f));
  return -d;
}

HeaderState header_state(const library::LibrarySnapshot& state, const WorkspaceInputs& inputs) {
  return {.clear = !state.folders.empty() || !state.recent.empty(),
          .restore_layout = inputs.can_restore_layout,
          .resume = inputs.open_tab_count != 0};
}

std::optional<LocalizedMessage> status_message(const std::optional<LocalizedMessage>& browser_notice,
                                               const std::optional<LocalizedMessage>& library_message) {
  if (browser_notice) return browser_notice;
  return library_message;
}

std::string_view empty_title_key(bool library_loaded) { return library_loaded ? "home.start" : "home.loading"; }

bool empty_state_invites(const std::optional<LocalizedMessage>& library_message) {
  return !library_message || library_message->key() != "home.failed";
}

size_t sidebar_item_count(size_t favorites, size_t navigation_rows) {
  // The folders' and recent titles are always present, hence the 2; the favourites' title exists
  // only with favourites.
  return (favorites ? favorites + 1 : 0) + navigation_rows + 2;
}

SidebarItem sidebar_item(size_t i, size_t favorites, size_t folder_rows) {
  using K = SidebarItem::Kind;
  // `s` and `r` are the positions of the folders' and recent titles. With 2 favourites and 3
  // folders they are 3 and 7, so item 4 is tree row 0 and item 8 is tree row 3, the first
  // document. The caller keeps `i` below sidebar_item_count.
  const size_t s = favorites ? favorites + 1 : 0;
  const size_t r = s + 1 + folder_rows;
  if (i == s) return {K::FoldersTitle, 0};
  if (favorites && i == 0) return {K::FavoritesTitle, 0};
  if (i < s) return {K::Favorite, i - 1};
  if (i == r) return {K::RecentTitle, 0};
  return {K::TreeRow, i - s - 1 - (i > r ? 1 : 0)};
}

std::string row_label(const Path& path, bool is_folder) {
  return is_folder ? components::file_name_label(path) : components::path_label(path);
}

std::string name_key(const Path& path, bool is_folder) {
  if (!is_folder) return components::file_name_of(path).string();
  const Path name = path.filename();
  // A root such as "/" has no filename, so the whole path serves as its key.
  return name.empty() ? path.string() : name.string();
}

std::optional<std::string> favorite_parent_label(const library::FavoriteEntry& entry,
                                                 const std::vector<library::FavoriteEntry>& all) {
  const std::string key = name_key(entry.path, entry.folder);
  for (const auto& other : all) {
    if (other.path == entry.path) continue;
    if (name_key(other.path, other.folder) != key) continue;
    const Path parent = entry.path.parent_path();
    if (parent.empty() || parent == entry.path) return std::nullopt;
    return row_label(parent, true);
  }
  return std::nullopt;
}

// Each call makes a new geometry; only copies of one model share it, so the drag and its preview
// must use the same model.
HomeRowModel document_row_model(const Path& path, const Path& root, bool is_folder) {
  HomeRowModel m;
  m.path = path;
  if (path == root) {
    const Path parent = path.parent_path();
    m.folder = parent.empty() || parent == path ? path : parent;
  } else {
    m.folder = root;
  }
  m.label = std::make_shared<const std::string>(row_label(path, is_folder));
  m.geometry = std::make_shared<tree_drag::DragGeometry>();
  m.is_folder = is_folder;
  return m;
}

}  // namespace kova::home
