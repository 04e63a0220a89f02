// Home card previews of a 32 KiB mixed document: real Markdown from /usr/share/doc behind a
// head that holds every block kind (heading, styled text, formula, diagram, image, lists,
// quote, code, table), ordered so the formula, the diagram and the image all reach the page.
//   PreviewDraw32KiB: load_preview with nothing held and nothing stored: read, blocks,
//     fingerprint, library lookup, page drawn and rasterised, overlays, PNG encoded.
//   PreviewUnchanged32KiB: load_preview with the caller holding the current fingerprint (the
//     check the home view makes for every visible card). Its counters give the draw time
//     measured in the same run and how many times faster the check is (goal: at least 20).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <atomic>
#include <chrono>
#include <fstream>

#include "embeds/mermaid_renderer.h"
#include "library/thumbnail.h"
#include "support/markdown_corpus.h"
#include "support/scratch_dir.h"
#include "themes/theme.h"

namespace th = kova::thumbnail;

namespace {

constexpr const char* kHead = R"(# Release notes

Some **bold**, *emphasis*, `inline code` and a [link](https://example.com).

$$
\int_0^1 x^2\,dx = \frac{1}{3}
$$

```mermaid
graph LR
  A[Read] --> B[Draw] --> C[Store]
```

![pixels](pixels.png)

- first item
- [x] a done task
1. numbered

> A quoted remark with *emphasis*.

```cpp
int main() { return 0; }
```

| Name | Value | Note |
|---|---|---|
| alpha | 1 | first |

)";

struct Fixture {
  std::filesystem::path doc;
  th::PreviewStyle style;
  std::string fingerprint;
};

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture out;
    const auto dir = kova::bench::scratch_dir();
    setenv("KOVA_DATA_DIR", (dir / "data").c_str(), 1);
    QImage pixels(640, 360, QImage::Format_RGBA8888);
    for (int y = 0; y < pixels.height(); ++y)
      for (int x = 0; x < pixels.width(); ++x) pixels.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    pixels.save(QString::fromStdString((dir / "pixels.png").string()), "PNG");
    std::string text = kHead;
    const auto corpus = kova::bench::markdown_corpus(64 * 1024);
    text += corpus.text.empty() ? std::string(40000, 'x') : corpus.text;
    text.resize(32 * 1024);
    out.doc = dir / "mixed.md";
    std::ofstream(out.doc, std::ios::binary) << text;
    out.style = th::preview_style(kova::Theme::builtin(false), "en-US");
    std::atomic<bool> never{false};
    auto src = th::read_preview_source(out.doc, out.style, never);
    if (!src) std::abort();
    out.fingerprint = src->fingerprint;
    return out;
  }();
  return f;
}

double draw_once_ms() {
  const auto& f = fixture();
  std::atomic<bool> never{false};
  const auto t0 = std::chrono::steady_clock::now();
  auto out = th::load_preview(f.doc, f.style, std::nullopt, never);
  const auto t1 = std::chrono::steady_clock::now();
  if (!std::holds_alternative<th::DocumentPreview>(out)) std::abort();
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void PreviewDraw32KiB(benchmark::State& state) {
  const auto& f = fixture();
  std::atomic<bool> never{false};
  for (auto _ : state) {
    auto out = th::load_preview(f.doc, f.style, std::nullopt, never);
    if (!std::holds_alternative<th::DocumentPreview>(out)) state.SkipWithError("not drawn");
  }
}
BENCHMARK(PreviewDraw32KiB)->Unit(benchmark::kMillisecond);

void PreviewUnchanged32KiB(benchmark::State& state) {
  const auto& f = fixture();
  std::atomic<bool> never{false};
  const auto t0 = std::chrono::steady_clock::now();
  std::int64_t n = 0;
  for (auto _ : state) {
    auto out = th::load_preview(f.doc, f.style, f.fingerprint, never);
    if (!std::holds_alternative<th::Unchanged>(out)) state.SkipWithError("not unchanged");
    ++n;
  }
  const double check_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / double(n);
  double draw_ms = 0;
  constexpr int kDraws = 5;
  for (int i = 0; i < kDraws; ++i) draw_ms += draw_once_ms();
  draw_ms /= kDraws;
  state.counters["draw_ms"] = draw_ms;
  state.counters["check_ms"] = check_ms;
  state.counters["times_faster"] = draw_ms / check_ms;
}
BENCHMARK(PreviewUnchanged32KiB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  kova::embeds::install_mermaid_renderer();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
