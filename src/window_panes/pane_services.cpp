// The pane driver's side of scrolling and of layout by editor mode: the operations run over
// the host's pane records through HostPaneServices.
#include <QPointer>

#include "app/settings.h"
#include "framework/app.h"
#include "app/motion.h"
#include "window_panes/host_pane_services.h"

namespace kova::window_panes {

// The entry points below build their services on the stack for one call. This makes a shared one
// over the same driver and host, for work that goes on after the call has returned.
std::shared_ptr<PaneServices> HostPaneServices::retain() { return std::make_shared<HostPaneServices>(driver_, host_); }

std::unique_ptr<HostedView> HostPaneServices::create_view(bool semantic, bool read_only) {
  const auto& factory = driver_.view_factory();
  // Null when the driver was given no factory, so a caller must check before it uses the view.
  return factory ? factory(semantic, read_only) : nullptr;
}

viewport::ViewSubscription HostPaneServices::subscribe(std::unique_ptr<HostedView> owned, HostedView& view) {
  // Turns null once the host is destroyed, so an event that comes later is dropped instead of
  // reaching a dead host.
  QPointer<host::DocumentHost> weak(&host_);
  view.set_event_sink([weak](HostedView& v, host::KovaMarkEvent event) {
    if (weak) weak->on_view_event(v, std::move(event));
  });
  return viewport::ViewSubscription([owned = std::move(owned), &view]() mutable {
    // The sink is cleared before the view is released: the view must still be alive for that, and
    // nothing it sends during its teardown then reaches the host.
    view.set_event_sink({});
    owned.reset();
  });
}

bool HostPaneServices::reduce_motion() const {
  const auto* m = framework::App::get().try_global<kova::MotionPreference>();
  // No registered preference counts as motion allowed.
  return m && m->reduce_motion;
}

bool HostPaneServices::source_semantic_layout() const { return host_.settings().source_first; }

bool HostPaneServices::outline_tracks_reading() const { return host_.outline_tracks_reading(); }

void HostPaneServices::track_reading_position(uint64_t offset) { host_.track_current_heading(offset); }

}  // namespace kova::window_panes

namespace kova::viewport {

using window_panes::HostPaneServices;

host::EditStatus PaneViewport::set_pane_layout(DocumentHost& host, uint8_t mode) {
  HostPaneServices s(*this, host);
  // Qualified, since the plain name would find this member instead of the free function.
  return window_panes::set_pane_layout(s, mode);
}

void PaneViewport::reveal_offset(DocumentHost& host, uint64_t offset, uint64_t revision) {
  HostPaneServices s(*this, host);
  window_panes::reveal_offset(s, offset, revision);
}

std::optional<host::CaretBox> PaneViewport::pane_caret_rect(DocumentHost& host, size_t row, uint64_t offset) {
  HostPaneServices s(*this, host);
  auto box = window_panes::pane_caret_rect(s, row, offset);
  // Moves y from window to pane coordinates: a box at 140 in a pane whose bounds start at 40 is
  // returned at 100.
  if (box) box->y -= host.session().panes[row].scroll_handle.bounds.y;
  return box;
}

ScrollState PaneViewport::pane_reveal_caret(DocumentHost& host, size_t row) {
  HostPaneServices s(*this, host);
  return window_panes::pane_reveal_caret(s, row);
}

void PaneViewport::follow_caret_in_pane(DocumentHost& host, size_t row) {
  WindowPane& pane = host.session().panes[row];
  // Cleared before the remount: run_viewport_step comes here for a stale pane and then returns, so
  // with the flag left set the next step would remount again instead of listing or mounting
  // windows.
  pane.stale = false;
  HostPaneServices s(*this, host);
  window_panes::follow_caret_in_pane(s, row);
}

void PaneViewport::scroll_pane(DocumentHost& host, size_t row) {
  HostPaneServices s(*this, host);
  window_panes::scroll_pane(s, row);
}

void PaneViewport::scroll_to_fraction(DocumentHost& host, uint64_t offset, float fraction, uint64_t selection_start,
                                      uint64_t selection_end) {
  HostPaneServices s(*this, host);
  window_panes::scroll_to_fraction(s, offset, fraction, selection_start, selection_end);
}

void PaneViewport::drag_scrollbar_to(DocumentHost& host, size_t row, float y, const PaneRect& track,
                                     float thumb_height) {
  HostPaneServices s(*this, host);
  window_panes::drag_scrollbar_to(s, row, y, track, thumb_height);
}

}  // namespace kova::viewport
