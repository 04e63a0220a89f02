// The sweep of a removal in one window: forget_removed_paths over 500 open tabs and 64 queued
// requests (a removed folder that holds none of them, so every iteration sees the same window),
// beside the component-wise comparisons alone over the same paths, in the same run.
//
//   build/test/bench/workspace/bench_workspace_upkeep --benchmark_min_time=0.5s
#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "app/app_data.h"
#include "document_host/document_host.h"
#include "framework/app.h"
#include "framework/executor.h"
#include "framework/window.h"
#include "popovers/dialogs.h"
#include "explorer_panel/explorer_steps.h"
#include "workspace/workspace.h"

namespace {

using namespace kova;
namespace fs = std::filesystem;

// Times a removal sweep that finds nothing to remove, so the window can be reused without being
// rebuilt. UpkeepWindow opens the tabs, then fills the queue and leaves it waiting, and records
// every path involved in paths. One benchmark runs the sweep on the window, the other runs just
// the path test over paths, and the gap between them is the cost of the sweep's remaining work.
// Both reach the window through g_window, which main() sets before the run.
constexpr int kTabs = 500;
// As many requests as the queue takes at a time, so the sweep meets a full queue.
constexpr int kQueued = 64;

struct UpkeepWindow {
  fs::path root;
  framework::ManualExecutor foreground, blocking;
  QPointer<framework::Window> window;
  workspace::Workspace* ws = nullptr;
  std::vector<fs::path> paths;  // every tab's and request's path

  UpkeepWindow() {
    std::string tmpl = (fs::temp_directory_path() / "kova-upkeep-bench-XXXXXX").string();
    // Without a private folder there is nothing sensible to measure, so a failure ends the
    // process.
    if (!::mkdtemp(tmpl.data())) std::abort();
    root = tmpl;
    ::setenv("KOVA_DATA_DIR", (root / "data").c_str(), 1);
    auto& app = framework::App::get();
    app.start();
    app.set_foreground(&foreground);
    app.set_blocking(&blocking);
    dialogs::install_prompt_builder();
    std::vector<fs::path> files;
    for (int i = 0; i < kTabs; ++i) {
      const fs::path p = root / ("notes" + std::to_string(i % 10)) / ("d" + std::to_string(i) + ".md");
      fs::create_directories(p.parent_path());
      std::ofstream(p) << "# " << i << "\n";
      files.push_back(p);
    }
    // Starts with the 500 tab paths; the queued ones are added below, 564 in all.
    paths = files;
    window = framework::open_window(framework::WindowOptions{}, [&](framework::Window& w) {
      ws = new workspace::Workspace({}, w);
      return ws;
    });
    settle();
    // The queue takes 64 requests at a time.
    for (size_t i = 0; i < files.size(); i += 60) {
      for (size_t j = i; j < std::min(files.size(), i + 60); ++j)
        (void)ws->enqueue_open_request(document_transitions::OpenRequest{.path = files[j]});
      // The queue has to be emptied after each batch of 60, or the following one would not fit.
      ws->process_open_queue();
      settle();
    }
    // Pushed only after the last process_open_queue() and settle(), so that they stay queued
    // during the measurement. No files are written for them.
    for (int i = 0; i < kQueued; ++i) {
      const fs::path p = root / "queued" / ("q" + std::to_string(i) + ".md");
      (void)ws->routing_record().open_queue.push(document_transitions::OpenRequest{.path = p});
      paths.push_back(p);
    }
  }
  ~UpkeepWindow() {
    // Drops the waiting requests while ws is still valid, so that closing the window and the
    // settle() after it do not meet 64 requests for files that do not exist.
    ws->routing_record().open_queue.clear();
    delete window.data();
    // Runs whatever closing the window queued, before the executors are detached and then
    // destroyed with this object.
    settle();
    auto& app = framework::App::get();
    app.set_foreground(nullptr);
    app.set_blocking(nullptr);
    (void)app_data::remove_tree(root);
  }
  void settle() {
    for (int i = 0; i < 100000; ++i) {
      // Both counts must be zero in the same pass, because work run on one executor may hand more
      // to the other.
      QApplication::processEvents();
      if (blocking.run_until_idle() + foreground.run_until_idle() == 0) return;
    }
  }
};

UpkeepWindow* g_window = nullptr;  // made by main() for the run
// Valid only between the assignment in main() and the reset after the run.
UpkeepWindow& window() { return *g_window; }

// The removed folder's name shares its first letters with every tab's folder.
explorer_panel::RemovedPaths removal(const UpkeepWindow& w) { return {w.root / "notes", {}, true}; }

void BM_ForgetRemovedPaths(benchmark::State& state) {
  auto& w = window();
  // A window with fewer tabs would make the sweep look cheaper than it is.
  if (w.ws->tabs_record().tabs.size() != kTabs) {
    state.SkipWithError("the tabs did not open");
    return;
  }
  // Built once outside the loop, so that joining the path is not timed.
  const auto removed = removal(w);
  for (auto _ : state) w.ws->upkeep().forget_removed_paths(removed);
  // Read after the loop, so these also show whether the sweep left the window whole: 500 tabs and
  // 64 queued requests are expected.
  state.counters["tabs"] = static_cast<double>(w.ws->tabs_record().tabs.size());
  state.counters["queued"] = static_cast<double>(w.ws->routing_record().open_queue.size());
}
BENCHMARK(BM_ForgetRemovedPaths)->Unit(benchmark::kMicrosecond);

void BM_ComponentComparisonsAlone(benchmark::State& state) {
  auto& w = window();
  const auto removed = removal(w);
  for (auto _ : state) {
    size_t hits = 0;
    // A tab path such as notes3/d3.md begins with the letters of notes, yet its folder is a
    // different component, so it does not lie in the removed folder. The queued paths differ from
    // the first letter of their folder.
    for (const auto& p : w.paths) hits += explorer_panel::is_affected(removed, p);
    // Keeps the compiler from dropping comparisons whose result is otherwise unused.
    benchmark::DoNotOptimize(hits);
  }
  state.counters["paths"] = static_cast<double>(w.paths.size());
}
BENCHMARK(BM_ComponentComparisonsAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qargc = 1;
  char name[] = "bench_workspace_upkeep";
  char* qargv[] = {name, nullptr};
  QApplication qapp(qargc, qargv);
  benchmark::Initialize(&argc, argv);
  // Needs the QApplication above, since the constructor opens a window and processes events.
  auto upkeep = std::make_unique<UpkeepWindow>();
  g_window = upkeep.get();
  benchmark::RunSpecifiedBenchmarks();
  // Must happen before main() returns and qapp is destroyed; from here on g_window dangles, and no
  // benchmark runs any more.
  upkeep.reset();
  benchmark::Shutdown();
  return 0;
}
