// A host with the viewport's pane driver over fake views and a fake window service, on manual
// executors: nothing runs until the test pumps or moves the clock.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "document_host/document_host.h"
#include "framework/app.h"
#include "framework/executor.h"
#include "window_panes/pane_viewport.h"

namespace kova::viewport::testing {

using host::EditStatus;
using host::WindowIdentity;
using kova::EditWindowError;

inline const std::string kRigDocument = "doc-1";

class FakePaneView final : public host::HostedView {
 public:
  explicit FakePaneView(uint64_t id) : id_(id) {}

  uint64_t view_id() const override { return id_; }
  host::LocalProjection& projection() override { return proj_; }
  bool has_pending_input() const override { return pending; }
  uint64_t window_epoch() const override { return epoch_; }
  EditStatus install_host_window(session_window::SessionWindow w, uint64_t epoch, bool,
                                 std::optional<host::Selection>) override {
    if (refuse_install) return EditWindowError::busy();
    WindowIdentity id{w.source.document_id, w.identity.syntax_version, w.source.revision,
                      w.identity.index_generation, 0, w.source.from, w.source.to};
    proj_.window_model = host::make_model(id, w.source.text, {}, w.metadata.value_or(session_window::WindowMetadata{}));
    proj_.base_revision = w.source.revision;
    epoch_ = epoch;
    return {};
  }
  void set_host_busy(bool) override {}
  void set_selection_from_host(uint64_t a, uint64_t h) override { proj_.anchor = a, proj_.head = h; }
  EditStatus confirm_edit_group(const std::string&, uint64_t) override { return {}; }
  EditStatus rebase_window(uint64_t revision, const std::vector<host::Replacement>& edits) override {
    ++rebases;
    if (!follows) return EditWindowError::stale();
    WindowIdentity id = proj_.window_model->identity;
    std::tie(id.window_start, id.window_end) =
        kova::commands::map_range_through_edits(id.window_start, id.window_end, edits);
    id.revision = revision;
    proj_.window_model = host::make_model(id, *proj_.window_model->text, {}, {});
    return {};
  }
  void await_host(std::string) override {}
  void select_all_from_host(uint64_t) override {}
  EditStatus check_host_window(const host::HostWindow&) override { return {}; }
  void request_caret_reveal() override {}
  void run_edit_command(const host::EditorCommand&) override {}
  void set_read_only(bool) override {}
  uint8_t editor_mode() const override { return 1; }
  void set_event_sink(Sink s) override { sink = std::move(s); }
  bool layout_cache_valid() const override { return layout_valid; }
  std::optional<host::LayoutBox> cached_layout_rect() const override { return rect; }
  void place_caret_at_point(float x, float y, bool) override { presses.push_back({x, y, false}); }
  void open_context_menu_at(float x, float y) override { presses.push_back({x, y, true}); }
  uint64_t resident_bytes() const override { return resident; }
  std::optional<host::BlockAt> block_under_y(float) const override { return block; }
  std::optional<uint64_t> layout_position_at(float y) const override {
    // One byte per pixel from the window start, within the window's height.
    if (!proj_.window_model || y < 0 || y >= layout_height) return std::nullopt;
    return proj_.window_model->identity.window_start + static_cast<uint64_t>(y);
  }
  std::optional<host::CaretBox> caret_rect_at(uint64_t offset) const override {
    if (!proj_.window_model) return std::nullopt;
    const auto& id = proj_.window_model->identity;
    if (offset < id.window_start || offset > id.window_end) return std::nullopt;
    // A 10 px caret line ending at the window's bottom when the offset is its end.
    const float y = std::max(static_cast<float>(offset - id.window_start) - 10.0f, 0.0f);
    return host::CaretBox{0, y, 10};
  }

  // Shows [from, to) of the rig's document at `revision`.
  void show(uint64_t from, uint64_t to, uint64_t revision) {
    WindowIdentity id{kRigDocument, "1", revision, 1, 0, from, to};
    proj_.window_model = host::make_model(id, std::string(to - from, 'x'), {}, {});
    proj_.base_revision = revision;
  }
  const WindowIdentity& identity() const { return proj_.window_model->identity; }

  struct Press {
    float x, y;
    bool menu;
  };
  std::vector<Press> presses;
  std::optional<host::LayoutBox> rect;
  std::optional<host::BlockAt> block;  // the laid-out block under any y
  bool pending = false;
  bool refuse_install = false;
  bool follows = true;
  bool layout_valid = true;
  float layout_height = 1e9f;
  uint64_t resident = 0;
  int rebases = 0;
  Sink sink;

