// One frame of a window prompt (the whole panel laid out and painted, as every frame while it
// shows): the unsaved-changes question, and an update prompt whose release notes are 16 KB of
// Debian's documentation Markdown; and the one-time parse of those notes into link runs.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "app/motion.h"
#include "app/settings.h"
#include "framework/app.h"
#include "framework/executor.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "popovers/confirmation.h"
#include "popovers/dialogs.h"
#include "popovers/release_notes.h"
#include "popovers/secondary.h"
#include "support/markdown_corpus.h"

namespace {

using namespace kova;

// Times the rebuild of a prompt panel on a live Qt window, and the extraction of link URLs from
// Markdown notes. One application, manual clock, window and notes text are built on first use and
// shared by the benchmarks. A frame benchmark opens its prompt, moves the clock on, times
// rebuild_hit_boxes on the open view, then clears the prompt before the next benchmark opens its
// own.
struct Setup {
  // QApplication keeps references to argc and argv, so they are members that live as long as qapp
  // and are declared before it.
  int argc = 1;
  char name[8] = "bench";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QApplication> qapp;
  framework::ManualClock clock;
  // Holds the address of clock, so clock must stay declared above it.
  framework::ManualExecutor foreground{&clock};
  framework::Window* window = nullptr;
  std::string notes;
  Setup() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qapp = std::make_unique<QApplication>(argc, argv);
    auto& app = framework::App::get();
    app.set_clock(&clock);
    app.set_foreground(&foreground);
    app.set_global<MotionPreference>(MotionPreference{false});
    app.set_global<Settings>(Settings::from_document(std::nullopt));
    i18n::set_interface_language("en-US");
    dialogs::install_prompt_builder();
    window = new framework::Window(framework::WindowOptions{});
    window->show();
    notes = bench::markdown_corpus(16e3).text.substr(0, 16000);
  }
  dialogs::Confirmation* view() { return dynamic_cast<dialogs::Confirmation*>(window->prompt_view()); }
  // Run after the timed loop; any figure read from the view must be taken before this, since the
  // view is deleted here.
  void clear() {
    delete window->prompt_view();
    clock.advance(std::chrono::seconds(1));
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_UnsavedFrame(benchmark::State& state) {
  auto& s = setup();
  auto asked = dialogs::close_document_prompt(LocalizedMessage::raw("Quarterly plan.md"), false, *s.window);
  // The manual clock is not moved inside the loop, so every timed rebuild sees the same instant,
  // one second after opening.
  s.clock.advance(std::chrono::seconds(1));
  for (auto _ : state) s.view()->rebuild_hit_boxes();
  s.clear();
}

void BM_UpdateFrameWithReleaseNotes(benchmark::State& state) {
  auto& s = setup();
  secondary::SecondaryPrompt p;
  p.title = LocalizedMessage::raw("Kova 1.4 is available");
  p.actions = {{LocalizedMessage::raw("Later"), 0, 52}, {LocalizedMessage::raw("Download"), 1, 2}};
  p.release_notes = s.notes;
  p.style = 4;
  auto opened = secondary::open_prompt(std::move(p), *s.window);
  s.clock.advance(std::chrono::seconds(1));
  for (auto _ : state) s.view()->rebuild_hit_boxes();
  // Counts the entries of release_note_links, read while the view still exists.
  state.counters["blocks"] = static_cast<double>(s.view()->release_note_links().size());
  s.clear();
}

void BM_CollectLinkUrls(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) benchmark::DoNotOptimize(links::collect_link_urls(s.notes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.notes.size()));
}

BENCHMARK(BM_UnsavedFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateFrameWithReleaseNotes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollectLinkUrls)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
