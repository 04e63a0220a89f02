// The command entry on a large window.
//   InsertTextApplyCommand1MiB: one typed character through the whole dispatch in the middle of
//     a 1 MiB window of real Markdown, beside
//   ParseWindow1MiB: one parse of the same window, which every edit of the view is followed by;
//     the command should cost a small fraction of it.
//   SetHeadingEveryLine1MiB: a level-2 heading over every line of the same window (code blocks,
//     tables and HTML blocks skipped), through the plain block command; it should stay within a
//     small factor of the parse.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "editing/commands.h"
#include "kova_mark/parse.h"
#include "support/markdown_corpus.h"

namespace {

struct EntryFixture {
  std::shared_ptr<const std::string> text;
  kova::parse::ParsedWindow window;
  uint64_t middle = 0;  // a line start near the middle
  EntryFixture() {
    auto corpus = kova::bench::markdown_corpus(1u << 20).text;
    corpus.resize(std::min<std::size_t>(corpus.size(), 1u << 20));
    corpus.resize(corpus.rfind('\n') + 1);  // whole lines only
    text = std::make_shared<const std::string>(std::move(corpus));
    kova::WindowIdentity id;
    id.window_end = text->size();
    window = kova::parse::parse_window(id, text, {});
    middle = text->find('\n', text->size() / 2) + 1;
  }
};

const EntryFixture& entry_fixture() {
  static const EntryFixture f;
  return f;
}

void InsertTextApplyCommand1MiB(benchmark::State& state) {
  const EntryFixture& f = entry_fixture();
  for (auto _ : state) {
    auto out = kova::commands::apply_command(f.window, f.middle, f.middle, kova::host::cmd::InsertText{"x"});
    benchmark::DoNotOptimize(out);
    if (!out) state.SkipWithError("refused");
  }
  state.counters["window_bytes"] = static_cast<double>(f.text->size());
  state.counters["nodes"] = static_cast<double>(f.window.nodes.size());
}
BENCHMARK(InsertTextApplyCommand1MiB)->Unit(benchmark::kMicrosecond);

void SetHeadingEveryLine1MiB(benchmark::State& state) {
  const EntryFixture& f = entry_fixture();
  std::size_t edits = 0;
  for (auto _ : state) {
    auto out = kova::commands::run_block_command(f.window, 0, f.text->size(), kova::host::cmd::SetHeading{2});
    if (!out) {
      state.SkipWithError("refused");
      break;
    }
    edits = out->edits.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["edits"] = static_cast<double>(edits);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text->size()));
}
BENCHMARK(SetHeadingEveryLine1MiB)->Unit(benchmark::kMillisecond);

void ParseWindow1MiB(benchmark::State& state) {
  const EntryFixture& f = entry_fixture();
  for (auto _ : state) {
    kova::WindowIdentity id;
    id.window_end = f.text->size();
    auto parsed = kova::parse::parse_window(id, f.text, {});
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text->size()));
}
BENCHMARK(ParseWindow1MiB)->Unit(benchmark::kMillisecond);

}  // namespace
