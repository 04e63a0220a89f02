// The editor view's own state beside the host's projection of its window: marked text, the
// pre-edit composition, the edit counter behind the group labels, the layout cache and the
// input queued while the host holds the window.
//
//   ViewRecord r;  r.projection = ...;
//   group_label(id, "typing", r.edit_counter);        // "<syntax>:typing:<n>"
//   utf16_range_to_bytes("a😀b", 2, 3);                // {1, 5}: inside the pair → its start
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document_host/projection.h"
#include "document_host/emoji.h"
#include "document_render/render_tree.h"
#include "editor_view/view_tables.h"

#include "framework/element_state.h"
#include "framework/clock.h"
#include "components/motion.h"
#include "components/match_ranking.h"

namespace kova::editor_view {

inline constexpr uint64_t kPreeditLimit = 65536;
// The pre-edit's text stands this far inside the box drawn around it.
inline constexpr float kPreeditInset = 4.0f;
inline constexpr const char* kPreeditBudgetMessage = "预编辑文字超过 64 KiB 预算，原选区已保留";
// Text typed while the host holds the window waits up to this many bytes.
inline constexpr uint64_t kQueuedInputLimit = 1048576;
// The queued entry of a press made while the host held the window: its selection is where the
// press puts the caret.
inline constexpr std::string_view kQueuedPress = "kova_mark::QueuedPress";
inline constexpr const char* kQueuedInputMessage = "等待宿主时的输入超过 1 MiB 预算，原文已保留";
inline constexpr const char* kLinkEditorInSource = "链接编辑器只在渲染视图中可用；在源码模式下请直接编辑链接的 Markdown 文本";

// A composition kept outside the window until it is committed.
struct Composition {
  std::string text;
  uint64_t saved_anchor = 0, saved_head = 0;
  uint64_t selected_start = 0, selected_end = 0;  // bytes of `text`
  uint64_t start = 0;                             // document offset where it is shown
};

// Input that arrived while the window could not take it: text with the selection it was typed
// at, or an editing key (its action's name). Text typed after a queued key goes where the keys
// before it leave the caret.
struct QueuedInput {
  std::string text;
  host::Selection selection;
  std::string action;
  bool follows_keys = false;
  // Typed while the host carried out a caret move: it waits for the caret the move places.
  bool follows_move = false;
};

// ---- Layout cache records ----
struct ViewRect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ViewRect&) const = default;
};

// What a cached layout was built for; a layout is reused only while every field is equal.
struct LayoutKey {
  host::WindowIdentity identity;
  uint64_t style_generation = 0;
  uint64_t resources_generation = 0;
  float width = 0;  // rounded to device pixels
  float zoom = 1;
  std::vector<std::pair<uint64_t, uint64_t>> revealed_ranges;
  bool semantic = true;
  uint64_t inputs_hash = 0;  // the other settings and view state the layout depends on
  bool operator==(const LayoutKey&) const = default;
};

// What a composition's own layout was made for.
struct CompositionLayoutKey {
  float width = 0, font_size = 0, line_height = 0;
  uint64_t style_generation = 0;
  bool operator==(const CompositionLayoutKey&) const = default;
};

// A caret placement the next layout carries out: x in view coordinates, `fraction` of the height.
struct CaretPlacement {
  float x = 0;
  float fraction = 0;
  bool extend = false;
  uint64_t anchor = 0;
};
// ---- end of layout cache records ----

// ---- Pointer drags, heading marker and code-block copy feedback ----
// The table cell a caret-placing press landed in (window offsets; `table` is the table's start).
struct DragCell {
  uint64_t table = 0, row = 0, column = 0;
  bool operator==(const DragCell&) const = default;
};
// A code block's scrollbar held by the pointer: the area's `range_start`, the pointer along the
// axis at the grab (relative to the canvas) and the scroll there. Axis 0 horizontal, 1 vertical,
// 2 no drag.
struct ScrollbarDrag {
  uint64_t range_start = 0;
  float grab = 0;
  uint8_t axis = 2;
  float scroll = 0;
};
// A wide table's scrollbar held by the pointer.
struct TableScrollDrag {
  uint64_t range_start = 0;
  float grab_x = 0;
  float scroll_x = 0;
};
// The level marker beside the heading that holds the selection, fading in and out.
struct HeadingMarker {
  bool present = false;
  uint64_t key = 0;  // document offset of the heading
  float y = 0;       // tree coordinates
  uint8_t level = 0;
  components::motion::Fade fade;
  bool shown = false;
};
// The last code-block copy: its copied (or failed) state shows until a timer clears it.
struct CodeCopyFeedback {
  host::WindowIdentity identity;
  framework::Instant at{};
  uint64_t block = 0;  // window offset of the block
  bool success = false;
};
// ---- end of pointer drags ----

