// Key to painted frame in the editor view, in one offscreen KovaMark over a document host whose
// window holds about 32 KiB of real Markdown (Debian's documentation, bench/support):
//   KeyToFrame       a key press with text, then the view rendered into an image (layout of the
//                    edited window, paint); p50 and p99 over a few hundred keys;
//   PreeditToFrame   an input-method pre-edit update, then the same render;
//   WarmRenderPaint  beside them in the same run: the cache dropped, then one render of the
//                    window with the paragraph layouts of the previous tree, and its paint.
//   DragMotion       a selection drag: one pointer motion with the button held (hit test, selection
//                    and caret update, no paint), beside OffsetAtPoint, the tree's hit test alone
//                    at the same points; microseconds per event.
// Confirmations from the host run between keys, outside the measured time.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "document_host/harness.h"
#include "editor_view/kova_mark.h"
#include "support/markdown_corpus.h"

namespace {

using namespace kova;
using Clock = std::chrono::steady_clock;

constexpr size_t kWindowBytes = 31 * 1024;  // room for the typed keys below the group budget
constexpr int kKeys = 400;

struct ViewBench {
  std::filesystem::path folder;
  editor_view::KovaMark view;
  std::unique_ptr<host::HostHarness> host;
  QImage frame;
  std::string error;

  ViewBench() {
    folder = std::filesystem::temp_directory_path() / ("kova-view-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "data");
    setenv("KOVA_DATA_DIR", (folder / "data").c_str(), 1);
    auto corpus = bench::markdown_corpus(4 * kWindowBytes);
    if (corpus.text.empty()) {
      error = "no Markdown under /usr/share/doc (KOVA_MD_CORPUS_DIRS)";
      return;
    }
    // The host cuts a window at 64 blocks: the corpus's larger blocks (no fences, which blank
    // lines would cut apart), in order, until the window is full.
    std::string text;
    for (size_t at = 0, blocks = 0; at < corpus.text.size() && blocks < 60;) {
      size_t end = corpus.text.find("\n\n", at);
      end = end == std::string::npos ? corpus.text.size() : end + 2;
      const std::string_view block(corpus.text.data() + at, end - at);
      at = end;
      if (block.size() < 480 || block.find("```") != std::string_view::npos || block.find("~~~") != std::string_view::npos)
        continue;
      if (text.size() + block.size() > kWindowBytes) break;
      text += block;
      ++blocks;
    }
    const auto path = folder / "window.md";
    std::ofstream(path, std::ios::binary) << text;
    view.resize(800, 900);
    view.show();
    host = std::make_unique<host::HostHarness>(path, std::nullopt, host::HostOptions{}, &view);
    if (!host->ok()) {
      error = host->error();
      return;
    }
    host->host().request_window_at(0, host::Selection{0, 0}, true);
    host->wait();
    view.setFocus();
    // The caret at the end of a paragraph in the middle of the window.
    const auto& model = *view.record().projection.window_model;
    const auto& w = *model.text;
    uint64_t at = w.find("\n\n", w.size() / 2);
    if (at == std::string::npos) at = w.size() / 2;
    while (at > 0 && (static_cast<unsigned char>(w[at]) & 0xC0) == 0x80) --at;
    view.set_selection_from_host(model.identity.window_start + at, model.identity.window_start + at);
    frame = QImage(view.size(), QImage::Format_ARGB32_Premultiplied);
    render();
  }
  ~ViewBench() {
    host.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  uint64_t window_bytes() const { return view.record().projection.window_model->length(); }
  void render() {
    frame.fill(Qt::transparent);
    view.render(&frame);
  }
};

// Kept to the end of the process: a widget must not outlive the application at exit.
ViewBench& setup() {
  static auto* b = new ViewBench;
  return *b;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void report(benchmark::State& state, std::vector<double> samples, uint64_t window) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) { return samples[std::min(samples.size() - 1, static_cast<size_t>(q * samples.size()))]; };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p99_ms"] = at(0.99);
  state.counters["samples"] = static_cast<double>(samples.size());
  state.counters["window_bytes"] = static_cast<double>(window);
}

void KeyToFrame(benchmark::State& state) {
  auto& b = setup();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  std::vector<double> samples;
  for (auto _ : state) {
    for (int i = 0; i < kKeys; ++i) {
      const QString key(QChar(u'a' + i % 26));
      const auto t0 = Clock::now();
      QKeyEvent press(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, key);
      QApplication::sendEvent(&b.view, &press);
      b.render();
      samples.push_back(ms(Clock::now() - t0));
      b.host->wait();
    }
  }
  if (b.view.record().projection.host_ahead) state.SkipWithError("a key was handed over to the host");
  if (b.window_bytes() < 28 * 1024) state.SkipWithError("the host cut a window below 28 KiB");
  report(state, std::move(samples), b.window_bytes());
}

void PreeditToFrame(benchmark::State& state) {
  auto& b = setup();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  std::vector<double> samples;
  const QString pinyin = QStringLiteral("zhongwenshurufa");
  for (auto _ : state) {
    for (int i = 0; i < kKeys; ++i) {
      const int n = 1 + i % pinyin.size();
      const auto t0 = Clock::now();
      QInputMethodEvent preedit(pinyin.left(n), {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, n, 1)});
      QApplication::sendEvent(&b.view, &preedit);
      b.render();
      samples.push_back(ms(Clock::now() - t0));
      if (n == pinyin.size()) {
        QInputMethodEvent cancel;  // no pre-edit, no commit: the composition ends without text
        QApplication::sendEvent(&b.view, &cancel);
        b.host->wait();
      }
    }
  }
  report(state, std::move(samples), b.window_bytes());
}

void WarmRenderPaint(benchmark::State& state) {
  auto& b = setup();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  std::vector<double> samples;
  for (auto _ : state) {
    for (int i = 0; i < 50; ++i) {
      b.view.invalidate_layout_cache();
      const auto t0 = Clock::now();
      b.render();
      samples.push_back(ms(Clock::now() - t0));
    }
  }
  report(state, std::move(samples), b.window_bytes());
}

// ---- Pointer drags ----
// Points over the visible text, top to bottom and back, in view coordinates.
std::vector<QPointF> drag_bench_points() {
  std::vector<QPointF> out;
  for (int i = 0; i < 2000; ++i) {
    const int step = i % 400, y = step < 200 ? step : 400 - step;
    out.emplace_back(60 + (i * 37) % 600, 40 + y * 4);
  }
  return out;
}

void report_us(benchmark::State& state, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) { return samples[std::min(samples.size() - 1, static_cast<size_t>(q * samples.size()))]; };
  state.counters["p50_us"] = at(0.50) * 1000;
  state.counters["p99_us"] = at(0.99) * 1000;
  state.counters["samples"] = static_cast<double>(samples.size());
}

