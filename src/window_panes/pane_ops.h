// The pane operations of scrolling and of layout by editor mode: what a pane must show is kept
// as a document position (`ScrollState`) and performed after each layout pass; a mode switch
// rebuilds the pane list around the text the user was looking at.
//
//   driver.scroll_pane(host, row);                  // after the pane's layout pass (PaneViewport)
//   host.reveal_offset(offset, host.revision());    // through the driver: reveal_offset(services, ...)
//   if (auto r = host.set_pane_layout(2); !r) show(r.error());   // split
//
// `PaneServices` is what these operations need of the driver that keeps the pane records: the
// records themselves, the host, and the pane operations of loading and resetting. Geometry: a
// pane's container has its `bounds` in window coordinates; a mounted view's top lies at
// bounds.y + offset + 32 + the model offset of its slot (or, without a slot, just below the view
// mounted before it); views answer in their own coordinates.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "document_host/document_host.h"
#include "viewport/pane_scroll.h"
#include "window_panes/window_service.h"
#include "viewport/window_pane.h"

namespace kova::viewport {
struct PanePress;
}

namespace kova::window_panes {

using host::CaretBox;
using host::EditStatus;
using host::HostedView;
using host::Selection;
using viewport::ScrollState;
using viewport::ScrollTarget;
using PaneList = std::vector<viewport::WindowPane>;

// The window a view shows, at the revision the view is in step with.
struct ShownWindow {
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t revision = 0;
};
std::optional<ShownWindow> shown_range(const HostedView& view);
// start <= offset < end, or the offset is the end of both the window and the document.
bool holds_offset(const ShownWindow& window, uint64_t offset, uint64_t document_length);
// Whether the view's measured layout belongs to the window it shows.
bool layout_current(const HostedView& view);
// The top of mounted view `k` in window coordinates (viewport::mounted_tops moved by the
// container's position and offset).
float mounted_view_top(const viewport::WindowPane& pane, size_t k);

class PaneServices {
 public:
  virtual ~PaneServices() = default;
  virtual host::DocumentHost& host() = 0;
  virtual PaneList& panes() = 0;
  // Services an answer in flight may keep until it comes back (the host drops the answer when
  // it goes, so they need to last no longer than the host).
  virtual std::shared_ptr<PaneServices> retain() = 0;

  // Loading and resetting, owned by the pane machinery.
  virtual void reset_pane(size_t row) = 0;
  virtual void schedule_pane_viewport(size_t row, uint64_t delay_ms) = 0;
  virtual bool visible_windows_ready(size_t row) = 0;
  virtual bool activate_view(HostedView& view) = 0;
  // A left press at (x, y) (view coordinates) on a view of pane `row` that is not the primary
  // one: it takes over now (true), or the press lands once the view can take over.
  virtual bool activate_or_defer(size_t row, HostedView& view, float x, float y) {
    (void)row, (void)x, (void)y;
    return activate_view(view);
  }
  virtual void account_pane_memory(size_t row) = 0;
  // A jump mounted a new window in the pane's own view (not the primary one): its run starts
  // over around it.
  virtual void pane_view_remounted(size_t row) { (void)row; }
  virtual bool has_content_insets() const = 0;
  virtual void request_render() = 0;
  // The outline's lookup of the heading at a read position; false when the outline does not
  // follow the reading line now (hidden, suspended, no current query).
  virtual bool outline_tracks_reading() const { return false; }
  virtual void track_reading_position(uint64_t offset) { (void)offset; }
  // Where a jump finds the window of an offset (called on the blocking pool).
  virtual std::shared_ptr<viewport::WindowService> window_service() = 0;
  // A new editor view for a pane, not yet showing a window; the caller installs one.
  virtual std::unique_ptr<HostedView> create_view(bool semantic, bool read_only) = 0;
  // The host keeps hearing a view's events until the returned subscription is dropped.
  virtual viewport::ViewSubscription subscribe(std::unique_ptr<HostedView> owned, HostedView& view) = 0;
  // The settings the operations read.
  virtual bool reduce_motion() const { return false; }
  virtual bool source_semantic_layout() const { return false; }

