// A real host over a file, driven by a pane driver that keeps viewport pane records and runs
// the scrolling and layout operations on them. The loading side is a stand-in: the visible
// band always counts as ready, and a viewport step remounts a stale pane (as the host's
// viewport step does) and otherwise only counts.
//
//   PaneHost f(text);
//   ASSERT_TRUE(f.split());                  // mode 2: pane 1 shows the same window as source
//   f.lay_out(1, {0, 0, 500, 200});           // bounds; max offset from the view's height
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "document_host/harness.h"
#include "document_host/headless_view.h"
#include "temp_dir.h"
#include "window_panes/pane_ops.h"

namespace kova::window_panes::testing {

class StandInPaneDriver final : public host::PaneDriver, public PaneServices {
 public:
  // PaneServices
  host::DocumentHost& host() override { return *host_; }
  PaneList& panes() override { return host_->session().panes; }
  // The driver outlives its host: nothing to own.
  std::shared_ptr<PaneServices> retain() override { return std::shared_ptr<PaneServices>(std::shared_ptr<void>(), this); }
  void reset_pane(size_t row) override {
    auto& p = panes()[row];
    if (p.scroll_state.started_animation()) p.scroll_state = ScrollState::idle();
    p.scrollbar_grab.reset();
    p.renew_cancel();
    ++p.generation;
    p.busy = false;
    p.viewport_timer = {};
    p.idle_timer = {};
    p.repaging = p.repage_failed = false;
    p.last_reset = host_->now();
    p.reserved = {};
    ++resets[p.id];
  }
  void schedule_pane_viewport(size_t row, uint64_t delay_ms) override {
    const auto& ses = host_->session();
    if (!ses.session_ready || ses.source_mode || row >= panes().size()) return;
    auto& p = panes()[row];
    if (p.viewport_timer.active()) return;
    p.viewport_timer = framework::after(framework::Millis(delay_ms), host_, [this, id = p.id] { viewport_step(id); });
  }
  bool visible_windows_ready(size_t) override { return true; }
  // As the host's driver: taking the primary view ends the pane's running request.
  bool activate_view(HostedView& view) override {
    if (&view != host_->session().primary_view) return false;
    for (size_t row = 0; row < panes().size(); ++row) {
      if (!panes()[row].find_mounted(&view) || panes()[row].scroll_state.is_idle()) continue;
      reset_pane(row);
      panes()[row].scroll_state = ScrollState::idle();
    }
    return true;
  }
  void account_pane_memory(size_t row) override {
    auto& p = panes()[row];
    resident_budget::record(p.budget, {p.mounted.size(), 0, 0});
  }
  bool has_content_insets() const override { return insets; }
  void request_render() override { host_->request_pane_render(); }
  std::shared_ptr<viewport::WindowService> window_service() override { return service_; }
  std::unique_ptr<HostedView> create_view(bool, bool read_only) override {
    auto view = std::make_unique<host::HeadlessView>(next_view_id_++);
    view->set_read_only(read_only);
    return view;
  }
  viewport::ViewSubscription subscribe(std::unique_ptr<HostedView> owned, HostedView& view) override {
    // The created views measure themselves on install; their events are not the host's here.
    view.set_event_sink([](HostedView&, host::KovaMarkEvent) {});
    std::shared_ptr<HostedView> keep(std::move(owned));
    return viewport::ViewSubscription([keep]() mutable { keep.reset(); });
  }
  bool reduce_motion() const override { return reduced_motion; }
  bool source_semantic_layout() const override { return source_semantic; }

