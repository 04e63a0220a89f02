// The tab strip's entries of one window, built once per frame: the strip's group entries over 500 open
// tabs (every tenth group a pair, 200 favourites in the library), beside building its map of tab
// ids alone, in the same run.
//
//   build/test/bench/workspace/bench_workspace_strip_entries --benchmark_min_time=0.5s
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <unordered_map>

#include "app/app_data.h"
#include "framework/app.h"
#include "framework/executor.h"
#include "framework/window.h"
#include "popovers/dialogs.h"
#include "workspace/workspace.h"

namespace {

using namespace kova;
namespace fs = std::filesystem;

// Builds one real window with its tabs, groups and favourites, then times work on that unchanging
// state. main() creates the StripWindow after the QApplication and publishes it through g_window,
// which both benchmarks read. During set-up, work handed to the two executors is run by settle(),
// so each step that opens something is followed by it. The map benchmark gives the floor against
// which the entries are judged.
constexpr int kTabs = 500;
// Favourites take the files at index 2 * i, so the last is 398; twice this number must stay within
// kTabs.
constexpr int kFavorites = 200;

struct StripWindow {
  fs::path root;
  framework::ManualExecutor foreground, blocking;
  QPointer<framework::Window> window;
  workspace::Workspace* ws = nullptr;

  StripWindow() {
    std::string tmpl = (fs::temp_directory_path() / "kova-strip-bench-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so tmpl is writable and root is read from it
    // afterwards.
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
      // Spreads the files over ten folders of 50 each: i = 123 gives notes3/d123.md.
      const fs::path p = root / ("notes" + std::to_string(i % 10)) / ("d" + std::to_string(i) + ".md");
      fs::create_directories(p.parent_path());
      // The temporary stream closes at the end of the statement, so the file is complete before a
      // tab opens it.
      std::ofstream(p) << "# " << i << "\n";
      files.push_back(p);
    }
    // Favourites: every other document up to 200 of them.
    app.set_global<std::shared_ptr<library::Library>>(std::make_shared<library::Library>(
        [files](const library::LibraryRequest&) {
          // The handler holds its own copy of files because it lives on in the library after the
          // constructor's local vector is gone.
          library::RequestOutcome out;
          for (int i = 0; i < kFavorites; ++i) out.snapshot.favorites.push_back({files[2 * i], 1, false});
          return out;
        },
        blocking, foreground));
    window = framework::open_window(framework::WindowOptions{}, [&](framework::Window& w) {
      ws = new workspace::Workspace({}, w);
      return ws;
    });
    settle();
    // Asks the library for the favourites; the settle() calls in the loop below run the work this
    // queues.
    ws->identity().library->enqueue_request({.kind = library::LibraryRequest::Kind::Refresh});
    // Opens in batches of 60 with the queue emptied in between: 500 files take nine rounds, the
    // last holding 20.
    for (size_t i = 0; i < files.size(); i += 60) {
      for (size_t j = i; j < std::min(files.size(), i + 60); ++j)
        (void)ws->enqueue_open_request(document_transitions::OpenRequest{.path = files[j]});
      ws->process_open_queue();
      settle();
    }
    // Every tenth group becomes a pair with the group after it.
    auto& groups = ws->tabs_record().groups;
    comparison::GroupList paired;
    for (size_t i = 0; i < groups.size(); ++i) {
      // Groups 0 and 1 become a pair, 2 to 9 stay as they are, then 10 and 11 pair up. Starting
      // from 500 groups this leaves 50 pairs and 400 others, 450 in all. A last group without a
      // successor is copied unchanged.
      if (i % 10 == 0 && i + 1 < groups.size()) {
        paired.push_back({comparison::ComparisonGroup::Kind::Pair, groups[i].left, groups[i + 1].left,
                          groups[i].left, 0.5f});
        // Skips the partner, which would otherwise appear a second time as a group of its own.
        ++i;
      } else {
        paired.push_back(groups[i]);
      }
    }
    groups = std::move(paired);
  }
  // The order matters: the window goes first, and settle() then runs what its closing left behind
  // while the executors are still installed. The library, which was given those executors, leaves
  // the app before they are detached, and the folder is removed last.
  ~StripWindow() {
    delete window.data();
    settle();
    auto& app = framework::App::get();
    app.remove_global<std::shared_ptr<library::Library>>();
    app.set_foreground(nullptr);
    app.set_blocking(nullptr);
    (void)app_data::remove_tree(root);
  }
  // Alternates Qt events and both executors, since either can create work for the other, and stops
  // after a pass in which the executors ran nothing. The cap bounds work that keeps renewing
  // itself; reaching it is not reported.
  void settle() {
    for (int i = 0; i < 100000; ++i) {
      QApplication::processEvents();
      if (blocking.run_until_idle() + foreground.run_until_idle() == 0) return;
    }
  }
};

StripWindow* g_window = nullptr;  // made by main() for the run

void BM_TabStripEntries(benchmark::State& state) {
  auto& w = *g_window;
  // Set-up does not report a tab that failed to open, so the count is checked here before a
  // smaller strip gets timed.
  if (w.ws->tabs_record().tabs.size() != kTabs) {
    state.SkipWithError("the tabs did not open");
    return;
  }
  size_t favorites = 0;
  for (auto _ : state) {
    auto entries = w.ws->tab_strip_steps().group_entries();
    benchmark::DoNotOptimize(entries.data());
    // Reset per iteration so that the counter shows the favourites of one frame and not a running
    // sum.
    favorites = 0;
    for (const auto& e : entries) favorites += e.favorite;
  }
  state.counters["groups"] = static_cast<double>(w.ws->tabs_record().groups.size());
  state.counters["favorites"] = static_cast<double>(favorites);
}
BENCHMARK(BM_TabStripEntries)->Unit(benchmark::kMicrosecond);

void BM_TabIdMapAlone(benchmark::State& state) {
  auto& w = *g_window;
  const auto& tabs = w.ws->tabs_record().tabs;
  for (auto _ : state) {
    std::unordered_map<uint64_t, size_t> index_of;
    // Reserving up front keeps rehashing out of the baseline.
    index_of.reserve(tabs.size());
    for (size_t i = 0; i < tabs.size(); ++i) index_of.emplace(tabs[i].tab_id, i);
    benchmark::DoNotOptimize(index_of.size());
  }
  state.counters["tabs"] = static_cast<double>(tabs.size());
}
BENCHMARK(BM_TabIdMapAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt gets its own argument list, which leaves the real one to the benchmark flags.
  int qargc = 1;
  char name[] = "bench_workspace_strip_entries";
  char* qargv[] = {name, nullptr};
  QApplication qapp(qargc, qargv);
  benchmark::Initialize(&argc, argv);
  auto strip = std::make_unique<StripWindow>();
  g_window = strip.get();
  benchmark::RunSpecifiedBenchmarks();
  // Torn down explicitly while the QApplication still exists, because the destructor processes
  // events.
  strip.reset();
  benchmark::Shutdown();
  return 0;
}