// The object editor's preview: requested (state 1) for the draft's render key and two values of
// the editor's own; a pause timer sends it only while all of them still stand.
struct ObjectPreview {
  uint8_t state = 0;
  uint64_t request_key = 0;
  uint32_t first = 0, second = 0;
};

struct ViewRecord {
  host::LocalProjection projection;
  std::optional<Composition> composition;
  uint64_t edit_counter = 0;
  bool semantic = true;
  uint64_t epoch = 0;
  bool host_busy = false;
  bool queueing = false;
  bool queue_at_caret = false;  // queued text follows the caret the blocking step leaves
  bool queue_after_move = false;  // the host is carrying out a caret move across windows
  bool key_waits_for_commit = false;  // the first queued key waits for the edits before it
  std::deque<QueuedInput> queued;
  uint64_t queued_bytes = 0;
  // A queued key, or queued input waiting for the edits before it: what comes next waits too.
  bool queued_keys() const {
    return key_waits_for_commit ||
           std::any_of(queued.begin(), queued.end(), [](const QueuedInput& q) { return !q.action.empty(); });
  }
  // ---- Layout cache and caret geometry ----
  // The tree of the last layout, kept for painting after its key is dropped.
  std::shared_ptr<markdown_render::RenderTree> render_tree;  // only scroll positions change in place
  std::optional<LayoutKey> layout_key;
  float content_height = 32.0f;  // rounded up to device pixels
  // The canvas element (view coordinates) and its part inside the view, recorded each frame.
  std::optional<ViewRect> bounds;
  std::optional<ViewRect> visible_bounds;
  // Bytes of the image and embed resources the last layout used.
  uint64_t resource_bytes = 0;
  bool snap_caret_pending = false;
  // A selection the host gave: when it covers only syntax the view hides, the next layout
  // collapses it to a caret where its text starts.
  bool hidden_selection_check = false;
  std::optional<CaretPlacement> pending_caret_placement;
  // Enter at a formula's line end: the new line is the view's only until text is typed on it (an
  // empty line in the file would end the formula). Held for this window and caret only.
  struct PendingFormulaLine {
    host::WindowIdentity identity;
    uint64_t offset = 0;
  };
  std::optional<PendingFormulaLine> pending_formula_line;
  std::optional<float> goal_x;  // view coordinates
  // At a soft wrap, the caret at this document offset is drawn at the upper line's end.
  std::optional<uint64_t> caret_affinity;
  // The pre-edit of an open composition laid out as one paragraph.
  std::shared_ptr<const layout::ParagraphLayout> composition_layout;
  CompositionLayoutKey composition_layout_key;
  // ---- end of layout cache ----
  std::optional<std::string> document_folder;  // where relative pictures resolve
  // The session the code-block view states come from, and the window they were asked for.
  std::optional<session_calls::SessionContext> session;
  std::optional<host::WindowIdentity> code_states_identity;
  // The emoji completion: the shortcode's document range (":" first), the list and the index
  // the host supplies.
  std::optional<std::pair<uint64_t, uint64_t>> completion_trigger;
  bool completion_open = false;
  // The user agreed, on a remote picture's notice, to download this document's remote pictures.
  bool remote_images_consented = false;
  bool completion_emoji = false;
  uint64_t completion_index = 0;
  std::shared_ptr<const host::EmojiCatalogue> emoji_index;
  bool emoji_index_requested = false;
  bool emoji_index_failed = false;  // the host's last load failed: the menu says so, not "waiting"
  // ---- Caret movement ----
  // Up on the first line or Down on the last leaves the view (VerticalExit).
  bool vertical_exit = false;
  // A fence the third backtick just completed: letters typed next name its language (the
  // first replaces the default one) and the first Enter only leaves the opening line behind.
  struct FreshFence {
    uint64_t language_start = 0, language_end = 0;  // document offsets of the info string
    uint64_t caret = 0;                             // the empty content line
    bool typed = false;
  };
  std::optional<FreshFence> fresh_fence;
  // ---- end of caret movement ----

