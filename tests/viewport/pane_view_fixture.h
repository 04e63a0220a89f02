// The pane view over a real host with the stand-in pane driver: the driver's services seen
// through a recorder of what the view asks of the driver (re-layouts, stored zoom, retries),
// and plain widgets standing in for the headless views.
//
//   PaneViewHost f(numbered_lines(40));
//   PaneWidget pane(f.services, 0);  pane.set_view_widgets(f.widget_of());  pane.sync();
#pragma once

#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <memory>

#include "app/settings.h"
#include "pane_host_fixture.h"
#include "pane_view/pane_widget.h"

namespace kova::window_panes::testing {

class RecordingServices final : public PaneServices {
 public:
  explicit RecordingServices(StandInPaneDriver& d) : d_(d) {}
  host::DocumentHost& host() override { return d_.host(); }
  PaneList& panes() override { return d_.panes(); }
  std::shared_ptr<PaneServices> retain() override { return std::shared_ptr<PaneServices>(std::shared_ptr<void>(), this); }
  std::shared_ptr<viewport::WindowService> window_service() override { return d_.window_service(); }
  void reset_pane(size_t row) override { d_.reset_pane(row); }
  void schedule_pane_viewport(size_t row, uint64_t delay_ms) override { d_.schedule_pane_viewport(row, delay_ms); }
  bool visible_windows_ready(size_t row) override { return d_.visible_windows_ready(row); }
  bool activate_view(HostedView& view) override {
    ++activations;
    return d_.activate_view(view);
  }
  std::optional<host::BlockAt> activate_window_view(size_t row, uint64_t id, uint64_t view_id, float y) override {
    return blocks ? blocks(row, id, view_id, y) : std::nullopt;
  }
  void account_pane_memory(size_t row) override { d_.account_pane_memory(row); }
  bool has_content_insets() const override { return d_.has_content_insets(); }
  void request_render() override {
    ++renders;
    d_.request_render();
  }
  std::unique_ptr<HostedView> create_view(bool semantic, bool read_only) override {
    return d_.create_view(semantic, read_only);
  }
  viewport::ViewSubscription subscribe(std::unique_ptr<HostedView> owned, HostedView& view) override {
    return d_.subscribe(std::move(owned), view);
  }
  bool reduce_motion() const override { return d_.reduce_motion(); }
  bool source_semantic_layout() const override { return d_.source_semantic_layout(); }
  void relayout_panes(std::optional<std::pair<float, float>> anchor) override { relayouts.push_back(anchor); }
  void store_zoom_percent(uint32_t percent) override { stored_zoom.push_back(percent); }
  void retry_window(size_t row, uint64_t id, uint64_t generation, uint64_t start) override {
    window_retries.push_back({row, id, generation, start});
  }
  void retry_pane(size_t row) override { pane_retries.push_back(row); }
  void toggle_edit_details() override {
    auto& ses = host().session();
    ses.request_details = !ses.request_details;
    request_render();
  }

  std::vector<std::optional<std::pair<float, float>>> relayouts;
  std::vector<uint32_t> stored_zoom;
  std::vector<std::array<uint64_t, 4>> window_retries;  // row, id, generation, start
  std::vector<size_t> pane_retries;
  uint64_t renders = 0;
  uint64_t activations = 0;
  // The host's answer for a gutter: the block under y.
  std::function<std::optional<host::BlockAt>(size_t, uint64_t, uint64_t, float)> blocks;

 private:
  StandInPaneDriver& d_;
};

// A host whose settings (zoom, content width, Ctrl+wheel) are the harness's.
struct PaneViewHost {
  test::TempDir dir;
  StandInPaneDriver driver;
  std::unique_ptr<host::HostHarness> h;
  RecordingServices services{driver};
  std::map<const host::HostedView*, std::unique_ptr<QWidget>> stand_ins;

  explicit PaneViewHost(const std::string& text) {
    host::HostOptions options;
    options.panes = &driver;
    h = std::make_unique<host::HostHarness>(dir.write("doc.md", text), std::nullopt, options);
    if (h->ok()) pane(0).follow_caret = false;
  }
  ~PaneViewHost() {
    // The stand-ins go first, as views do before their pane widget's owner.
    for (auto& [view, widget] : stand_ins) widget.reset();
  }
  host::DocumentHost& host() { return h->host(); }
  Settings& settings() { return h->settings(); }
  PaneList& panes() { return host().session().panes; }
  viewport::WindowPane& pane(size_t row) { return panes()[row]; }
  // A plain widget for each view, made on first use.
  PaneWidget::ViewWidgetOf widget_of() {
    return [this](host::HostedView& view) -> QWidget* {
      auto& w = stand_ins[&view];
      if (!w) w = std::make_unique<QWidget>();
      return w.get();
    };
  }
};

}  // namespace kova::window_panes::testing
