// HTML guards on a large HTML block.
//   CheckHtmlIntegrity32KiB: the guard of one typed character inside a 32 KiB HTML block (the
//     block is spliced and read back), beside
//   ReadHtmlItems32KiB: one read of the same block's paragraph items, the reader the guard
//     runs; the two should stay within a small factor of each other.
//   BuildReplacement32KiB: text typed into the block's middle item, escaped and fitted.
// The block's text is the prose of the Debian documentation's Markdown files, escaped into
// paragraphs with a strong span each.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "editing/html_guards.h"
#include "objects/link_display.h"
#include "support/markdown_corpus.h"
#include "tables/html_block.h"

namespace {

std::string html_block_of(std::size_t target) {
  static const auto corpus = kova::bench::markdown_corpus(4u << 20);
  std::string out = "<div>";
  std::size_t at = 0;
  while (out.size() < target && at < corpus.text.size()) {
    std::size_t end = corpus.text.find('\n', at);
    if (end == std::string::npos) end = corpus.text.size();
    std::string_view line(corpus.text.data() + at, end - at);
    at = end + 1;
    if (line.size() < 20 || line.find_first_of("<>&") != std::string_view::npos) continue;
    const std::size_t half = line.size() / 2;
    out += "<p>" + kova::link_display::escape_html_text(line.substr(0, half)) + "<strong>" +
           kova::link_display::escape_html_text(line.substr(half)) + "</strong></p>\n";
  }
  out += "</div>\n";
  return out;
}

struct GuardFixture {
  std::string text = html_block_of(32u << 10);
  kova::parse::ParsedWindow window;
  uint64_t middle = 0;  // an offset inside the middle item's text
  GuardFixture() {
    kova::WindowIdentity id;
    id.window_end = text.size();
    window = kova::parse::parse_window(id, std::make_shared<const std::string>(text), {});
    const auto& items = window.html_tables.at(0).items;
    const auto& item = items[items.size() / 2];
    middle = item.nodes.front().source_start + 1;
  }
};

const GuardFixture& guard_fixture() {
  static const GuardFixture f;
  return f;
}

void CheckHtmlIntegrity32KiB(benchmark::State& state) {
  const GuardFixture& f = guard_fixture();
  const std::vector<kova::host::Replacement> edits{{"x", f.middle, f.middle}};
  for (auto _ : state) {
    auto st = kova::commands::check_html_integrity(f.window, edits);
    benchmark::DoNotOptimize(st);
    if (!st) state.SkipWithError("refused");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(CheckHtmlIntegrity32KiB)->Unit(benchmark::kMicrosecond);

void ReadHtmlItems32KiB(benchmark::State& state) {
  const GuardFixture& f = guard_fixture();
  for (auto _ : state) {
    auto items = kova::html_table::read_html_items(f.text);
    benchmark::DoNotOptimize(items);
    if (!items) state.SkipWithError("not one block");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
  state.counters["block_bytes"] = static_cast<double>(f.text.size());
  state.counters["items"] = static_cast<double>(f.window.html_tables.at(0).items.size());
}
BENCHMARK(ReadHtmlItems32KiB)->Unit(benchmark::kMicrosecond);

void BuildReplacement32KiB(benchmark::State& state) {
  const GuardFixture& f = guard_fixture();
  for (auto _ : state) {
    auto built = kova::commands::build_replacement(f.window, f.middle, f.middle, "a < b");
    benchmark::DoNotOptimize(built);
  }
}
BENCHMARK(BuildReplacement32KiB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
