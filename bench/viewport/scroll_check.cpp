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
#include "window_panes/pane_viewport.h"
#include "window_panes/scroll_walk.h"

namespace {

using namespace kova;
using editor_view::KovaMark;
using WallClock = std::chrono::steady_clock;

constexpr float kWidth = 800.0f, kHeight = 900.0f;

double seconds_since(WallClock::time_point t) {
  return std::chrono::duration<double>(WallClock::now() - t).count();
}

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

  const auto lay_out = [&] {
    std::vector<host::HostedView*> views;
    for (const auto& m : host.session().panes[0].mounted) views.push_back(m.view);
    for (auto* v : views)
      if (auto* mark = dynamic_cast<KovaMark*>(v)) mark->layout_document(kWidth);
  };
  const auto scroll_started = WallClock::now();
  const viewport::ScrollFigures f =
      viewport::walk_pane_to_end(h, panes, {.steps = steps, .width = kWidth, .height = kHeight}, lay_out);
  const double scroll_s = seconds_since(scroll_started);
  const bool ok = f.within_limits() && f.steps == steps;
  nlohmann::ordered_json out{{"document_bytes", size},
                             {"corpus_files", corpus.files},
                             {"index_ready_s", ready_s},
                             {"slots", f.slots},
                             {"complete", f.complete},
                             {"steps", f.steps},
                             {"ticks", f.ticks},
                             {"loads", service->loads.load()},
                             {"scroll_s", scroll_s},
                             {"max_views", f.max_views},
                             {"max_views_outside_band", f.max_views_outside_band},
                             {"max_source_bytes", f.max_source_bytes},
                             {"max_source_bytes_outside_band", f.max_source_outside_band},
                             {"over_limits_after", f.over_limits_after},
                             {"error", f.error.value_or("")},
                             {"ok", ok}};
  std::cout << out.dump() << std::endl;
  return ok ? 0 : 1;
}