void DragMotion(benchmark::State& state) {
  auto& b = setup();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  b.render();
  const auto points = drag_bench_points();
  std::vector<double> samples;
  for (auto _ : state) {
    QMouseEvent down(QEvent::MouseButtonPress, points.front(), b.view.mapToGlobal(points.front()), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&b.view, &down);
    for (const QPointF& p : points) {
      QMouseEvent move(QEvent::MouseMove, p, b.view.mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      const auto t0 = Clock::now();
      QApplication::sendEvent(&b.view, &move);
      samples.push_back(ms(Clock::now() - t0));
    }
    QMouseEvent up(QEvent::MouseButtonRelease, points.back(), b.view.mapToGlobal(points.back()), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&b.view, &up);
  }
  if (!b.view.record().layout_cache_matches_model()) state.SkipWithError("the drag ran without a current layout");
  report_us(state, std::move(samples));
}

void OffsetAtPoint(benchmark::State& state) {
  auto& b = setup();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  b.render();
  const auto points = drag_bench_points();
  const auto& tree = *b.view.record().render_tree;
  const auto& bounds = *b.view.record().bounds;
  std::vector<double> samples;
  for (auto _ : state) {
    for (const QPointF& p : points) {
      const auto t0 = Clock::now();
      auto at = tree.offset_at_point(static_cast<float>(p.x()) - bounds.x, static_cast<float>(p.y()) - bounds.y);
      benchmark::DoNotOptimize(at);
      samples.push_back(ms(Clock::now() - t0));
    }
  }
  report_us(state, std::move(samples));
}
// ---- end of pointer drags ----

BENCHMARK(KeyToFrame)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PreeditToFrame)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(WarmRenderPaint)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DragMotion)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OffsetAtPoint)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
