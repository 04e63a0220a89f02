// The local copy of its window that every editor view keeps: small edits are applied at once
// (local echo) and queued as edit groups for the host; an edit that would outgrow the window is
// planned for the host instead. When the host reads the window back, the projection checks
// that it still agrees; a disagreement makes it wait for the host (status 4) until a new window arrives.
//
//   host::LocalProjection p = host::projection_of(window, 1);
//   host::apply_local_edit(p, {{"x", 10, 10}}, 11, 11, "typing", std::nullopt);
//   p.edit_history.front().host_label;   // "kova-markdown-v1:<generation>:1"
//
// UI thread only. Offsets are document offsets unless named window-local.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "document_host/records.h"
#include "document_host/session_window.h"
#include "kova_mark/parse.h"

namespace kova::inline_commands {
// Document range [start, end] as window-local offsets: Range outside the window or reversed,
// then Utf8 when an end is off a character boundary, then Range when an end falls between a CR
// and its LF (0 and the text length always pass).
host::EditResult<std::pair<uint64_t, uint64_t>> window_local_range(std::string_view text, uint64_t window_start,
                                                                   uint64_t start, uint64_t end);
}  // namespace kova::inline_commands

namespace kova::commands {
// Each position moved through the replacements in order: shifted by the net change of those
// passed before it, or to a replacement's new end when inside [start, end] of it.
std::pair<uint64_t, uint64_t> map_range_through_edits(uint64_t anchor, uint64_t head,
                                                      const std::vector<host::Replacement>& edits);
}  // namespace kova::commands

namespace kova::host {

// 0 installed and not yet measured, 1 editable, 2 not editable (read-only or host ahead),
// 3 suspended, 4 waiting for the host, 5 detached.
enum class ProjectionStatus : uint8_t { Installed, Editable, NotEditable, Suspended, WaitingForHost, Detached };

inline constexpr uint64_t kLocalWindowLimit = 1048576;
inline constexpr const char* kLocalBudgetMessage = "编辑超过局部窗口预算，需要由宿主提交并重新分配窗口";
inline constexpr const char* kConflictMessage = "宿主确认正文与局部投影不一致，保留输入并等待显式重基";
inline constexpr const char* kConflictError = "宿主正文与局部投影不一致";

// The immutable parsed window a projection shows; replaced whole by each local edit.
struct WindowModel {
  WindowIdentity identity;
  std::shared_ptr<const std::string> text;
  std::vector<InlineTemplate> templates;  // document offsets
  session_window::WindowMetadata metadata;
  std::shared_ptr<const parse::ParsedWindow> parsed;
  uint64_t length() const { return text ? text->size() : 0; }
};
std::shared_ptr<const WindowModel> make_model(WindowIdentity identity, std::string text,
                                              std::vector<InlineTemplate> templates,
                                              session_window::WindowMetadata metadata);

// The inline marks whose content holds the place marked text began (window offsets).
struct MarkSnapshot {
  uint64_t start = 0;
  std::vector<InlineTemplate> marks;
};

struct LocalProjection {
  std::shared_ptr<const WindowModel> window_model;
  uint64_t anchor = 0;
  uint64_t head = 0;  // the caret
  // Inline marked text of the input method standing in the window (window offsets).
  std::optional<std::pair<uint64_t, uint64_t>> marked_range;
  bool marked = false;
  // The inline marks around the place marked text began, put back when it is cancelled.
  std::optional<MarkSnapshot> mark_snapshot;
  std::optional<uint64_t> reveal_pin;  // window offset; replaces the selection for revealed syntax
  std::vector<std::pair<uint64_t, uint64_t>> revealed_ranges;
  bool pointer_active = false;
  bool pointer_selected = false;
  bool object_draft_open = false;
  std::map<uint64_t, uint8_t> block_open_states;
  std::set<uint64_t> wrapped_code_blocks;
  std::map<uint64_t, std::pair<float, float>> code_scroll;
  std::map<uint64_t, float> wide_scroll;
  std::deque<EditGroup> edit_history;  // oldest first
  bool group_sealed = false;           // the front group was sent and awaits confirmation
  std::optional<std::string> handover_label;
  std::optional<std::string> awaiting_host;
  std::optional<std::string> last_confirmed_label;
  uint64_t base_revision = 0;
  uint64_t edit_sequence = 0;
  bool host_ahead = false;
  bool read_only = false;
  ProjectionStatus status = ProjectionStatus::Installed;
  std::optional<WindowGeometry> geometry;

