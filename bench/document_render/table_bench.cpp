// Rendering a 200 x 10 pipe table at 720 px with the real fonts (an empty layout cache
// each time), beside measuring its 2,010 cells alone and preparing the window's events
// (parse_block + parse_lines, which every render does first) in the same run.
#include <benchmark/benchmark.h>

#include <chrono>

#include "document_render/render.h"
#include "text_layout/hb_text_system.h"
#include "text_layout/table_layout.h"

namespace {

using namespace kova;
using namespace kova::markdown_render;

// The words repeat every six steps along a row or column, but the trailing number is different for
// each cell as long as there are at most ten columns. Row 3, column 4 gives index 7 % 6 = 1 and
// number 34, so "beta gamma 34".
std::string cell_text(size_t row, size_t column) {
  static const char* words[] = {"alpha", "beta gamma", "delta", "epsilon zeta eta", "theta", "iota kappa"};
  return std::string(words[(row + column) % 6]) + " " + std::to_string(row * 10 + column);
}

std::string pipe_table(size_t rows, size_t columns) {
  std::string t = "|", rule = "|";
  for (size_t c = 0; c < columns; ++c) {
    t += " Column " + std::to_string(c) + " |";
    // Columns 1, 4 and 7 of ten are centred and the others keep the default alignment, so the
    // render meets both.
    rule += c % 3 == 1 ? ":---:|" : "---|";
  }
  t += "\n" + rule + "\n";
  for (size_t r = 0; r < rows; ++r) {
    t += "|";
    for (size_t c = 0; c < columns; ++c) t += " " + cell_text(r, c) + " |";
    t += "\n";
  }
  return t;
}

void BM_PipeTable200x10(benchmark::State& state) {
  layout::HbTextSystem text_system;
  WindowIdentity identity;
  auto text = std::make_shared<const std::string>(pipe_table(200, 10));
  identity.window_end = text->size();
  // Parsed once, ahead of the loop, so the render figure does not include parse_window.
  const parse::ParsedWindow window = parse::parse_window(identity, text, ParseContext{});
  RenderWindow rw{text_system, 720, 800};
  RenderOptions options;
  options.width = 720;

  // The same 2,010 texts as the pipe table: row 0 is the header, and row r holds cell_text(r - 1,
  // c). A change to the text in pipe_table must be made here too, or the two timings no longer
  // cover equal work.
  std::vector<layout::ParagraphInput> cells;
  for (size_t r = 0; r <= 200; ++r) {
    for (size_t c = 0; c < 10; ++c) {
      layout::ParagraphInput in;
      in.text = r == 0 ? "Column " + std::to_string(c) : cell_text(r - 1, c);
      in.style.color.tag = r == 0 ? 1 : 0;
      in.style.bold = r == 0;
      in.runs.push_back({0, in.text.size(), in.style});
      in.font_size = r == 0 ? 13 : 14;
      in.line_height = r == 0 ? 20.15f : 21.7f;
      in.font_role = layout::FontRole::Ui;
      in.wrap_mode = layout::WrapMode::UnicodeBreaks;
      cells.push_back(std::move(in));
    }
  }

  double render_seconds = 0, measure_seconds = 0, events_seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    {
      // A new cache each time keeps one iteration from reusing layouts of the one before. The
      // options are copied so that the pointer to this cell goes away with it. The block closes
      // before t1 is read, so destroying the cache counts as render time.
      layout::ParagraphLayoutCache cache;
      LayoutCacheCell cell(&cache);
      RenderOptions o = options;
      o.layout_cache = &cell;
      benchmark::DoNotOptimize(render_window(window, {}, {}, 720, o, rw));
    }
    const auto t1 = std::chrono::steady_clock::now();
    for (const layout::ParagraphInput& in : cells)
      benchmark::DoNotOptimize(table_layout::measure_cell(in, {}, {}, {}, nullptr, text_system));
    const auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(parse::parse_lines(window, parse::parse_block(window, {})));
    const auto t3 = std::chrono::steady_clock::now();
    render_seconds += std::chrono::duration<double>(t1 - t0).count();
    measure_seconds += std::chrono::duration<double>(t2 - t1).count();
    events_seconds += std::chrono::duration<double>(t3 - t2).count();
  }
  // The sums become means per iteration, in milliseconds. The ratio needs no division by n, as it
  // would cancel out: 30 ms of rendering over 20 ms of measuring gives 1.5.
  const double n = static_cast<double>(state.iterations());
  state.counters["render_ms"] = render_seconds * 1000 / n;
  state.counters["measure_cells_ms"] = measure_seconds * 1000 / n;
  state.counters["events_ms"] = events_seconds * 1000 / n;
  state.counters["render_per_measure"] = measure_seconds > 0 ? render_seconds / measure_seconds : 0;
}

BENCHMARK(BM_PipeTable200x10)->Unit(benchmark::kMillisecond);

}  // namespace
