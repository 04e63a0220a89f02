// The pane operations of the viewport's pane driver as the pane view calls them: the host
// services, plus what the view's listeners ask (re-layout, the stored zoom, the retries).
//
//   ViewportPaneServices services(driver, host);
//   HostView view(services);
#pragma once

#include "window_panes/host_pane_services.h"

namespace kova {
class Settings;
}

namespace kova::window_panes {

class ViewportPaneServices final : public HostPaneServices {
 public:
  // `settings`: where the zoom is stored, without writing the settings file (a tool's, a
  // test's); when null the application's settings, written.
  ViewportPaneServices(viewport::PaneViewport& driver, host::DocumentHost& host, Settings* settings = nullptr)
      : HostPaneServices(driver, host), settings_(settings) {}

  std::shared_ptr<PaneServices> retain() override;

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
  std::optional<host::BlockAt> activate_window_view(size_t row, uint64_t id, uint64_t view_id, float y) override {
    return driver_.activate_window_view(host_, row, id, view_id, y);
  }
  bool hold_scrollbar_visible(size_t row, float offset) override {
    return driver_.hold_scrollbar_visible(host_, row, offset);
  }

 private:
  Settings* settings_ = nullptr;
};

}  // namespace kova::window_panes