  // Editable or not editable follows the two flags.
  void recompute_status();
};

// The window as the host just read it, for the agreement check.
using HostWindow = markdown_session::SourceWindow;

EditStatus apply_local_edit(LocalProjection& p, std::vector<Replacement> edits, uint64_t anchor, uint64_t head,
                            std::string group_label, std::optional<std::vector<InlineTemplate>> restore_marks);
EditStatus plan_local_edit(LocalProjection& p, std::vector<Replacement> edits, uint64_t anchor, uint64_t head,
                           std::string group_label, std::optional<std::vector<InlineTemplate>> restore_marks);
EditResult<ev::WindowGeometry> record_window_geometry(LocalProjection& p, const WindowGeometry& geometry,
                                                        float scroll);
EditStatus check_projection_current(LocalProjection& p, const HostWindow& host);
// A session offset in the projection's coordinates: moved through every pending edit in order.
uint64_t map_offset_through_edits(const LocalProjection& p, uint64_t offset);
// The same walk over one sorted replacement list.
uint64_t map_offset(uint64_t offset, const std::vector<Replacement>& edits);

struct CaretSpans {
  uint32_t tag = 0;
  uint64_t caret = 0;  // window-local
  std::vector<InlineTemplate> templates;  // window-local
};
std::optional<std::vector<InlineTemplate>> caret_templates_for(const CaretSpans& spans, uint64_t window_start,
                                                               uint64_t caret, bool suppress);
void prune_stale_caches(LocalProjection& p);
void rebuild_block_caches(LocalProjection& p, const std::vector<Replacement>& edits);
void clear_caches(LocalProjection& p);
// Waits for the host with `message` (status 4): the newest group is unsealed to be sent again.
void rebase_error(LocalProjection& p, std::string message = kConflictMessage);

inline constexpr const char* kTouchingWindowMessage = "外部修改触及当前窗口，需要宿主提供新窗口";
// The host committed the front group, named by its host label, at `revision`: it leaves the
// history, and the model takes the revision once nothing else is pending. A repeated
// confirmation of the last label changes nothing and succeeds.
EditStatus confirm_group(LocalProjection& p, const std::string& host_label, uint64_t revision);
// Moves the window over edits committed elsewhere (document offsets of the older revision,
// sorted): offsets shift and the text stays. Edits that touch the window are refused with
// kTouchingWindowMessage, also when the window is empty; the host then installs a new window.
EditStatus rebase_projection(LocalProjection& p, uint64_t revision, const std::vector<Replacement>& edits);
// Two sorted edit lists over the same text, each carried over the other: `ours` in the
// coordinates of the text after `theirs`, `theirs` in those of the text after `ours`, so that
// either pair applied in turn gives the same text. Where one of theirs ends at the place one
// of ours starts, theirs goes first. Range when both change the same bytes, or when a carried
// list would hold two edits at one place (the session takes no such list).
struct CarriedEdits {
  std::vector<Replacement> ours, theirs;
};
EditResult<CarriedEdits> carry_edits(const std::vector<Replacement>& ours, const std::vector<Replacement>& theirs);
// The host refused the front group because the document moved on to `revision` by
// `committed` (the edits of each commit since the projection's base revision, in order, each
// list in the coordinates of the text before it). Every pending group is carried over them
// and takes a new label, the window takes the committed edits too (its text, marks, caches and
// selection), and the front group is ready to be sent again at `revision`. Busy while marked
// text, a press or an object draft is open or a group was handed over; Range, Utf8 or Context
// when a pending edit changes bytes a committed one changed or a committed edit crosses the
// window's edge. On an error the projection is left as it was.
EditStatus rebase_pending(LocalProjection& p, uint64_t revision, const std::vector<std::vector<Replacement>>& committed);
inline constexpr uint64_t kTocBudget = 4194304;  // bytes of text, plus 40 per edit
inline constexpr const char* kTocBudgetMessage = "目录更新超过 4 MiB 编辑预算";
inline constexpr const char* kTocBlockMessage = "目录超过单个语义结构块预算";
inline constexpr const char* kTocAcrossWindowMessage = "目录跨越当前窗口边界，稍后再更新";
inline constexpr const char* kTocWindowBudgetMessage = "目录更新后的当前窗口超过 1 MiB 预算";
// Applies a regenerated table of contents (sorted document edits) as one "automatic-toc"
// group: edits before the window move it, edits inside it change its text, later ones only
// travel with the group. Busy when an edit covers the selection or holds the caret.
EditStatus apply_toc_edits(LocalProjection& p, std::vector<Replacement> edits);
// Empties the window for good (status 5): its history, caches and text go, the identity stays.
void reset_projection(LocalProjection& p);

// Delimiters of `t` stand at its offsets in the window text (false for links).
bool delimiters_present(const InlineTemplate& t, std::string_view text, uint64_t window_start);
// Delimiter ranges of a sorted list are ordered without overlap, and no two spans cross.
bool templates_coalesce(const std::vector<InlineTemplate>& templates);

}  // namespace kova::host
