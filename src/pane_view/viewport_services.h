// The pane operations of the viewport's pane driver as the pane view calls them: one host's
// panes, the driver's loading and resetting, and what the view's listeners ask (re-layout,
// the stored zoom, the retries).
//
//   ViewportPaneServices services(driver, host);
//   HostView view(services);
#pragma once

#include "window_panes/pane_ops.h"
#include "window_panes/pane_viewport.h"

namespace kova {
class Settings;
}

namespace kova::window_panes {

class ViewportPaneServices final : public PaneServices {
 public:
  // `settings`: where the zoom is stored, without writing the settings file (a tool's, a
  // test's); when null the application's settings, written.
  ViewportPaneServices(viewport::PaneViewport& driver, host::DocumentHost& host, Settings* settings = nullptr)
      : driver_(driver), host_(host), settings_(settings) {}

  host::DocumentHost& host() override { return host_; }
  PaneList& panes() override { return host_.session().panes; }
  std::shared_ptr<PaneServices> retain() override;
  void reset_pane(size_t row) override { driver_.reset_pane(host_, row); }
  void schedule_pane_viewport(size_t row, uint64_t delay_ms) override {
    driver_.schedule_pane_viewport(host_, row, delay_ms);
  }
  bool visible_windows_ready(size_t row) override { return driver_.visible_windows_ready(host_, row); }
  bool activate_view(HostedView& view) override { return driver_.activate_view(host_, view); }
  void account_pane_memory(size_t row) override { driver_.account_pane_memory(host_, row); }
  bool has_content_insets() const override { return host_.session().content_insets.has_value(); }
  void request_render() override { host_.request_pane_render(); }
  std::shared_ptr<viewport::WindowService> window_service() override { return driver_.service_handle(); }
  std::unique_ptr<HostedView> create_view(bool semantic, bool read_only) override;
  viewport::ViewSubscription subscribe(std::unique_ptr<HostedView> owned, HostedView& view) override;
  bool reduce_motion() const override;
  bool source_semantic_layout() const override;

  void relayout_panes(std::optional<std::pair<float, float>> anchor) override {
    driver_.relayout_panes(host_, anchor);
  }
  void store_zoom_percent(uint32_t percent) override;
  void retry_window(size_t row, uint64_t id, uint64_t generation, uint64_t start) override {
    driver_.retry_window(host_, row, id, generation, start);
  }
  void retry_pane(size_t row) override { driver_.retry_pane(host_, row); }
  void toggle_edit_details() override { driver_.toggle_edit_details(host_); }
  void pane_pointer_down(size_t row, const viewport::PanePress& press) override {
    driver_.pane_pointer_down(host_, row, press);
  }
  bool hold_scrollbar_visible(size_t row, float offset) override {
    return driver_.hold_scrollbar_visible(host_, row, offset);
  }

 private:
  viewport::PaneViewport& driver_;
  host::DocumentHost& host_;
  Settings* settings_ = nullptr;
};

}  // namespace kova::window_panes
