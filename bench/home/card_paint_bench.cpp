// One screen of 12 home cards (6 folders with three sheets and 6 documents, all with preview
// pages, shadows and hover) painted into a 1280 x 820 image, beside 12 plain rounded
// rectangles in the same run. p50_ms and p99_ms are wall time; cpu_p50_ms and cpu_p99_ms the
// thread's own time, which a loaded machine's waits leave out. TwelveCards is the screen at rest (folders drawn from their
// finished images); TwelveCardsMoving has every folder's springs in flight, painted live. Each iteration is timed on its own; the counters give p50 and
// p99 in milliseconds, to hold against the 16.7 ms frame.
//   bench_home_cards [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

#include "library/document_card.h"
#include "library/folder_card.h"
#include "themes/theme.h"

using namespace kova;

namespace {

constexpr float kWidth = 258;
const float kHeight = (kWidth - 34) * 384 / 448 + 116;

std::shared_ptr<const QImage> page() {
  QImage image(448, 384, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(255, 255, 254));
  QPainter p(&image);
  for (int i = 0; i < 12; ++i) p.fillRect(24, 30 + i * 28, 380 - (i % 4) * 40, 10, QColor(90, 100, 120));
  return std::make_shared<const QImage>(image);
}

QPointF slot(int i) { return {12 + (i % 4) * (kWidth + 16.0), 12 + (i / 4) * (kHeight + 3 + 24.0)}; }

double thread_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

template <class Paint>
void run(benchmark::State& state, Paint paint) {
  QImage screen(1280, 820, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> ms, cpu;
  for (auto _ : state) {
    const auto t = std::chrono::steady_clock::now();
    const double c = thread_ms();
    screen.fill(Qt::white);
    {
      QPainter p(&screen);
      p.setRenderHint(QPainter::Antialiasing);
      for (int i = 0; i < 12; ++i) paint(p, i);
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
    cpu.push_back(thread_ms() - c);
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  auto at = [](const std::vector<double>& v, double q) {
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
  };
  state.counters["p50_ms"] = at(ms, 0.5);
  state.counters["p99_ms"] = at(ms, 0.99);
  state.counters["cpu_p50_ms"] = at(cpu, 0.5);
  state.counters["cpu_p99_ms"] = at(cpu, 0.99);
}

void paint_cards(benchmark::State& state, bool moving) {
  const Theme theme = Theme::builtin(false);
  const auto image = page();
  folder_card::FolderCardInfo folder{"Projects", "Items: 12", "Quarterly plan", "", std::nullopt, image, 3};
  document_card::DocumentCardModel doc;
  doc.label = "Quarterly plan and review notes";
  doc.action_label = "Open document";
  doc.preview_image = image;
  const folder_card::FolderCardMotion hovered{1, {1, 1, 1}, 1, 0};
  const folder_card::FolderCardMotion rest{};
  const folder_card::FolderCardMotion flight{0.5f, {0.45f, 0.4f, 0.35f}, 0.5f, 0.1f};
  run(state, [&](QPainter& p, int i) {
    if (i % 2 == 0)
      folder_card::render(p, slot(i), folder, kWidth, kHeight, moving ? flight : i == 0 ? hovered : rest, {}, theme);
    else
      document_card::render(p, slot(i), doc, kWidth, kHeight, i == 1 ? 1 : 0, i == 1 ? 1 : 0, false, theme);
  });
}
void TwelveCards(benchmark::State& state) { paint_cards(state, false); }
BENCHMARK(TwelveCards)->Unit(benchmark::kMillisecond)->Iterations(200);

void TwelveCardsMoving(benchmark::State& state) { paint_cards(state, true); }
BENCHMARK(TwelveCardsMoving)->Unit(benchmark::kMillisecond)->Iterations(200);

void TwelvePlainRects(benchmark::State& state) {
  run(state, [](QPainter& p, int i) {
    QPainterPath path;
    path.addRoundedRect(QRectF(slot(i), QSizeF(kWidth, kHeight)), 14, 14);
    p.fillPath(path, QColor(250, 250, 250));
    p.strokePath(path, QPen(QColor(220, 220, 220), 1));
  });
}
BENCHMARK(TwelvePlainRects)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
