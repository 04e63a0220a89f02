// Rendering a 32 KiB mixed window at 720 px with the real fonts: cold (an empty layout
// cache) and warm (the cache filled from the previous tree, as the view keeps it), the
// warm render also as a ratio to parse_lines of the same window in the same run; and
// painting a 1000 px band beside drawing the same glyph runs with drawGlyphRun directly.
#include <benchmark/benchmark.h>

#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "document_render/paint.h"
#include "document_render/render.h"
#include "themes/theme.h"

namespace {

using namespace kova;
using namespace kova::markdown_render;

// Strings the ten sample blocks together in rotation until the text holds at least the requested
// bytes. Size is tested before each append, so the last block is never cut and the result may run
// over by part of one block.
std::string mixed_window(size_t bytes) {
  static const char* blocks[] = {
      "## A section heading\n\n",
      "A paragraph with **strong** and *emphasis*, `inline code`, a [link](https://example.com) and some "
      "ordinary words that wrap across the column at seven hundred and twenty pixels wide.\n\n",
      "- first item of a list\n- second item\n  - nested item with more words\n- [x] a done task\n\n",
      "> A quoted paragraph that goes on for a while so that it wraps onto a second line.\n\n",
      "> [!TIP]\n> A tip callout.\n\n",
      "中文段落的文字混排，包含标点符号。这是第二句话，用来检验换行。\n\n",
      "1. one\n2. two\n3. three\n\n",
      "Footnote reference[^n] in text.\n\n[^n]: The note.\n\n",
      "---\n\n",
      "$$\nx^2 + y^2 = z^2\n$$\n\n",
  };
  // Each block numbered, so no two paragraphs share a layout.
  std::string text;
  for (size_t i = 0; text.size() < bytes; ++i) {
    std::string block = blocks[i % (sizeof blocks / sizeof *blocks)];
    // The number goes before the first lowercase letter, so leading markup stays valid: block 0
    // becomes "## A 0 section heading" and the capitals of [!TIP] are passed over. The search
    // works on bytes, so the Chinese block matches at its first byte, offset 0.
    const size_t at = block.find_first_of("abcdefghijklmnopqrstuvwxyz中");
    // A number inserted into the formula would land before its x and change the maths, so that
    // block repeats unchanged.
    if (at != std::string::npos && block.find("$$") == std::string::npos && block.find("---") == std::string::npos)
      block.insert(at, std::to_string(i) + " ");
    text += block;
  }
  return text;
}

struct Setup {
  Setup() {
    options.width = 720;
    WindowIdentity identity;
    auto text = std::make_shared<const std::string>(mixed_window(32 * 1024));
    // One window covers the whole text, so its end is the byte count.
    identity.window_end = text->size();
    window = parse::parse_window(identity, text, ParseContext{});
  }
  RenderOptions options;
  layout::HbTextSystem text_system;
  parse::ParsedWindow window;
};

// Made after the application and dropped before it (fonts need it).
std::unique_ptr<Setup> the_setup;
// Built on first use, when main has already created the application. It sits in a resettable
// pointer because a local static would outlive the application.
Setup& setup() {
  if (!the_setup) the_setup = std::make_unique<Setup>();
  return *the_setup;
}

void BM_RenderCold(benchmark::State& state) {
  Setup& s = setup();
  RenderWindow rw{s.text_system, 720, 800};
  for (auto _ : state) {
    // A new cache for each iteration keeps every render cold; its construction and destruction are
    // part of the measured time.
    layout::ParagraphLayoutCache cache;
    LayoutCacheCell cell(&cache);
    // The options are copied because the cell lives only for this iteration, and the shared setup
    // must not keep a pointer to it.
    RenderOptions o = s.options;
    o.layout_cache = &cell;
    benchmark::DoNotOptimize(render_window(s.window, {}, {}, 720, o, rw));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.window.text->size()));
}

void BM_RenderWarm(benchmark::State& state) {
  Setup& s = setup();
  RenderWindow rw{s.text_system, 720, 800};
  layout::ParagraphLayoutCache cache;
  LayoutCacheCell cell(&cache);
  RenderOptions o = s.options;
  o.layout_cache = &cell;
  RenderTree previous = render_window(s.window, {}, {}, 720, o, rw);
  double render_seconds = 0, parse_seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    RenderTree tree = render_window(s.window, {}, {}, 720, o, rw);
    const auto t1 = std::chrono::steady_clock::now();
    // parse_block runs inside this span too, so the parse time covers both calls.
    benchmark::DoNotOptimize(parse::parse_lines(s.window, parse::parse_block(s.window, {})));
    const auto t2 = std::chrono::steady_clock::now();
    render_seconds += std::chrono::duration<double>(t1 - t0).count();
    parse_seconds += std::chrono::duration<double>(t2 - t1).count();
    // The new tree replaces the old one before its layouts are handed to the cache for the next
    // round. This falls after t2, so the counters leave it out, though the benchmark's own time
    // includes it.
    previous = std::move(tree);
    previous.visit_text_layouts(cache);
  }
  state.counters["render_ms"] = render_seconds * 1000 / static_cast<double>(state.iterations());
  state.counters["parse_lines_ms"] = parse_seconds * 1000 / static_cast<double>(state.iterations());
  // Both sums cover the same iterations, so the count cancels out: 0.05 s against 0.02 s gives 2.5
  // for any number of rounds.
  state.counters["render_per_parse_lines"] = parse_seconds > 0 ? render_seconds / parse_seconds : 0;
}

