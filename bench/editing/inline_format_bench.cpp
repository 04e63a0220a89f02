// Inline formats over a whole 1 MiB window holding 10,000 bold spans, one per paragraph:
//   BoldWholeWindow1MiB: the toggle of bold over every character (applies: the plain words
//     between the spans are not bold, so every span is merged into its paragraph's new pair),
//   FormatStateWholeWindow1MiB: the probe the toolbar runs for that selection, beside
//   ParseSpanWindow1MiB: one parse of the same window.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "editing/inline_format.h"
#include "kova_mark/parse.h"

namespace {

struct SpanWindowFixture {
  std::shared_ptr<const std::string> text;
  kova::parse::ParsedWindow window;
  SpanWindowFixture() {
    std::string t;
    const std::string filler = "plain words around a span, long enough to fill the paragraph line ";
    for (int i = 0; i < 10000; ++i) {
      t += filler.substr(0, 20 + i % 30) + "**bold " + std::to_string(i) + "** end.\n\n";
    }
    while (t.size() < (1u << 20)) t += filler + "\n\n";
    text = std::make_shared<const std::string>(std::move(t));
    kova::WindowIdentity id;
    id.window_end = text->size();
    window = kova::parse::parse_window(id, text, {});
  }
};

const SpanWindowFixture& span_window_fixture() {
  static const SpanWindowFixture f;
  return f;
}

void BoldWholeWindow1MiB(benchmark::State& state) {
  const SpanWindowFixture& f = span_window_fixture();
  for (auto _ : state) {
    auto out = kova::inline_commands::apply_inline_format(f.window, 0, f.text->size(), 0, 2);
    if (!out) state.SkipWithError("refused");
    benchmark::DoNotOptimize(out);
  }
  state.counters["window_bytes"] = static_cast<double>(f.text->size());
  state.counters["spans"] = static_cast<double>(f.window.marks.size());
}
BENCHMARK(BoldWholeWindow1MiB)->Unit(benchmark::kMillisecond);

void FormatStateWholeWindow1MiB(benchmark::State& state) {
  const SpanWindowFixture& f = span_window_fixture();
  for (auto _ : state) {
    auto out = kova::inline_commands::format_state(f.window, 0, f.text->size(), 0);
    if (!out || *out != 0) state.SkipWithError("unexpected state");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(FormatStateWholeWindow1MiB)->Unit(benchmark::kMillisecond);

void ParseSpanWindow1MiB(benchmark::State& state) {
  const SpanWindowFixture& f = span_window_fixture();
  for (auto _ : state) {
    kova::WindowIdentity id;
    id.window_end = f.text->size();
    auto parsed = kova::parse::parse_window(id, f.text, {});
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text->size()));
}
BENCHMARK(ParseSpanWindow1MiB)->Unit(benchmark::kMillisecond);

}  // namespace
