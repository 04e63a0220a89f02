// A key from QKeyEvent to the editor's action handler, beside the same event delivered to a bare
// QWidget, in one offscreen window with the application's key dispatcher and the editor's
// built-in bindings:
//   KeyToAction    Right sent to the focused editor (a few lines of text) until a capture
//                  handler of "editor::MoveRight" on its window runs; µs per key, p50 and p99;
//                  the whole press (the view's caret move included) is reported beside it;
//   BareWidgetKey  the same QKeyEvent sent to a plain QWidget that is not focused: Qt's
//                  delivery and the dispatcher's first look, nothing more.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "editor_view/kova_mark.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "editing/key_bindings.h"

namespace {

using namespace kova;
using KeyClock = std::chrono::steady_clock;
constexpr int kKeys = 2000;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

struct KeyBench {
  QWidget window;
  editor_view::KovaMark* view = new editor_view::KovaMark(&window);
  QWidget bare;
  KeyClock::time_point reached;

  KeyBench() {
    framework::App::get().start();
    editing::register_builtin_key_bindings();
    window.resize(640, 480);
    view->resize(640, 480);
    session_window::SessionWindow w;
    std::string text;
    for (int i = 0; i < 40; ++i) text += "A line of plain text for the caret to walk along.\n";
    w.source.document_id = "bench";
    w.source.revision = 1;
    w.source.to = text.size();
    w.source.text = std::move(text);
    w.identity = {"bench", 1, 1};
    w.metadata = session_window::WindowMetadata{};
    view->install_host_window(std::move(w), 1, true, host::Selection{0, 0});
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    view->setFocus();
    QApplication::processEvents();
    view->ensure_layout();
    framework::on_action(
        &window, "editor::MoveRight",
        [this](const framework::Action&, const framework::DispatchContext&) {
          reached = KeyClock::now();
          return false;
        },
        framework::Phase::Capture);
  }
};

// Made and dropped by main, inside the QApplication's life.
KeyBench* bench = nullptr;

KeyBench& setup() { return *bench; }

void KeyToAction(benchmark::State& state) {
  auto& b = setup();
  std::vector<double> to_handler, whole;
  for (auto _ : state) {
    for (int i = 0; i < kKeys; ++i) {
      if (i % 40 == 0) b.view->set_selection_from_host(0, 0);  // stay inside the first line
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
      const auto t0 = KeyClock::now();
      QApplication::sendEvent(b.view, &press);
      const auto t1 = KeyClock::now();
      if (b.reached < t0) return state.SkipWithError("the key did not reach the editor's action");
      to_handler.push_back(std::chrono::duration<double, std::micro>(b.reached - t0).count());
      whole.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
  }
  state.counters["p50_us"] = percentile(to_handler, 0.5);
  state.counters["p99_us"] = percentile(to_handler, 0.99);
  state.counters["press_p50_us"] = percentile(whole, 0.5);
}

void BareWidgetKey(benchmark::State& state) {
  auto& b = setup();
  std::vector<double> times;
  for (auto _ : state) {
    for (int i = 0; i < kKeys; ++i) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
      const auto t0 = KeyClock::now();
      QApplication::sendEvent(&b.bare, &press);
      times.push_back(std::chrono::duration<double, std::micro>(KeyClock::now() - t0).count());
    }
  }
  state.counters["p50_us"] = percentile(times, 0.5);
  state.counters["p99_us"] = percentile(times, 0.99);
}

BENCHMARK(KeyToAction)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BareWidgetKey)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  auto keys = std::make_unique<KeyBench>();
  bench = keys.get();
  benchmark::RunSpecifiedBenchmarks();
  bench = nullptr;
  keys.reset();
  benchmark::Shutdown();
  return 0;
}