// Records the glyphs a paint pass draws, to draw them again as glyph runs.
struct GlyphRecorder : layout::PaintTarget {
  struct Glyph {
    float x, y;
    layout::FontId font;
    uint32_t glyph;
    float size;
  };
  std::vector<Glyph> glyphs;
  void paint_glyph(float x, float y, layout::FontId f, uint32_t g, float size, layout::Color) override {
    glyphs.push_back({x, y, f, g, size});
  }
  // Emoji and quads are dropped, so the direct drawing covers plain glyphs only.
  void paint_emoji_glyph(float, float, layout::FontId, uint32_t, float) override {}
  void paint_quad(const layout::Quad&) override {}
};

struct PaintSetup {
  // The width is the 720 px column plus 24 px on either side; the height equals bottom - top.
  PaintSetup() : image(768, 1000, QImage::Format_ARGB32_Premultiplied) {
    Setup& s = setup();
    RenderWindow rw{s.text_system, 720, 1000};
    tree = render_window(s.window, {}, {}, 720, s.options, rw);
    palette = paint::Palette::from_theme(theme);
    // The first paint loads the faces and fills Qt's glyph cache; measure the steady state.
    QPainter painter(&image);
    paint::PaintContext ctx{painter, s.text_system, palette, {}, {}};
    ctx.theme = &theme;
    // The offset of -top moves document y 2000 to image row 0.
    paint::paint_window_overlays(ctx, tree, 24, -top, top, bottom, std::nullopt, {});
  }
  RenderTree tree;
  Theme theme = Theme::builtin(false);
  paint::Palette palette;
  QImage image;
  const float top = 2000, bottom = 3000;
};

std::unique_ptr<PaintSetup> the_paint_setup;
PaintSetup& paint_setup() {
  if (!the_paint_setup) the_paint_setup = std::make_unique<PaintSetup>();
  return *the_paint_setup;
}

// Each iteration opens and closes its own painter, as the direct drawing does, so both carry that
// cost.
void BM_PaintBand(benchmark::State& state) {
  PaintSetup& p = paint_setup();
  Setup& s = setup();
  for (auto _ : state) {
    QPainter painter(&p.image);
    paint::PaintContext ctx{painter, s.text_system, p.palette, {}, {}};
    ctx.theme = &p.theme;
    paint::paint_window_overlays(ctx, p.tree, 24, -p.top, p.top, p.bottom, std::nullopt, {});
  }
}

// Collecting the glyphs and building the runs happens before the loop; only the drawGlyphRun calls
// and the painter are timed.
void BM_DrawGlyphRunsDirectly(benchmark::State& state) {
  PaintSetup& p = paint_setup();
  Setup& s = setup();
  GlyphRecorder recorder;
  for (const RenderNode& n : p.tree.nodes) {
    const auto* t = std::get_if<TextBox>(&n);
    // Boxes that merely touch the band stay in: one from 1990 to 2010 is kept, one ending at 1990
    // is skipped.
    if (!t || t->y > p.bottom || t->y + t->height() < p.top) continue;
    // The band limits are relative to the box: for a box at y 2100 they are -100 and 900, and it
    // is drawn at y 100.
    t->layout->paint_runs(24 + t->x, t->y - p.top, p.top - t->y, p.bottom - t->y, p.palette.text, recorder);
  }
  // One run per stretch of glyphs in one face at one size.
  std::vector<QGlyphRun> runs;
  for (size_t i = 0; i < recorder.glyphs.size();) {
    size_t j = i;
    QVector<quint32> indexes;
    QVector<QPointF> positions;
    // Only neighbours are joined, so faces A A B A make three runs. The first test compares glyph
    // i with itself, so j always moves on and the outer loop ends.
    while (j < recorder.glyphs.size() && recorder.glyphs[j].font == recorder.glyphs[i].font &&
           recorder.glyphs[j].size == recorder.glyphs[i].size) {
      indexes.push_back(recorder.glyphs[j].glyph);
      positions.push_back(QPointF(recorder.glyphs[j].x, recorder.glyphs[j].y));
      ++j;
    }
    QGlyphRun run;
    run.setRawFont(s.text_system.raw_font(recorder.glyphs[i].font, recorder.glyphs[i].size));
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    runs.push_back(run);
    i = j;
  }
  for (auto _ : state) {
    QPainter painter(&p.image);
    painter.setPen(Qt::black);
    for (const QGlyphRun& run : runs) painter.drawGlyphRun(QPointF(0, 0), run);
  }
  state.counters["glyphs"] = static_cast<double>(recorder.glyphs.size());
}

BENCHMARK(BM_RenderCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintBand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawGlyphRunsDirectly)->Unit(benchmark::kMillisecond);

}  // namespace

// The link benchmark's setup, dropped with the others before the application.
void kova_link_bench_release();

int main(int argc, char** argv) {
  // Must be set before the application is constructed, which reads it to choose the platform
  // plugin. A value already in the environment wins.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qt_argc = 1;
  char name[] = "bench";
  // Qt gets its own argument list, leaving the real one to the benchmark library. QGuiApplication
  // keeps referring to these variables, so they are declared before it and outlive it.
  char* qt_argv[] = {name, nullptr};
  QGuiApplication app(qt_argc, qt_argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The paint setup goes first because its tree was laid out with the text system that the_setup
  // owns.
  the_paint_setup.reset();
  the_setup.reset();
  kova_link_bench_release();
  return 0;
}
