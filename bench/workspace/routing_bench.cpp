// Routing open requests across windows: 64 requests offered past three other workspace windows
// (each asked whether a tab, a load or a pending restore holds the document), beside the
// window's own queue alone (64 pushes, then one drain of 64).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/executor.h"
#include "framework/window.h"
#include "library/library.h"
#include "workspace/workspace.h"

namespace {

using namespace kova;
namespace fs = std::filesystem;

// Measures the lookup across windows apart from the queue's own cost. Only the routing benchmark
// calls setup(), which builds the application and its windows on first use and keeps them for the
// whole process; the two queue benchmarks work on local queues. All three take the same batch from
// requests(), so their us_per_request counters can be compared.
constexpr int kRequests = 64;
constexpr int kOtherWindows = 3;

struct Setup {
  // QApplication keeps referring to argc and argv, so they live beside it as members; argv[0]
  // points into name.
  int argc = 1;
  char name[8] = "bench";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QApplication> app;
  framework::ManualExecutor foreground, blocking;
  std::vector<workspace::Workspace*> windows;
  Setup() {
    // Must precede the QApplication, which picks its platform plugin when constructed. A platform
    // set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The process id keeps runs at the same time in separate data folders.
    const fs::path data = fs::temp_directory_path() / ("kova-routing-bench-" + std::to_string(::getpid()));
    fs::create_directories(data);
    setenv("KOVA_DATA_DIR", data.c_str(), 1);
    app = std::make_unique<QApplication>(argc, argv);
    auto& a = framework::App::get();
    a.set_foreground(&foreground);
    a.set_blocking(&blocking);
    // The library's request handler returns an empty outcome, so no stored data enters the
    // measurement.
    a.set_global<std::shared_ptr<library::Library>>(std::make_shared<library::Library>(
        [](const library::LibraryRequest&) { return library::RequestOutcome{}; }, blocking, foreground));
    // The bound is inclusive: window 0 asks and windows 1 to 3 are the others. Each of the four
    // gets 8 loads, which makes 3 x 8 = 24 non-matching paths in the other windows.
    for (int i = 0; i <= kOtherWindows; ++i) {
      workspace::Workspace* ws = nullptr;
      // The callback has to run before open_window returns, because ws is dereferenced right after
      // it.
      framework::open_window(framework::WindowOptions{}, [&](framework::Window& w) {
        ws = new workspace::Workspace({}, w);
        return ws;
      });
      // Each other window is busy with loads of documents that are not asked for.
      for (int j = 0; j < 8; ++j)
        ws->routing_record().in_flight_opens.push_back({.path = data / ("w" + std::to_string(i) + "-" + std::to_string(j) + ".md")});
      windows.push_back(ws);
    }
  }
};
Setup& setup() {
  static Setup s;
  return s;
}

// None of these paths matches a load set up above, since those lie in the temporary folder.
std::vector<document_transitions::OpenRequest> requests() {
  std::vector<document_transitions::OpenRequest> out;
  for (int i = 0; i < kRequests; ++i)
    out.push_back({.path = fs::path("/home/u/notes/doc-" + std::to_string(i) + ".md"), .choose_window = true});
  return out;
}

void BM_RouteRequestsPastThreeWindows(benchmark::State& st) {
  auto& s = setup();
  workspace::Workspace* asking = s.windows.front();
  const auto batch = requests();
  int taken = 0;
  for (auto _ : st) {
    for (const auto& r : batch)
      taken += document_transitions::find_window_with_document(asking->transition_host(), r, {*r.path}) ? 1 : 0;
  }
  // The benchmark stands for the case where no window holds the document; a single hit would mean
  // that something else was timed.
  if (taken != 0) st.SkipWithError("another window took a request");
  // Rate and invert together give seconds per request: 1000 iterations are 64000 requests, and
  // over 0.064 s that comes to 1e-6, one microsecond.
  st.counters["us_per_request"] =
      benchmark::Counter(static_cast<double>(st.iterations()) * kRequests, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RouteRequestsPastThreeWindows)->Unit(benchmark::kMicrosecond);

void BM_OpenQueuePush(benchmark::State& st) {
  const auto batch = requests();
  for (auto _ : st) {
    // A new queue per iteration makes each batch start from empty; its construction and
    // destruction are part of the time.
    document_transitions::OpenQueue q;
    for (const auto& r : batch) benchmark::DoNotOptimize(q.push(r));
  }
  st.counters["us_per_request"] =
      benchmark::Counter(static_cast<double>(st.iterations()) * kRequests, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OpenQueuePush)->Unit(benchmark::kMicrosecond);

void BM_OpenQueueDrain(benchmark::State& st) {
  const auto batch = requests();
  size_t handed = 0;
  for (auto _ : st) {
    // Draining empties the queue, so it is refilled for every iteration with the clock stopped.
    st.PauseTiming();
    document_transitions::OpenQueue q;
    for (const auto& r : batch) (void)q.push(r);
    st.ResumeTiming();
    // Summing the path lengths makes use of each request handed over. A full drain adds 10 x 22 +
    // 54 x 23 = 1462.
    q.drain([] { return false; },
            [&handed](document_transitions::OpenRequest r) { handed += r.path->native().size(); });
  }
  benchmark::DoNotOptimize(handed);
  st.counters["us_per_request"] =
      benchmark::Counter(static_cast<double>(st.iterations()) * kRequests, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OpenQueueDrain)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
