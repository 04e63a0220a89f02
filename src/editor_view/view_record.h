// The editor view's own state beside the host's projection of its window: marked text, the
// pre-edit composition, the edit counter behind the group labels, the layout cache and the
// input queued while the host holds the window.
//
//   ViewRecord r;  r.projection = ...;
//   group_label(id, "typing", r.edit_counter);        // "<syntax>:typing:<n>"
//   utf16_range_to_bytes("a😀b", 2, 3);                // {1, 5}: inside the pair → its start
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "document_host/projection.h"
#include "document_host/emoji.h"
#include "document_render/render_tree.h"
#include "ui/components/match_ranking.h"

namespace kova::editor_view {

inline constexpr uint64_t kPreeditLimit = 65536;
inline constexpr const char* kPreeditBudgetMessage = "预编辑文字超过 64 KiB 预算，原选区已保留";
// Text typed while the host holds the window waits up to this many bytes.
inline constexpr uint64_t kQueuedInputLimit = 1048576;
inline constexpr const char* kQueuedInputMessage = "等待宿主时的输入超过 1 MiB 预算，原文已保留";

// A composition kept outside the window until it is committed.
struct Composition {
  std::string text;
  uint64_t saved_anchor = 0, saved_head = 0;
  uint64_t selected_start = 0, selected_end = 0;  // bytes of `text`
  uint64_t start = 0;                             // document offset where it is shown
};

// Text that arrived while the window could not take it, with the selection it was typed at.
struct QueuedInput {
  std::string text;
  host::Selection selection;
};

struct ViewRecord {
  host::LocalProjection projection;
  std::optional<Composition> composition;
  uint64_t edit_counter = 0;
  bool semantic = true;
  uint64_t epoch = 0;
  bool host_busy = false;
  bool queueing = false;
  std::deque<QueuedInput> queued;
  uint64_t queued_bytes = 0;
  // Layout cache: the tree and the identity and width it was laid out for.
  std::shared_ptr<const markdown_render::RenderTree> render_tree;
  std::optional<host::WindowIdentity> layout_identity;
  float layout_width = 0;
  float content_height = 32.0f;
  std::optional<float> goal_x;
  // When the caret stands here at a soft wrap, it is drawn at the end of the upper line.
  std::optional<uint64_t> caret_affinity;
  bool snap_caret_pending = false;
  std::optional<std::string> document_folder;  // where relative pictures resolve
  // The emoji completion: the shortcode's document range (":" first), the list and the index
  // the host supplies.
  std::optional<std::pair<uint64_t, uint64_t>> completion_trigger;
  bool completion_open = false;
  bool completion_emoji = false;
  uint64_t completion_index = 0;
  std::shared_ptr<const host::EmojiCatalogue> emoji_index;
  std::vector<ui::search_filter::Candidate> emoji_candidates;  // the index, ranked by shortcode
  bool emoji_index_requested = false;

  // The window is held by the host: an edit handed over and not yet replaced by a window.
  bool host_ahead() const { return projection.host_ahead; }
  // Geometry may be read from the tree only while this holds; a tree kept for painting after
  // an edit answers nothing.
  bool layout_cache_matches_model() const;
  void invalidate_layout_cache() { layout_identity.reset(); }
};

// "<syntax version>:<kind>:<counter>".
std::string group_label(const host::WindowIdentity& identity, std::string_view kind, uint64_t counter);
// The byte offset of the last character boundary whose UTF-16 offset does not pass `utf16`.
uint64_t utf16_to_byte(std::string_view text, uint64_t utf16);
std::pair<uint64_t, uint64_t> utf16_range_to_bytes(std::string_view text, uint64_t start, uint64_t end);
uint64_t byte_to_utf16(std::string_view text, uint64_t byte);
// The window length after `edits` (document offsets) over [window_start, window_start + length);
// none for a reversed edit or an overflow.
std::optional<uint64_t> length_after_edits(uint64_t length, const std::vector<host::Replacement>& edits);

}  // namespace kova::editor_view
