// A quick-insert option on the largest window a session hands out (1 MiB of real Markdown):
//   QuickInsertApplyItem1MiB/<kind>: the trigger "/" on an empty line near the middle, replaced
//     by a heading (0), a 3×2 table (2) or a divider (12); each copies and re-parses the window
//     once and compares it back into one replacement, beside
//   QuickInsertParseWindow1MiB: one parse of the same window, which the option should cost
//     little more than.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "editing/quick_insert.h"
#include "kova_mark/parse.h"
#include "support/markdown_corpus.h"

namespace {

struct TriggerFixture {
  std::shared_ptr<const std::string> text;
  kova::parse::ParsedWindow window;
  uint64_t trigger = 0;  // the "/" on its own line near the middle
  TriggerFixture() {
    auto corpus = kova::bench::markdown_corpus(1u << 20).text;
    corpus.resize(std::min<std::size_t>(corpus.size(), (1u << 20) - 8));
    corpus.resize(corpus.rfind('\n') + 1);  // whole lines only
    // An empty line between two blank lines in the middle, where the trigger is typed.
    const std::size_t at = corpus.find("\n\n", corpus.size() / 2);
    corpus.insert(at + 2, "/\n\n");
    trigger = at + 2;
    text = std::make_shared<const std::string>(std::move(corpus));
    kova::WindowIdentity id;
    id.window_end = text->size();
    window = kova::parse::parse_window(id, text, {});
  }
};

const TriggerFixture& trigger_fixture() {
  static const TriggerFixture f;
  return f;
}

void QuickInsertApplyItem1MiB(benchmark::State& state) {
  const TriggerFixture& f = trigger_fixture();
  const auto kind = static_cast<uint8_t>(state.range(0));
  const kova::host::QuickInsertChoice choice{kind, static_cast<uint8_t>(kind == 0 ? 2 : 0), kind == 2 ? 3u : 0u,
                                             kind == 2 ? 2u : 0u, {}};
  std::size_t replaced = 0;
  for (auto _ : state) {
    auto out = kova::quick_insert::apply_item(f.window, f.trigger, f.trigger + 1, choice);
    if (!out || out->edits.size() != 1) {
      state.SkipWithError("refused or not one replacement");
      break;
    }
    replaced = out->edits.front().end - out->edits.front().start;
    benchmark::DoNotOptimize(out);
  }
  state.counters["window_bytes"] = static_cast<double>(f.text->size());
  state.counters["replaced_bytes"] = static_cast<double>(replaced);
}
BENCHMARK(QuickInsertApplyItem1MiB)->Arg(0)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond);

void QuickInsertParseWindow1MiB(benchmark::State& state) {
  const TriggerFixture& f = trigger_fixture();
  for (auto _ : state) {
    kova::WindowIdentity id;
    id.window_end = f.text->size();
    auto parsed = kova::parse::parse_window(id, f.text, {});
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text->size()));
}
BENCHMARK(QuickInsertParseWindow1MiB)->Unit(benchmark::kMillisecond);

}  // namespace