 private:
  uint64_t id_;
  uint64_t epoch_ = 0;
  host::LocalProjection proj_;
};

// A document of equal windows with canned answers; every call is recorded.
class FakeWindowService final : public WindowService {
 public:
  EditResult<session_window::SessionWindow> load_window(const WindowLoad& load,
                                                        const framework::CancelToken& cancel) override {
    loads.push_back(load);
    if (cancel.cancelled() && !ignore_cancel) return EditWindowError::stale();
    if (auto f = load_failures.find(load.start); f != load_failures.end()) return f->second;
    session_window::SessionWindow w;
    const uint64_t to = load.end + (widen.contains(load.start) ? 1 : 0);
    w.source = {kRigDocument, std::string(to - load.start, 'x'), {}, load.revision, load.start, to, {}};
    w.identity.syntax_version = "1";
    w.identity.index_generation = 1;
    w.metadata = session_window::WindowMetadata{};
    w.document_length = length;
    return w;
  }
  // A jump gets the listed window that holds its offset.
  EditResult<session_window::SessionWindow> locate_window(const WindowLoad& load,
                                                          const framework::CancelToken& cancel) override {
    jumps.push_back(load);
    for (const auto& w : windows)
      if (w.start <= load.start && load.start < w.end) return load_window({load.context, load.revision, w.start, w.end, true}, cancel);
    return EditWindowError::stale();
  }
  EditResult<TailWindows> extend_tail(const TailLoad& load, const framework::CancelToken& cancel) override {
    tails.push_back(load);
    if (cancel.cancelled() && !ignore_cancel) return EditWindowError::stale();
    if (tail_failure) return *tail_failure;
    if (tail_answer) return *tail_answer;
    TailWindows out;
    for (const auto& w : windows)
      if (w.start >= load.from && (!listed_to || w.end <= *listed_to) && out.windows.size() < chunk)
        out.windows.push_back(w);
    out.end_reached = !listed_to && (out.windows.empty() || out.windows.back().end == windows.back().end);
    out.document_length = length;
    out.index_ready = !listed_to && index_ready;
    return out;
  }

  // `count` windows of `size` bytes, each estimated at `height` px.
  void make_windows(size_t count, uint64_t size, float height) {
    windows.clear();
    for (size_t i = 0; i < count; ++i)
      windows.push_back(WindowSlot{"w" + std::to_string(i), 1.0, i * size, (i + 1) * size, 1, height, 1});
    length = count * size;
  }

  // The number of loads of the window starting at `start`.
  size_t loads_of(uint64_t start) const {
    return static_cast<size_t>(std::count_if(loads.begin(), loads.end(), [&](const WindowLoad& l) { return l.start == start; }));
  }

  std::vector<WindowSlot> windows;
  uint64_t length = 0;
  bool ignore_cancel = false;
  std::optional<uint64_t> listed_to;  // the index has listed the document up to here
  size_t chunk = std::numeric_limits<size_t>::max();            // windows per answer at most
  bool index_ready = false;           // answers come from a finished index (unless listed_to)
  std::map<uint64_t, EditWindowError> load_failures;
  std::set<uint64_t> widen;  // these windows come back one byte longer than asked
  std::optional<EditWindowError> tail_failure;
  std::optional<TailWindows> tail_answer;
  std::vector<WindowLoad> loads;
  std::vector<TailLoad> tails;
  std::vector<WindowLoad> jumps;
};

class PaneRig {
 public:
  // A host whose primary view shows [0, own_end) of a document of `count` windows.
  PaneRig(size_t count, uint64_t size, float height, uint64_t own_end, float pane_height = 500.0f)
      : io_(&clock_), fg_(&clock_) {
    framework::App::get().set_foreground(&fg_);
    framework::App::get().set_blocking(&io_);
    service->make_windows(count, size, height);
    primary.show(0, own_end, 1);
    markdown_session::DocumentStatus status;
    status.revision = 1;
    status.length = service->length;
    host_ = std::make_unique<host::DocumentHost>(
        session_calls::SessionContext{}, primary, status,
        host::HostOptions{.session_ready = true, .panes = &panes, .clock = &clock_});
    host_->session().panes[0].scroll_handle.bounds = PaneRect{0, 0, 800, pane_height};
  }
  ~PaneRig() {
    host_.reset();
    pump();
    framework::App::get().set_foreground(nullptr);
    framework::App::get().set_blocking(nullptr);
  }

  host::DocumentHost& host() { return *host_; }
  WindowPane& pane(size_t row = 0) { return host_->session().panes[row]; }
  // Runs loads and their answers until nothing is left that is due now.
  void pump() {
    while (io_.run_until_idle() + fg_.run_until_idle() > 0) {
    }
  }
  // Moves the clock `ms` one millisecond at a time, running what comes due.
  void advance(uint64_t ms) {
    for (uint64_t i = 0; i < ms; ++i) {
      fg_.advance(std::chrono::milliseconds(1));
      pump();
    }
  }
  // Only the foreground: timers come due, loads stay queued.
  void run_foreground(uint64_t ms) { fg_.advance(std::chrono::milliseconds(ms)); }
  size_t run_io() { return io_.run_until_idle(); }
  size_t deliver() { return fg_.run_until_idle(); }
  // Sets the pane's scroll distance (px scrolled down).
  void scroll_to(float distance, size_t row = 0) { pane(row).scroll_handle.offset = -distance; }
  // The views the driver made, in order.
  std::vector<FakePaneView*> made;
  framework::ManualClock& clock() { return clock_; }
  size_t pending_jobs() const { return fg_.pending() + io_.pending(); }

  std::shared_ptr<FakeWindowService> service = std::make_shared<FakeWindowService>();
  PaneViewport panes{service, [this](bool, bool) {
                       auto v = std::make_unique<FakePaneView>(100 + made.size());
                       made.push_back(v.get());
                       return v;
                     }};
  FakePaneView primary{1};

 private:
  framework::ManualClock clock_;
  framework::ManualExecutor io_;
  framework::ManualExecutor fg_;
  std::unique_ptr<host::DocumentHost> host_;
};

}  // namespace kova::viewport::testing
