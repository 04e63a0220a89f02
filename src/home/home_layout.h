// The home screen's rules as plain values: the grid geometry under the window and the sidebar,
// the header's buttons, the status line, the sidebar list's items, the row labels with the
// favourites' name-clash test, the value a row drag holds and the events the view sends its
// window. The view (home_view.h) draws what these say; tests read them directly.
//
//   auto g = home::grid_geometry(1280, 250, 1.0f, true, 12);   // columns, card width, pitch
//   auto items = home::sidebar_items(state.favorites.size(), folder_rows, document_rows);
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "i18n/i18n_message.h"
#include "library/entries.h"
#include "tree_drag/drag_geometry.h"
#include "tree_drag/tree_drag.h"

namespace kova::home {

using Path = std::filesystem::path;

// ---- grid ----

inline constexpr float kCardGap = 16;
inline constexpr float kMinCardWidth = 240;
inline constexpr float kMaxCardWidth = 300;
inline constexpr float kNarrowWindow = 850;

struct GridGeometry {
  float side_padding = 24;
  float inner_width = 0;
  uint64_t columns = 1;
  float card_width = kMaxCardWidth;
  float row_pitch = 0;
  uint64_t rows = 0;
};

// The card's height for a width: a preview page's 384 / 448 ratio over the width less 34,
// plus 116 for the title and footer.
float card_height(float card_width);
// The grid for a viewport width, the sidebar's width, presence (0..1) and target state, and
// the number of shown items. The column count follows the sidebar's full width; the card
// width follows its presence.
GridGeometry grid_geometry(float viewport_width, float sidebar_width, float sidebar_presence, bool sidebar_visible,
                           uint64_t items);

// The scroll offset (0 at the top, negative below) that keeps the first visible row in view
// when the column count changes from `before` to `after`; none when nothing scrolls.
std::optional<float> kept_row_offset(float scroll_y, float row_pitch, uint64_t columns_before, uint64_t columns_after,
                                     uint64_t rows, float viewport_height);

// ---- header and status ----

struct WorkspaceInputs {
  uint64_t open_tab_count = 0;
  bool can_restore_layout = false;
  float sidebar_width = 0;
  float sidebar_presence = 0;
  bool sidebar_visible = false;
  float title_opacity = 1;
  bool operator==(const WorkspaceInputs&) const = default;
};

struct HeaderState {
  bool clear = false;           // "home-clear"
  bool restore_layout = false;  // "home-restore-layout"
  bool resume = false;          // "home-resume"
};
HeaderState header_state(const library::LibrarySnapshot& state, const WorkspaceInputs& inputs);

// The status line: the browser's notice before the library's message; none when neither.
std::optional<LocalizedMessage> status_message(const std::optional<LocalizedMessage>& browser_notice,
                                               const std::optional<LocalizedMessage>& library_message);

// The empty grid's title key: "home.start" once the library has loaded, else "home.loading".
std::string_view empty_title_key(bool library_loaded);
// Whether the empty grid invites writing ("home.start" and "home.empty"): not under a failure
// of the library (a locked file), where the status line says what is wrong.
bool empty_state_invites(const std::optional<LocalizedMessage>& library_message);

// ---- sidebar ----

struct SidebarItem {
  enum class Kind : uint8_t { FavoritesTitle, Favorite, FoldersTitle, RecentTitle, TreeRow };
  Kind kind = Kind::TreeRow;
  size_t index = 0;  // the favourite's or the navigation row's index
  bool operator==(const SidebarItem&) const = default;
};
// The sidebar list in order: the favourites under their title (none without favourites), the
// folders' title, the folder rows, the recent documents' title, the document rows.
size_t sidebar_item_count(size_t favorites, size_t navigation_rows);
SidebarItem sidebar_item(size_t i, size_t favorites, size_t folder_rows);

// ---- rows ----

// A row's label: a folder's file name, a document's name without a Markdown extension.
std::string row_label(const Path& path, bool is_folder);
// The raw name a favourite is compared under (no lossy decoding).
std::string name_key(const Path& path, bool is_folder);
// The favourite's parent folder label when another favourite has the same name key; none
// without a clash or a parent.
std::optional<std::string> favorite_parent_label(const library::FavoriteEntry& entry,
                                                  const std::vector<library::FavoriteEntry>& all);

// What a home drag holds: the dragged path, the folder it belongs to, its label and the
// geometry shared with the preview.
struct HomeRowModel {
  Path path;
  Path folder;
  std::shared_ptr<const std::string> label;
  tree_drag::DragGeometryHandle geometry;
  bool is_folder = false;
};
// `root` is the row's library folder; a row that is its own root belongs to its parent.
HomeRowModel document_row_model(const Path& path, const Path& root, bool is_folder);

// ---- events ----

struct OpenPath { Path path; };
struct OpenRequest { Path path; };
struct NewFile {};
struct OpenFile {};
struct OpenFolder {};
struct Resume {};
struct RestoreLayout {};
struct MoveEntry {
  HomeRowModel row;
  tree_drag::DropPlan plan;
};
// What the home view asks of its window; it never opens, creates or moves a file itself.
using HomeEvent = std::variant<OpenPath, OpenRequest, NewFile, OpenFile, OpenFolder, Resume, RestoreLayout, MoveEntry>;

}  // namespace kova::home