  // PaneDriver: the seams the host calls.
  void reset_pane(host::DocumentHost&, size_t row) override { reset_pane(row); }
  void attach_primary_view(host::DocumentHost& h) override {
    host_ = &h;
    HostedView* primary = h.session().primary_view;
    auto& p = panes()[h.session().active_pane];
    p.view = primary;
    if (!p.find_mounted(primary)) p.mounted.insert(p.mounted.begin(), viewport::MountedWindow{primary, {}, 32.0f});
    p.needs_measure = false;  // no slots are listed here
  }
  void invalidate_pane(host::DocumentHost&, size_t) override {}
  void schedule_pane_viewport(host::DocumentHost&, size_t row, uint64_t delay_ms) override {
    schedule_pane_viewport(row, delay_ms);
  }
  void refresh_all_panes(host::DocumentHost& h) override {
    auto& list = panes();
    for (size_t i = 0; i < list.size(); ++i) {
      if (i == h.session().active_pane) continue;
      ScrollState anchor = window_panes::pane_reveal_caret(*this, i);
      reset_pane(i);
      list[i].stale = true;
      list[i].load_error.reset();
      if (list[i].scroll_state.is_idle()) list[i].scroll_state = anchor;
      schedule_pane_viewport(i, 150);
    }
  }
  void install_pane_window(host::DocumentHost&, size_t, const std::vector<host::Replacement>&) override {}
  host::EditStatus set_pane_layout(host::DocumentHost&, uint8_t mode) override {
    return window_panes::set_pane_layout(*this, mode);
  }
  void reveal_offset(host::DocumentHost&, uint64_t offset, uint64_t revision) override {
    window_panes::reveal_offset(*this, offset, revision);
  }
  ScrollState pane_reveal_caret(host::DocumentHost&, size_t row) override {
    return window_panes::pane_reveal_caret(*this, row);
  }
  // The seam answers below the pane's top edge.
  std::optional<CaretBox> pane_caret_rect(host::DocumentHost&, size_t row, uint64_t offset) override {
    auto box = window_panes::pane_caret_rect(*this, row, offset);
    if (box) box->y -= panes()[row].scroll_handle.bounds.y;
    return box;
  }

  void viewport_step(uint64_t id) {
    auto& list = panes();
    for (size_t row = 0; row < list.size(); ++row) {
      if (list[row].id != id) continue;
      ++steps[id];
      if (list[row].stale && !list[row].busy) follow_caret_in_pane(*this, row);
    }
  }

  std::map<uint64_t, uint64_t> steps;   // viewport steps run, by pane id
  std::map<uint64_t, uint64_t> resets;  // by pane id
  bool insets = false;
  bool reduced_motion = false;
  bool source_semantic = false;

 private:
  host::DocumentHost* host_ = nullptr;
  std::shared_ptr<viewport::WindowService> service_ = std::make_shared<viewport::SessionWindowService>();
  uint64_t next_view_id_ = 100;
};

// A Markdown file and a host over it with the stand-in driver (declared first: it outlives the
// host).
struct PaneHost {
  test::TempDir dir;
  StandInPaneDriver driver;
  std::unique_ptr<host::HostHarness> h;

  explicit PaneHost(const std::string& text) {
    host::HostOptions options;
    options.panes = &driver;
    h = std::make_unique<host::HostHarness>(dir.write("doc.md", text), std::nullopt, options);
    // Mounting the first window switched caret following on; the tests start from rest.
    if (h->ok()) pane(0).follow_caret = false;
  }
  host::DocumentHost& host() { return h->host(); }
  PaneList& panes() { return host().session().panes; }
  viewport::WindowPane& pane(size_t row) { return panes()[row]; }
  host::HeadlessView& view(size_t row) { return static_cast<host::HeadlessView&>(*pane(row).view); }
  // A layout pass of the pane's container: its bounds, and a maximum offset that lets the
  // document end (the last mounted view) reach the bottom edge.
  void lay_out(size_t row, viewport::PaneRect bounds) {
    auto& p = pane(row);
    p.scroll_handle.bounds = bounds;
    float content = viewport::kPaneTopPadding;
    for (auto& m : p.mounted) {
      const auto& g = m.view ? m.view->projection().geometry : std::nullopt;
      if (g) m.height = g->height;  // the measured height, as the view reported it
      content += m.height;
    }
    p.scroll_handle.max_offset = std::max(content - bounds.height, 0.0f);
  }
  // The caret box of `offset` below the pane's top edge; none when it is not in view.
  std::optional<float> caret_y(size_t row, uint64_t offset) {
    auto box = pane_caret_rect(driver, row, offset);
    if (!box) return std::nullopt;
    return box->y - pane(row).scroll_handle.bounds.y;
  }
};

// n lines "line <i>" joined by LF, so that line i starts at a known offset 20 px below line
// i - 1, and the caret at the document's end lies on the last line.
inline std::string numbered_lines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += (i ? "\nline " : "line ") + std::to_string(i);
  return text;
}

// Line i of numbered_lines starts here.
inline uint64_t line_start(int i) {
  uint64_t at = 0;
  for (int k = 0; k < i; ++k) at += 6 + std::to_string(k).size();
  return at;
}

}  // namespace kova::window_panes::testing
