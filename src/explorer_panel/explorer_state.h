// The explorer state of one window: its folder tree, the read queue (one read at a time on the
// blocking pool), the 5 s refresh, the reveal of a folder, the scrollbar's fade, the speed
// search and the context menu. Plain records; the window owns them and `Explorer` (explorer.h)
// runs their operations.
//
//   auto items = explorer_panel::tree_menu_items(/*is_folder=*/true, /*is_root=*/false, false);
//   explorer_panel::compile_tree_query("Ä");   // "ä"

#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "components/text_field.h"
#include "folder_explorer/explorer_actions.h"
#include "folder_explorer/folder_tree.h"
#include "framework/clock.h"
#include "framework/observable.h"
#include "framework/task.h"
#include "i18n/i18n_message.h"

namespace kova::components::text_field {
class TextFieldView;
}

namespace kova::explorer_panel {

inline constexpr framework::Millis kTreeRefreshPeriod{5000};

// `message` in the interface language, as the window's notice shows it.
std::string render_message(const LocalizedMessage& message);

struct TreeLoad {
  std::filesystem::path folder;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

struct TreeReveal {
  enum class Kind : uint8_t { None, Shown, Waiting } kind = Kind::None;
  std::filesystem::path target;
  std::filesystem::path load;  // Waiting: the folder whose listing it waits for
};

struct TreeScrollbar {
  bool visible = false;
  bool pointer_over = false;
  bool thumb_drag = false;
  std::optional<framework::Instant> start;  // the opacity animation; none: no animation
  uint64_t id = 0;
  float from = 0, to = 0;
};
// The scrollbar's opacity at `now` (120 ms, quadratic ease-in-out); `visible` without an animation.
float tree_scrollbar_opacity(const TreeScrollbar& bar, framework::Instant now);

struct TreeMenu {
  std::filesystem::path path;
  float x = 0, y = 0;  // window coordinates of the right press
  bool is_folder = false;
  bool is_root = false;
};

struct ChevronMotion {
  std::filesystem::path path;
  framework::Instant start{};
  uint64_t id = 0;
  float from = 0, to = 0;  // radians: 0 points down, -pi/2 right
};
inline constexpr framework::Millis kChevronDuration{200};

// The actions of the context menu and the hover controls.
enum class TreeAction : uint8_t {
  Preview, Pin, NewFile, NewFolder, Favorite, Unfavorite, Rename, CopyFile, CopyPath, Reveal, Refresh, Delete,
  CollapseAll
};
struct TreeMenuItem {
  const char* key;
  TreeAction action;
};
// The menu's items in order for a file, a folder or the root.
std::vector<TreeMenuItem> tree_menu_items(bool is_folder, bool is_root, bool favorite);
// 198 px for "zh-CN" and "zh-TW", else 252 px.
float tree_menu_width(std::string_view language);

// The speed search's query: full lower case, then NFC; never trimmed.
std::string compile_tree_query(std::string_view text);
// The indices of the rows whose sort key holds `query`.
std::vector<size_t> match_tree_rows(const std::string& query, const folder_tree::Rows& rows);

// Scroll geometry of the tree list: thumb length and top for viewport height `h`, content
// height `c` and scroll offset `offset` (0 at the top, negative below); none without range.
struct ThumbGeometry {
  float length = 0, top = 0;
};
std::optional<ThumbGeometry> tree_thumb(float h, float c, float offset);

// The byte range a rename selects of a file's name: up to its last "." when that dot is not the
// first character ("report.final" of "report.final.md"); none keeps the whole name selected.
std::optional<components::text_field::ByteRange> rename_stem_range(std::string_view name);

// The pending inline name editor: the folder to create in or the entry to rename, what it
// makes, its field (deleted later, so a field may end its editor from its own key press) with
// the text it opened with, and its two subscriptions.
struct InlineEdit {
  struct DeleteLater {
    void operator()(components::text_field::TextFieldView* field) const;
  };
  std::filesystem::path target;
  explorer_actions::InlineEditKind kind = explorer_actions::InlineEditKind::NewFile;
  std::unique_ptr<components::text_field::TextFieldView, DeleteLater> field;
  std::string opened_with;
  framework::Subscription events;
  framework::Subscription focus;
};

struct ExplorerState {
  std::optional<folder_tree::FolderTree> tree;
  std::deque<std::filesystem::path> load_queue;
  std::optional<TreeLoad> running_load;
  std::set<std::string> reload_after_load;
  std::set<std::string> failed_folders;
  uint64_t explorer_generation = 0;
  TreeReveal reveal;
  TreeScrollbar scrollbar;
  framework::Timer refresh_task;
  framework::Timer scrollbar_fade_task;
  uint64_t load_count = 0;  // reads started (the benchmarks and tests watch it)

  // File actions: the paths a running rename or move holds (one entry per hold), and the
  // inline name editor.
  std::vector<std::filesystem::path> busy_paths;
  std::optional<InlineEdit> inline_edit;

  // The panel.
  std::optional<TreeMenu> tree_menu;
  std::optional<std::filesystem::path> tree_hover;
  float thumb_grab = 0;
  std::optional<ChevronMotion> chevron_motion;
  float scroll_offset = 0;    // 0 or negative
  float viewport_height = 0;  // the list's last measured height
  std::optional<size_t> scroll_request;  // an item to bring into view on the next frame

  // The speed search.
  std::string tree_search_text;  // the field's text
  std::string tree_search_query;
  std::vector<size_t> tree_search_matches;
  size_t tree_search_index = 0;
  framework::Task<std::vector<size_t>> tree_search_task;
  uint64_t tree_generation = 0;
  bool speed_search_engaged = false;
  std::optional<std::filesystem::path> tree_cursor;
  bool tree_cursor_shown = false;
  bool on_screen_seen = false;  // the gate as the last frame saw it
  bool focus_requested = false;  // the panel takes the keyboard on its next frame
};

}  // namespace kova::explorer_panel
