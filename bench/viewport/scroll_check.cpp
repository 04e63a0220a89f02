// A pane of real editor views scrolled from the top of a large document of real Markdown to its
// end, offscreen, checking the resident limits on the way: the views outside the visible band
// (whose windows are charged by force) never number more than 32 nor hold more than 1 MiB of
// source, and no limit is exceeded once scrolling stops. One JSON line of figures; exit status
// 1 when a check failed.
//
//   KOVA_BENCH_MB=100 KOVA_SCROLL_STEPS=200 bench_viewport_scroll
//
// The pane is 800 x 900 px; each scroll position is held until the pane settles (the loads it
// started are back and the quiet time after the scroll has passed). TMPDIR is where the
// document is written.
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "document_host/bench_files.h"
#include "document_host/harness.h"
#include "editor_view/kova_mark.h"
#include "support/markdown_corpus.h"
#include "viewport/panes/pane_viewport.h"

namespace {

using namespace kova;
using editor_view::KovaMark;
using WallClock = std::chrono::steady_clock;

constexpr float kWidth = 800.0f, kHeight = 900.0f;
constexpr uint64_t kViewLimit = 32, kSourceLimit = 1 << 20;

double seconds_since(WallClock::time_point t) {
  return std::chrono::duration<double>(WallClock::now() - t).count();
}

struct Figures {
  uint64_t max_views = 0, max_outside_views = 0, max_source = 0, max_outside_source = 0;
  uint64_t loads = 0, steps = 0, ticks = 0;
};

// Counts the window loads the driver asks for.
class CountingService final : public viewport::WindowService {
 public:
  host::EditResult<session_window::SessionWindow> load_window(const viewport::WindowLoad& load,
                                                              const framework::CancelToken& cancel) override {
    ++loads;
    return inner.load_window(load, cancel);
  }
  host::EditResult<viewport::TailWindows> extend_tail(const viewport::TailLoad& load,
                                                      const framework::CancelToken& cancel) override {
    return inner.extend_tail(load, cancel);
  }
  viewport::SessionWindowService inner;
  std::atomic<uint64_t> loads{0};
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const uint64_t size = bench::env_megabytes("KOVA_BENCH_MB", 100);
  const char* steps_env = std::getenv("KOVA_SCROLL_STEPS");
  const uint64_t steps = steps_env ? std::strtoull(steps_env, nullptr, 10) : 200;
  const auto started = WallClock::now();

  const auto corpus = bench::markdown_corpus(size);
  if (corpus.text.empty()) {
    std::cerr << "no Markdown found under /usr/share/doc\n";
    return 2;
  }
  const auto path = std::filesystem::temp_directory_path() / "kova-viewport-scroll.md";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(corpus.text.data(), std::streamsize(size));

  auto service = std::make_shared<CountingService>();
  viewport::PaneViewport panes(service, [](bool semantic, bool read_only) -> std::unique_ptr<host::HostedView> {
    auto v = std::make_unique<KovaMark>();
    v->resize(static_cast<int>(kWidth), static_cast<int>(kHeight));
    v->set_read_only(read_only);
    if (!semantic) (void)v->set_source_mode(0);
    return v;
  });
  KovaMark view;
  view.resize(static_cast<int>(kWidth), static_cast<int>(kHeight));
  host::HostHarness h(path, std::nullopt, host::HostOptions{.panes = &panes}, &view);
  if (!h.ok()) {
    std::cerr << h.error() << "\n";
    return 2;
  }
  auto status = session_calls::snapshot(h.context());
  framework::CancelToken token;
  if (!bench::wait_for_index(h.context(), token, status->revision)) {
    std::cerr << "index not ready\n";
    return 2;
  }
  const double ready_s = seconds_since(started);
  auto& host = h.host();
  host.session().panes[0].scroll_handle.bounds = viewport::PaneRect{0, 0, kWidth, kHeight};

  Figures f;
  auto pane = [&]() -> viewport::WindowPane& { return host.session().panes[0]; };
  // What the render pass does: lays the mounted views out at the pane width, so they measure.
  auto lay_out = [&] {
    std::vector<host::HostedView*> views;
    for (const auto& m : pane().mounted) views.push_back(m.view);
    for (auto* v : views)
      if (auto* mark = dynamic_cast<KovaMark*>(v)) mark->layout_document(kWidth);
  };
  auto measure = [&] {
    ++f.ticks;
    const auto totals = resident_budget::ResidentBudget::shared()->totals();
    f.max_views = std::max(f.max_views, totals.views);
    f.max_source = std::max(f.max_source, totals.source_bytes);
    const viewport::WindowPane& p = pane();
    if (p.slots.empty() || p.model.count() != p.slots.size()) return;
    const float top = std::max(p.scroll_handle.distance() - viewport::kPaneTopPadding, 0.0f);
    const size_t last = p.slots.size() - 1;
    const uint64_t from = p.slots[std::min(p.model.window_at(top), last)].start;
    const uint64_t to = p.slots[std::min(p.model.window_at(top + kHeight), last)].end;
    uint64_t views = 0, source = 0;
    for (const auto& m : p.mounted) {
      const auto* w = viewport::mounted_window(m);
      if (!w || (w->window_start < to && w->window_end > from)) continue;
      ++views;
      source += w->window_end - w->window_start;
    }
    f.max_outside_views = std::max(f.max_outside_views, views);
    f.max_outside_source = std::max(f.max_outside_source, source);
  };
  // Holds the position until the pane is idle: no load in flight, no step pending.
  auto settle = [&](uint64_t at_least_ms) {
    for (uint64_t ms = 0; ms < 20000; ms += 20) {
      lay_out();
      h.advance(20);
      lay_out();
      measure();
      const auto& p = pane();
      if (ms >= at_least_ms && !p.busy && !p.viewport_timer.active() && !p.idle_timer.active()) return;
    }
  };
  settle(400);
  std::optional<std::string> error = pane().load_error;
  const auto scroll_started = WallClock::now();
  for (uint64_t k = 1; k <= steps && !error; ++k) {
    viewport::WindowPane& p = pane();
    const float total = p.model.offset_of(p.model.count()) + viewport::kPaneTopPadding;
    const float max_offset = std::max(total - kHeight, 0.0f);
    p.scroll_handle.max_offset = max_offset;
    p.scroll_handle.offset = -max_offset * static_cast<float>(k) / static_cast<float>(steps);
    panes.schedule_pane_viewport(host, 0, viewport::kUserDelayMs);
    settle(400);
    ++f.steps;
    if (pane().load_error) error = pane().load_error;
  }
  const double scroll_s = seconds_since(scroll_started);
  settle(1000);
  const bool over_after = resident_budget::over_limits(pane().budget);
  f.loads = service->loads;

  const bool ok = !error && f.max_outside_views <= kViewLimit && f.max_outside_source <= kSourceLimit && !over_after &&
                  f.steps == steps;
  nlohmann::ordered_json out{{"document_bytes", size},
                             {"corpus_files", corpus.files},
                             {"index_ready_s", ready_s},
                             {"slots", pane().slots.size()},
                             {"complete", pane().complete},
                             {"steps", f.steps},
                             {"ticks", f.ticks},
                             {"loads", f.loads},
                             {"scroll_s", scroll_s},
                             {"max_views", f.max_views},
                             {"max_views_outside_band", f.max_outside_views},
                             {"max_source_bytes", f.max_source},
                             {"max_source_bytes_outside_band", f.max_outside_source},
                             {"over_limits_after", over_after},
                             {"error", error.value_or("")},
                             {"ok", ok}};
  std::cout << out.dump() << std::endl;
  return ok ? 0 : 1;
}
