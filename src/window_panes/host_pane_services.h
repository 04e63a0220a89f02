// The pane operations over one host's panes with its pane driver's loading, resetting and
// view factory. The driver's own calls use it as it is; the pane view adds what its listeners
// ask (ViewportPaneServices), so both see the same remount and outline-tracking behaviour.
//
//   HostPaneServices s(driver, host);
//   window_panes::scroll_pane(s, row);
#pragma once

#include "window_panes/pane_ops.h"
#include "window_panes/pane_viewport.h"

namespace kova::window_panes {

class HostPaneServices : public PaneServices {
 public:
  HostPaneServices(viewport::PaneViewport& driver, host::DocumentHost& host) : driver_(driver), host_(host) {}

  host::DocumentHost& host() override { return host_; }
  PaneList& panes() override { return host_.session().panes; }
  std::shared_ptr<PaneServices> retain() override;
  void reset_pane(size_t row) override { driver_.reset_pane(host_, row); }
  void schedule_pane_viewport(size_t row, uint64_t delay_ms) override {
    driver_.schedule_pane_viewport(host_, row, delay_ms);
  }
  bool visible_windows_ready(size_t row) override { return driver_.visible_windows_ready(host_, row); }
  bool activate_view(HostedView& view) override { return driver_.activate_view(host_, view); }
  bool activate_or_defer(size_t row, HostedView& view, float x, float y) override {
    return driver_.activate_or_defer(host_, row, view, x, y);
  }
  void account_pane_memory(size_t row) override { driver_.account_pane_memory(host_, row); }
  void pane_view_remounted(size_t row) override { driver_.start_pane_viewport_update(host_, row); }
  bool has_content_insets() const override { return host_.session().content_insets.has_value(); }
  void request_render() override { host_.request_pane_render(); }
  std::shared_ptr<viewport::WindowService> window_service() override { return driver_.service_handle(); }
  std::unique_ptr<HostedView> create_view(bool semantic, bool read_only) override;
  viewport::ViewSubscription subscribe(std::unique_ptr<HostedView> owned, HostedView& view) override;
  bool reduce_motion() const override;
  bool source_semantic_layout() const override;
  // The floating outline highlights the heading at the active pane's reading line.
  bool outline_tracks_reading() const override;
  void track_reading_position(uint64_t offset) override;

 protected:
  viewport::PaneViewport& driver_;
  host::DocumentHost& host_;
};

}  // namespace kova::window_panes
