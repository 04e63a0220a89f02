// The two seams of the document host: the editor view it drives (HostedView) and the pane
// operations of the viewport (PaneDriver, with a one-pane version built in).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document_host/dispatch.h"
#include "document_host/emoji.h"
#include "document_host/geometry.h"
#include "document_host/link_context.h"
#include "document_host/projection.h"
#include "document_host/records.h"
#include "document_host/session_calls.h"
#include "document_host/session_window.h"
#include "objects/image_properties.h"
#include "objects/object_kind.h"
#include "viewport/window_pane.h"

namespace kova::host {

class DocumentHost;

// The caret of the selection head in the view's layout (view coordinates).
struct CaretRect {
  float x = 0;  // the remembered goal x when one is set
  float top = 0;
  float line_height = 0;
};

// A caret rectangle: view coordinates, or pane coordinates (0 = the pane's top edge).
struct CaretBox {
  float x = 0;
  float y = 0;
  float height = 0;
};

// A rectangle in view coordinates.
struct LayoutBox {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

// A laid-out block of a view: its window offsets, and its top and bottom in view coordinates.
struct BlockAt {
  uint64_t start = 0, end = 0;
  float top = 0, bottom = 0;
  bool operator==(const BlockAt&) const = default;
};

// A view number no other view of this process holds: the host's answers find their view by it,
// and a second pane's view must not take the first one's answers.
inline uint64_t fresh_view_id() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// The find matches the host holds (document offsets, the page last read); `current` indexes
// `ranges`.
struct FindHighlights {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  std::optional<size_t> current;
  bool operator==(const FindHighlights&) const = default;
};

// What the host asks of an editor view. The view reports through the sink the host installs.
class HostedView {
 public:
  using Sink = std::function<void(HostedView&, KovaMarkEvent)>;
  virtual ~HostedView() = default;

