// Paragraph layout of a 64 KiB paragraph by total fit and by first fit with the real
// fonts, of mixed left-to-right and right-to-left text, of one cluster of up to 500,000 marks, shaping alone, the breakers alone on a paragraph-sized item list, and the layout
// cache's hit path.
#include <benchmark/benchmark.h>

#include "text_layout/hb_text_system.h"
#include "text_layout/kp.h"
#include "text_layout/layout.h"

namespace {

using namespace kova::layout;

std::string paragraph(size_t bytes) {
  static const char* words[] = {"typesetting", "a", "paragraph", "of", "representation", "information", "with",
                                "hyphenation", "and", "justification", "is", "the", "problem"};
  std::string text;
  for (size_t i = 0; text.size() < bytes; ++i) {
    if (!text.empty()) text += ' ';
    text += words[(i * 7) % 13];
  }
  text.resize(bytes);
  return text;
}

ParagraphInput input(WrapMode mode, size_t bytes) {
  ParagraphInput in;
  in.text = paragraph(bytes);
  in.font_size = 16;
  in.line_height = 24;
  in.wrap_mode = mode;
  return in;
}

void layout_bench(benchmark::State& state, WrapMode mode) {
  HbTextSystem ts;
  const ParagraphInput in = input(mode, static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(layout_paragraph(in, 640, ts));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_LayoutTotalFit(benchmark::State& state) { layout_bench(state, WrapMode::TotalFit); }
void BM_LayoutFirstFit(benchmark::State& state) { layout_bench(state, WrapMode::FirstFit); }
BENCHMARK(BM_LayoutTotalFit)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutFirstFit)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);

// Words of 40-80 px with spaces: n items, line width 640.
std::vector<kova::kp::BreakItem> items(size_t n) {
  std::vector<kova::kp::BreakItem> out;
  for (size_t i = 0; out.size() < n; ++i) {
    if (i) out.push_back(kova::kp::BreakItem::glue(0, 0, 4.5f, 2.24f, 1.5f));
    out.push_back(kova::kp::BreakItem::box(0, 0, 40.0f + static_cast<float>((i * 37) % 41)));
  }
  out.resize(n);
  return out;
}

void BM_BreakLinesTotalFit(benchmark::State& state) {
  const auto list = items(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kova::kp::break_lines(list, 640, {}, {}));
}
void BM_BreakLinesFirstFit(benchmark::State& state) {
  const auto list = items(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kova::kp::break_lines_greedy(list, 640, {}, {}));
}
BENCHMARK(BM_BreakLinesTotalFit)->Arg(1000)->Arg(16384)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BreakLinesFirstFit)->Arg(1000)->Arg(16384)->Unit(benchmark::kMicrosecond);

void BM_CacheHit(benchmark::State& state) {
  HbTextSystem ts;
  ParagraphLayoutCache cache;
  const ParagraphInput in = input(WrapMode::TotalFit, 400);
  auto held = cache.get_or_layout(in, 640, ts);
  for (auto _ : state) benchmark::DoNotOptimize(cache.get_or_layout(in, 640, ts));
}
BENCHMARK(BM_CacheHit)->Unit(benchmark::kMicrosecond);

}  // namespace


namespace {
void BM_ShapeOnly(benchmark::State& state) {
  HbTextSystem ts;
  const std::string text = paragraph(65536);
  const std::vector<FontRun> runs{{text.size(), font_for_style(TextStyle{}, FontRole::Ui)}};
  size_t n = 0;
  for (auto _ : state) n = ts.shape_line(text, 16, runs).run_count;
  state.counters["runs"] = static_cast<double>(n);
}
BENCHMARK(BM_ShapeOnly)->Unit(benchmark::kMicrosecond);

// One base letter under a stack of N acute accents: time per byte stays flat as N grows.
void BM_LayoutMarkStack(benchmark::State& state) {
  HbTextSystem ts;
  ParagraphInput in;
  in.text = "a";
  for (int64_t i = 0; i < state.range(0); ++i) in.text += "\u0301";
  in.font_size = 16;
  in.line_height = 24;
  in.wrap_mode = WrapMode::TotalFit;
  for (auto _ : state) benchmark::DoNotOptimize(layout_paragraph(in, 640, ts));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.text.size()));
}
BENCHMARK(BM_LayoutMarkStack)->Arg(10000)->Arg(100000)->Arg(500000)->Unit(benchmark::kMillisecond);

// A paragraph of English, Arabic and Hebrew words in turn: every line holds runs of both
// directions, to set beside BM_LayoutTotalFit of left-to-right text of the same size.
void BM_LayoutMixedDirections(benchmark::State& state) {
  static const char* words[] = {"English", "\u0639\u0631\u0628\u064A", "words", "\u05E9\u05DC\u05D5\u05DD",
                                "and", "\u0645\u0631\u062D\u0628\u0627", "more", "\u05E2\u05D5\u05DC\u05DD"};
  ParagraphInput in;
  for (size_t i = 0; in.text.size() < static_cast<size_t>(state.range(0)); ++i) {
    if (!in.text.empty()) in.text += ' ';
    in.text += words[(i * 3) % 8];
  }
  in.font_size = 16;
  in.line_height = 24;
  in.wrap_mode = WrapMode::TotalFit;
  HbTextSystem ts;
  for (auto _ : state) benchmark::DoNotOptimize(layout_paragraph(in, 640, ts));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.text.size()));
}
BENCHMARK(BM_LayoutMixedDirections)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);
}
BENCHMARK_MAIN();
