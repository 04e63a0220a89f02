// The pane driver's side of scrolling and of layout by editor mode: the operations run over
// the host's pane records with the driver's loading, resetting and view factory.
#include <QPointer>

#include "app/settings.h"
#include "framework/app.h"
#include "app/motion.h"
#include "window_panes/pane_ops.h"
#include "window_panes/pane_viewport.h"

namespace kova::window_panes {
namespace {

class DriverPaneServices final : public PaneServices {
 public:
  DriverPaneServices(viewport::PaneViewport& driver, host::DocumentHost& host) : driver_(driver), host_(host) {}

  host::DocumentHost& host() override { return host_; }
  PaneList& panes() override { return host_.session().panes; }
  std::shared_ptr<PaneServices> retain() override { return std::make_shared<DriverPaneServices>(driver_, host_); }
  void reset_pane(size_t row) override { driver_.reset_pane(host_, row); }
  void schedule_pane_viewport(size_t row, uint64_t delay_ms) override {
    driver_.schedule_pane_viewport(host_, row, delay_ms);
  }
  bool visible_windows_ready(size_t row) override { return driver_.visible_windows_ready(host_, row); }
  bool activate_view(HostedView& view) override { return driver_.activate_view(host_, view); }
  void account_pane_memory(size_t row) override { driver_.account_pane_memory(host_, row); }
  void pane_view_remounted(size_t row) override { driver_.start_pane_viewport_update(host_, row); }
  bool has_content_insets() const override { return host_.session().content_insets.has_value(); }
  void request_render() override { host_.request_pane_render(); }
  std::shared_ptr<viewport::WindowService> window_service() override { return driver_.service_handle(); }
  std::unique_ptr<HostedView> create_view(bool semantic, bool read_only) override {
    const auto& factory = driver_.view_factory();
    return factory ? factory(semantic, read_only) : nullptr;
  }
  viewport::ViewSubscription subscribe(std::unique_ptr<HostedView> owned, HostedView& view) override {
    QPointer<host::DocumentHost> weak(&host_);
    view.set_event_sink([weak](HostedView& v, host::KovaMarkEvent event) {
      if (weak) weak->on_view_event(v, std::move(event));
    });
    return viewport::ViewSubscription([owned = std::move(owned), &view]() mutable {
      view.set_event_sink({});
      owned.reset();
    });
  }
  bool reduce_motion() const override {
    const auto* m = framework::App::get().try_global<kova::MotionPreference>();
    return m && m->reduce_motion;
  }
  bool source_semantic_layout() const override { return host_.settings().source_first; }
  // The floating outline highlights the heading at the active pane's reading line.
  bool outline_tracks_reading() const override { return host_.outline_tracks_reading(); }
  void track_reading_position(uint64_t offset) override { host_.track_current_heading(offset); }

 private:
  viewport::PaneViewport& driver_;
  host::DocumentHost& host_;
};

}  // namespace
}  // namespace kova::window_panes

namespace kova::viewport {

using window_panes::DriverPaneServices;

host::EditStatus PaneViewport::set_pane_layout(DocumentHost& host, uint8_t mode) {
  DriverPaneServices s(*this, host);
  return window_panes::set_pane_layout(s, mode);
}

void PaneViewport::reveal_offset(DocumentHost& host, uint64_t offset, uint64_t revision) {
  DriverPaneServices s(*this, host);
  window_panes::reveal_offset(s, offset, revision);
}

std::optional<host::CaretBox> PaneViewport::pane_caret_rect(DocumentHost& host, size_t row, uint64_t offset) {
  DriverPaneServices s(*this, host);
  auto box = window_panes::pane_caret_rect(s, row, offset);
  if (box) box->y -= host.session().panes[row].scroll_handle.bounds.y;
  return box;
}

ScrollState PaneViewport::pane_reveal_caret(DocumentHost& host, size_t row) {
  DriverPaneServices s(*this, host);
  return window_panes::pane_reveal_caret(s, row);
}

void PaneViewport::follow_caret_in_pane(DocumentHost& host, size_t row) {
  WindowPane& pane = host.session().panes[row];
  pane.stale = false;
  DriverPaneServices s(*this, host);
  window_panes::follow_caret_in_pane(s, row);
}

void PaneViewport::scroll_pane(DocumentHost& host, size_t row) {
  DriverPaneServices s(*this, host);
  window_panes::scroll_pane(s, row);
}

void PaneViewport::scroll_to_fraction(DocumentHost& host, uint64_t offset, float fraction, uint64_t selection_start,
                                      uint64_t selection_end) {
  DriverPaneServices s(*this, host);
  window_panes::scroll_to_fraction(s, offset, fraction, selection_start, selection_end);
}

void PaneViewport::drag_scrollbar_to(DocumentHost& host, size_t row, float y, const PaneRect& track,
                                     float thumb_height) {
  DriverPaneServices s(*this, host);
  window_panes::drag_scrollbar_to(s, row, y, track, thumb_height);
}

}  // namespace kova::viewport