  // ---- Commands, host commands, tables and copy ----
  // The open quick-insert panel.
  std::optional<host::QuickInsertPanelState> quick_insert;
  // After the next layout, the object at the caret opens in its editor, entered from this side
  // (true: after it).
  std::optional<bool> open_object_after_layout;
  // The document offset of that object when it is not at the caret (a new formula's empty line,
  // which is no caret stop of its own).
  std::optional<uint64_t> open_object_at;
  // That opening selects the object's whole text (a new placeholder, the Edit command), so typing
  // replaces it.
  bool open_object_selected = false;
  std::optional<view_tables::CellSelection> cell_selection;
  // ---- end of commands, host commands, tables and copy ----

  // ---- Pointer input, prepaint reports and code-block controls ----
  std::optional<DragCell> drag_origin_cell;
  ScrollbarDrag scrollbar_drag;
  std::optional<TableScrollDrag> table_scroll_drag;
  HeadingMarker heading_marker;
  // Dropped with the layout cache, so the first frame after an invalidation reports.
  std::optional<host::ev::ViewportReport> last_viewport_report;
  std::optional<CodeCopyFeedback> code_copy_feedback;
  ObjectPreview object_preview;
  // ---- end of pointer input ----

  // ---- Node controls ----
  // The callout type menu or the details menu is open; cleared by a choice, by the dismiss
  // action and by any edit of the window (the identity it was opened at no longer stands).
  bool node_menu_open = false;
  std::optional<host::WindowIdentity> node_menu_identity;
  // The front matter's delete button was clicked once at this revision and index generation.
  std::optional<std::pair<uint64_t, uint64_t>> pending_front_matter_delete;
  // ---- end of node controls ----

  // ---- Table controls ----
  // The size picker is open, and the cell last under the pointer (rows, columns); cleared with
  // the view's other transient menus.
  bool table_size_picker_open = false;
  std::optional<std::pair<uint64_t, uint64_t>> table_size_hover;
  // What survives between renders under the controls' ids: the table whose controls were drawn
  // (none when none were), when they appeared, the badges' hover fades and the toolbar's scroll.
  struct TableControlsMotion {
    std::optional<uint64_t> root;
    framework::Instant entered{};
    framework::ElementStates<components::motion::Fade> fades;
    float toolbar_scroll = 0;
  } table_motion;
  void close_table_size_picker() {
    table_size_picker_open = false;
    table_size_hover.reset();
  }
  // ---- end of table controls ----

  // The window is held by the host: an edit handed over and not yet replaced by a window.
  bool host_ahead() const { return projection.host_ahead; }
  // Geometry may be read from the tree only while this holds; a tree kept for painting after
  // an edit answers nothing.
  bool layout_cache_matches_model() const;
  // Drops the key so that every query answers none; the tree stays for painting.
  void invalidate_layout_cache() {
    layout_key.reset();
    last_viewport_report.reset();
  }
};

// ---- Layout geometry rules ----
// A caret x (tree coordinates) kept visible at the right edge of a canvas `width` wide.
float caret_x_in_view(float x, float width);
// Whether a new content height is worth telling the host (more than 0.1 px away).
inline bool content_height_moved(float before, float after) { return std::abs(after - before) > 0.1f; }
// The scroll of a block `view` wide that keeps a caret at x in sight: 4 px before it, 6 px after.
float caret_reveal_scroll(float x, float scroll, float view);
// Heap bytes of one edit group and of a window model, for the memory estimate.
uint64_t edit_group_heap_bytes(const host::EditGroup& group);
uint64_t window_model_heap_bytes(const host::WindowModel& model);
// ---- end of layout geometry rules ----

// ---- Caret movement rules ----
// Where Page Up or Down aims (tree coordinates): a page less one caret line, at least one line,
// kept on the tree.
float page_target_y(float caret_y, float caret_height, float page, float tree_height, bool down);
// ---- end of caret movement rules ----

// "<syntax version>:<kind>:<counter>".
std::string group_label(const host::WindowIdentity& identity, std::string_view kind, uint64_t counter);
// The byte offset of the last character boundary whose UTF-16 offset does not pass `utf16`.
uint64_t utf16_to_byte(std::string_view text, uint64_t utf16);
std::pair<uint64_t, uint64_t> utf16_range_to_bytes(std::string_view text, uint64_t start, uint64_t end);
uint64_t byte_to_utf16(std::string_view text, uint64_t byte);
// The window length after `edits` (document offsets) over [window_start, window_start + length);
// a Range error for a reversed edit or an overflow.
host::EditResult<uint64_t> length_after_edits(uint64_t length, const std::vector<host::Replacement>& edits);

}  // namespace kova::editor_view