  // ---- What the pane view's listeners ask of the driver ----
  // Re-lays out every pane, keeping the document position at `anchor` (window coordinates)
  // where it is; none: each pane's middle.
  virtual void relayout_panes(std::optional<std::pair<float, float>> anchor) { (void)anchor; }
  // Stores the zoomPercent setting and writes it to the settings file.
  virtual void store_zoom_percent(uint32_t percent) { (void)percent; }
  // The retry buttons: a failed window (the slot starting at `start`) of the pane drawn with
  // `id` and `generation`, and a failed pane.
  virtual void retry_window(size_t row, uint64_t id, uint64_t generation, uint64_t start) {
    (void)row, (void)id, (void)generation, (void)start;
  }
  virtual void retry_pane(size_t row) { (void)row; }
  // The edit bar's details toggle.
  virtual void toggle_edit_details() {}
  // A press on the pane that no window view took: the view beside it takes the caret there.
  virtual void pane_pointer_down(size_t row, const viewport::PanePress& press) { (void)row, (void)press; }
  // The block of a mounted window view under `y` (view coordinates) that a press in its gutter
  // makes the editing target; none while the pane or host is busy or for the view being edited.
  virtual std::optional<host::BlockAt> activate_window_view(size_t row, uint64_t id, uint64_t view_id, float y) {
    (void)row, (void)id, (void)view_id, (void)y;
    return std::nullopt;
  }
  // Whether the pane's scrollbar shows on this frame (for a while after the offset moved).
  virtual bool hold_scrollbar_visible(size_t row, float offset) {
    (void)row, (void)offset;
    return true;
  }
};

// ---- Scrolling, caret following and reveal ----

// The after-layout step: outline tracking and caret following in the active pane, the pane's
// scroll request, and handing the scroll leader's position to the other pane of a split.
void scroll_pane(PaneServices& s, size_t row);
// Performs the pane's scroll request once.
void pane_scroll_geometry(PaneServices& s, size_t row);
// A press at (x, y) (the column's x, the content's y as `viewport::mounted_tops` counts it) on
// a part of the pane no view shows yet: the primary view keeps the keyboard and holds what is
// typed until the press lands. False (nothing done) where a view shows that part or the pane
// takes no presses now.
bool press_unshown_band(PaneServices& s, size_t row, float x, float y);
// Lands a pending press once a laid-out view of the current revision lies under it: the caret
// goes to the offset under it, with the window there, and what was typed meanwhile follows.
void land_pending_press(PaneServices& s, size_t row);
// Jumps the pane to a document offset by loading the window that holds it.
void scroll_pane_to(PaneServices& s, size_t row, uint64_t offset, std::optional<Selection> selection);
// Remounts the pane around what it must show: the caret of the active pane while it follows
// it, else the pane's request or its anchor.
void follow_caret_in_pane(PaneServices& s, size_t row);
// The pane's current anchor (top, end, or the offset at 30% of its height), or Idle.
ScrollState pane_reveal_caret(PaneServices& s, size_t row);
// The caret rectangle at an offset in window coordinates, only when it lies within the pane.
std::optional<CaretBox> pane_caret_rect(PaneServices& s, size_t row, uint64_t offset);
// The target of a started animation.
std::optional<uint64_t> pending_scroll_target(PaneServices& s, size_t row);
// An unstarted, settling animation to `offset`, only for an idle pane that does not follow
// the caret.
void set_scroll_target(PaneServices& s, size_t row, uint64_t offset);
// Starts a reveal of `offset` in the active pane (animated or not).
void animate_pane_scroll(PaneServices& s, uint64_t offset, uint64_t revision, bool animate);
// Reveals an offset in the active pane: navigation from the outline and from host requests.
void reveal_offset(PaneServices& s, uint64_t offset, uint64_t revision);
// Selects [selection_start, selection_end) and shows `offset` at `fraction` of the active pane.
void scroll_to_fraction(PaneServices& s, uint64_t offset, float fraction, uint64_t selection_start,
                        uint64_t selection_end);
// Moves the scroll offset while the scrollbar thumb is held at the pane's `scrollbar_grab`.
void drag_scrollbar_to(PaneServices& s, size_t row, float y, const viewport::PaneRect& track, float thumb_height);

// ---- Layout by editor mode ----

// Arranges the panes for mode 0 (one rendered pane), 1 (one source pane) or 2 (split); the
// error of the first step that fails.
EditStatus set_pane_layout(PaneServices& s, uint8_t mode);

}  // namespace kova::window_panes