  virtual uint64_t view_id() const = 0;
  virtual LocalProjection& projection() = 0;
  const LocalProjection& projection() const { return const_cast<HostedView*>(this)->projection(); }
  // A composition, an open object draft or an unconfirmed edit.
  virtual bool has_pending_input() const = 0;
  // The number the current window model was installed under.
  virtual uint64_t window_epoch() const = 0;
  // Detached after a reset, Busy with pending input, Stale for another document, an older
  // revision or a lower epoch; otherwise the window replaces the model and the projection.
  virtual EditStatus install_host_window(session_window::SessionWindow window, uint64_t epoch, bool session_ready,
                                         std::optional<Selection> selection) = 0;
  virtual void set_host_busy(bool busy) = 0;
  // New definitions for the shown window (its text unchanged): true when the model changed.
  virtual EditResult<bool> apply_structure_update(session_window::WindowMetadata metadata) {
    (void)metadata;
    return false;
  }
  // A window the view may be given next (the next page's): its text can be laid out while the
  // view is idle, so mounting it lays out only what differs.
  virtual void lay_out_ahead(session_window::SessionWindow window) { (void)window; }
  // Whether the window starting at `start` was given ahead and not yet mounted.
  virtual bool has_laid_out_ahead(uint64_t start) const {
    (void)start;
    return false;
  }
  // The window installed next is laid out once the pane has placed the view, at the width the
  // pane gives it, not at install at the width of a view not placed yet.
  virtual void lay_out_once_placed() {}
  // The find matches to draw (none: no search); the view draws those inside its window.
  virtual void set_find_highlights(std::shared_ptr<const FindHighlights> marks) { (void)marks; }
  // Whether this view is the host's primary view, the one that holds the selection: only it
  // draws a caret (the others keep the window start as theirs).
  virtual void set_primary(bool primary) { (void)primary; }
  // While blocked from here on (an undo or redo, a window the host waits for), the text typed
  // is kept instead of refused; replay_queued_input applies it, in order, once the view is
  // editable again (kept until then).
  virtual void queue_input_while_blocked() {}
  // The same for a step that puts the caret somewhere else (an undo or redo): what is typed
  // meanwhile goes where that step leaves the caret, not where it was typed.
  virtual void queue_input_at_restored_caret() { queue_input_while_blocked(); }
  virtual void replay_queued_input() {}
  // Sets the selection without reporting it.
  virtual void set_selection_from_host(uint64_t anchor, uint64_t head) = 0;
  // The host put the caret somewhere else (a find match, a revealed heading, a mounted window):
  // what is typed next is an undo step of its own, not the end of the typing before.
  virtual void end_typing_run() {}
  // The host committed the front edit group, named by its host label, at `revision` (a group
  // handed over is confirmed too; the window that follows replaces or rebases the view's).
  virtual EditStatus confirm_edit_group(const std::string& host_label, uint64_t revision) = 0;
  // Moves the window over edits committed elsewhere at `revision` (sorted document offsets of
  // the older revision) without touching its text; refused when they touch the window, and the
  // host then resets the view and installs a new window.
  virtual EditStatus rebase_window(uint64_t revision, const std::vector<Replacement>& edits) = 0;
  // The host refused the front group because the document moved on to `revision` by
  // `committed` (the edits of each commit since the view's base revision, in order): the view
  // carries its pending groups and its window over them and sends the front group again. On
  // an error the view is left as it was.
  virtual EditStatus rebase_pending_edits(uint64_t revision, const std::vector<std::vector<Replacement>>& committed) {
    (void)revision, (void)committed;
    return EditWindowError::unsupported("carrying edits");
  }
  // The host holds changes the view's text lacks (edits committed elsewhere), or no longer does;
  // a rebase answers the first state.
  virtual void set_host_ahead(bool ahead) { (void)ahead; }
  // Waits for the host with `text` (shown as an error); edits are refused until a new window.
  virtual void await_host(std::string text) = 0;
  // Finishes a composition or marked text, a pointer press and an open object editor: whether
  // no edit group is left unconfirmed; Host while waiting for the host, Detached when detached.
  virtual EditResult<bool> flush_pending_input() { return !has_pending_input(); }
  // The host's answer to the view's select-all: up to `document_end` (mapped through the
  // view's pending edits), or the fenced code block holding the selection.
  virtual void select_all_from_host(uint64_t document_end) = 0;
  // An edit plan the host prepared, committed as the view's own popover group.
  virtual EditStatus commit_popover_edit(EditPlan plan) {
    (void)plan;
    return EditWindowError::unsupported("popover edits");
  }
  // The link popover's request at the selection, read with the editing commands: the link under
  // it (its label and address as displayed) or a new one over the selected text.
  virtual EditResult<SelectionLink> link_at_selection() { return EditWindowError::unsupported("links"); }
  // Writes `edit` as the link `request` found, or removes that link with none.
  virtual EditStatus apply_link_edit(const link_edit::LinkSelection& request, const std::optional<LinkEdit>& edit) {
    (void)request, (void)edit;
    return EditWindowError::unsupported("links");
  }
  // The document session the view reads its code blocks' view states from.
  virtual void set_session(std::optional<session_calls::SessionContext> session) { (void)session; }
  // The folder relative pictures resolve against (none for an unsaved document).
  virtual void set_document_folder(std::optional<std::string> folder) { (void)folder; }
  virtual EditStatus check_host_window(const HostWindow& window) = 0;
  virtual void request_caret_reveal() = 0;
  virtual void run_edit_command(const EditorCommand& command) = 0;
  virtual void dismiss_overlays() {}
  // The quick-insert panel the view holds open (none when closed), and what the host may do
  // with it: close it, move its selection (as the arrow keys do), show a line in it.
  virtual const QuickInsertPanelState* quick_insert_panel() const { return nullptr; }
  virtual void close_quick_insert_panel() {}
  // Image insertion: whether an object may go at the window-local [start, end) (a table cell,
  // an HTML block), and the imported images' links put there as one popover edit.
  virtual EditStatus check_object_range(uint64_t start, uint64_t end) const {
    (void)start, (void)end;
    return {};
  }
  virtual EditStatus insert_image_links(uint64_t start, uint64_t end, const std::vector<ImageProperties>& images,
                                        bool own_line = false) {
    (void)start, (void)end, (void)images, (void)own_line;
    return EditWindowError::unsupported("image links");
  }
  virtual void quick_insert_navigate(bool within_group, size_t group, bool forward) {
    (void)within_group, (void)group, (void)forward;
  }
  virtual void set_quick_insert_error(std::string text) { (void)text; }
  // The view's inline formula (the object editor over the selection) and its comment command.
  virtual EditStatus insert_inline_math() { return EditWindowError::unsupported("inline math"); }
  virtual EditStatus insert_comment_command() { return EditWindowError::unsupported("inline comment"); }
  // A new object that quick insert chose, over the window range [start, end).
  virtual EditStatus insert_inline_object(uint64_t start, uint64_t end, ObjectKind kind) {
    (void)start, (void)end, (void)kind;
    return EditWindowError::unsupported("objects");
  }
  // The zoom the view lays out at while the pane's zoom settles (none: the settings' own).
  virtual void set_layout_zoom(std::optional<float> zoom) { (void)zoom; }
  virtual void set_read_only(bool flag) = 0;
  // 1: the rendered (semantic) surface.
  virtual uint8_t editor_mode() const = 0;
  virtual void set_event_sink(Sink sink) = 0;
  // Switches the surface (1: rendered, 0: plain source).
  virtual EditStatus set_source_mode(uint8_t semantic) {
    (void)semantic;
    return {};
  }
  // The pane's surface: rendered editing (true) or the Markdown source (false); Busy while
  // marked text stands or an object draft is open.
  virtual EditStatus set_semantic(bool flag) {
    (void)flag;
    return {};
  }
  // Drops the window content for good; Busy while an edit is unfinished unless `force`.
  virtual EditStatus reset_window(bool force) {
    (void)force;
    return {};
  }
  // Applies the regenerated table of contents as the view's "automatic-toc" group.
  virtual EditStatus apply_toc_update(std::vector<Replacement> edits) {
    (void)edits;
    return EditWindowError::unsupported("table of contents");
  }
  // From the layout cache; none when it was built for another window or text.
  virtual std::optional<CaretRect> caret_rect_cached() const { return std::nullopt; }
  // Hit-tests the point in the layout and puts the caret there (extending the selection when
  // asked), remembering x as the goal column.
  virtual void place_caret_at_point(float x, float y, bool extend) {
    (void)x, (void)y, (void)extend;
  }
  // A page move inside the window to the point: as `place_caret_at_point`, but where the point
  // answers with no step on (inside a block taller than the page that gives back the caret's own
  // line), the line past the point. False when the window has no line on in that direction.
  virtual bool page_caret_to_point(float x, float y, bool extend, bool forward) {
    (void)forward;
    place_caret_at_point(x, y, extend);
    return true;
  }
  // The next layout puts the caret at x, at `fraction` of the window's height.
  virtual void request_caret_placement(float x, float fraction, std::optional<uint64_t> anchor) {
    (void)x, (void)fraction, (void)anchor;
  }
  // After a keyboard step into another window: the object at the caret opens in its editor at
  // the next layout, entered from the step's direction.
  virtual void set_object_editor_request(bool forward) { (void)forward; }
  // The document's history bytes, for the context menu's undo and redo items.
  virtual void set_history_state(uint8_t can_undo, uint8_t can_redo) { (void)can_undo, (void)can_redo; }
  // Adds the image paths and embed keys the view's layout used.
  virtual void collect_resources(ResourceKeys& keys) const { (void)keys; }
  // The emoji catalogue the view asked for (kept unless the view is detached); or its failure.
  virtual void receive_emoji_catalogue(std::shared_ptr<const EmojiCatalogue> catalogue) { (void)catalogue; }
  virtual void clear_emoji_request() {}
  // Whether the view holds a transient interaction state (a drag, a pointer selection).
  virtual bool has_transient_state() const { return false; }
  // The caret rectangle at a document offset from the current layout; none without one.
  virtual std::optional<CaretBox> caret_rect_at(uint64_t /*offset*/) const { return std::nullopt; }
  // The document position the layout shows at height `y` (view coordinates); none without one.
  virtual std::optional<uint64_t> layout_position_at(float /*y*/) const { return std::nullopt; }
  // The document offset under a point of the laid-out view (view coordinates); the caret stays.
  virtual std::optional<uint64_t> offset_at_point(float /*x*/, float /*y*/) const { return std::nullopt; }
  // Whether the layout cache was built for the view's current window.
  virtual bool layout_cache_valid() const { return false; }
  // Lays the current window out now when the cache is stale (a press right after an edit).
  virtual void ensure_layout() {}
  // The rectangle of the cached layout (view coordinates) while it belongs to the current window.
  virtual std::optional<LayoutBox> cached_layout_rect() const { return std::nullopt; }
  // The height the view's layout of its current window takes, margins included; it leads the
  // recorded geometry, which waits for the view to be given that height.
  virtual std::optional<float> laid_out_height() const { return std::nullopt; }
  // The laid-out block under `y`: its window offsets and vertical extent; none in source mode,
  // with a stale layout or pending work.
  virtual std::optional<BlockAt> block_under_y(float /*y*/) const { return std::nullopt; }
  // Opens the editor's context menu at a view point.
  virtual void open_context_menu_at(float x, float y) { (void)x, (void)y; }
  // The view's estimate of the memory it holds (window text, parse, render tree, caches).
  virtual uint64_t resident_bytes() const { return 0; }
};

using viewport::MountedWindow;
using viewport::ScrollState;
using viewport::ScrollTarget;
using viewport::WindowPane;

// The window a view shows; none before its first window.
inline const WindowIdentity* shown_window(const HostedView& view) {
  const auto& m = view.projection().window_model;
  return m ? &m->identity : nullptr;
}

// The viewport's pane operations the host calls; this default keeps one pane in step.
class PaneDriver {
 public:
  virtual ~PaneDriver() = default;
  virtual void reset_pane(DocumentHost& host, size_t pane);
  virtual void attach_primary_view(DocumentHost& host);
  virtual void invalidate_pane(DocumentHost& host, size_t pane);
  virtual void schedule_pane_viewport(DocumentHost& host, size_t pane, uint64_t delay_ms);
  virtual void refresh_all_panes(DocumentHost& host);
  // Moves the pane's mounted windows through committed edits and reschedules its viewport.
  virtual void install_pane_window(DocumentHost& host, size_t pane, const std::vector<Replacement>& edits);
  // Makes `view`, which has just committed an edit of its own, the primary view: the user
  // works in it. False when no pane holds it (one pane here: its view is the primary one).
  virtual bool follow_editing_view(DocumentHost& host, HostedView& view) {
    (void)host, (void)view;
    return false;
  }
  // Records the measured height of a mounted window whose identity still matches (below 1: ignored).
  virtual void update_window_height(DocumentHost& host, size_t pane, HostedView& view, const WindowGeometry& geometry,
                                    float value);
  // The heights of the range a history step changed: they replace the pane's heights there,
  // the windows after it move by the length change, and the re-measure mark is cleared.
  virtual void apply_measured_heights(DocumentHost& host, size_t pane, const session_window::HeightPatch& patch);
  // Adds up the resident size of the pane's views against the resident budget.
  virtual void account_pane_memory(DocumentHost& host, size_t pane) { (void)host, (void)pane; }
  // The pane's scroll anchor: the top or the end when scrolled there, else the offset shown at
  // 30% of the pane height; Idle when no mounted view answers.
  virtual ScrollState pane_reveal_caret(DocumentHost& host, size_t pane);
  // The caret rectangle of a document offset in pane coordinates, from the mounted views.
  virtual std::optional<CaretBox> pane_caret_rect(DocumentHost& host, size_t pane, uint64_t offset);
  // The document position at `y` below the pane's top edge: the first view that answers.
  virtual std::optional<uint64_t> pane_position_at(DocumentHost& host, size_t pane, float y);

  // ---- Scrolling and layout by editor mode ----
  // Arranges the panes for an editor mode (0 semantic, 1 source, 2 split). One pane here: the
  // views switch surface; a split needs the viewport's panes (Unsupported).
  virtual EditStatus set_pane_layout(DocumentHost& host, uint8_t mode);
  // Reveals `offset` of `revision` in the active pane; here, in the primary view.
  virtual void reveal_offset(DocumentHost& host, uint64_t offset, uint64_t revision);
};

}  // namespace kova::host
