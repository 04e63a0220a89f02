// The list commands on long lists.
//   EnterLastItem5000: Enter at the end of the last item of a 5,000-item list, beside
//   ParseList5000: one parse of the same window, which follows every edit.
//   TabOver1000Items: Tab with items 2 to 1,001 of a 1,001-item numbered list selected (all nest
//     under item 1 and are renumbered), beside
//   ParseList1001: one parse of that window.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "editing/list_structure.h"
#include "kova_mark/parse.h"

namespace {

struct ListBenchWindow {
  std::shared_ptr<const std::string> text;
  kova::parse::ParsedWindow window;
  explicit ListBenchWindow(std::string s) : text(std::make_shared<const std::string>(std::move(s))) {
    kova::WindowIdentity id;
    id.window_end = text->size();
    window = kova::parse::parse_window(id, text, {});
  }
};

std::string list_bench_items(int count, bool ordered) {
  std::string s;
  for (int i = 1; i <= count; ++i)
    s += (ordered ? std::to_string(i) + ". " : std::string("- ")) + "item text " + std::to_string(i) + "\n";
  return s;
}

const ListBenchWindow& bullets_5000() {
  static const ListBenchWindow w(list_bench_items(5000, false));
  return w;
}

const ListBenchWindow& numbers_1001() {
  static const ListBenchWindow w(list_bench_items(1001, true));
  return w;
}

void EnterLastItem5000(benchmark::State& state) {
  const auto& w = bullets_5000();
  const uint64_t caret = w.text->size() - 1;
  for (auto _ : state) {
    auto a = kova::list_commands::apply_list_command(w.window, caret, caret, kova::host::cmd::InsertNewline{});
    benchmark::DoNotOptimize(a);
    if (!std::holds_alternative<kova::commands::CommandOutcome>(a)) state.SkipWithError("not handled");
  }
  state.counters["nodes"] = static_cast<double>(w.window.nodes.size());
}
BENCHMARK(EnterLastItem5000)->Unit(benchmark::kMicrosecond);

void ParseList5000(benchmark::State& state) {
  const auto& w = bullets_5000();
  for (auto _ : state) {
    kova::WindowIdentity id;
    id.window_end = w.text->size();
    auto parsed = kova::parse::parse_window(id, w.text, {});
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(ParseList5000)->Unit(benchmark::kMicrosecond);

void TabOver1000Items(benchmark::State& state) {
  const auto& w = numbers_1001();
  const uint64_t start = w.text->find('\n') + 1;
  std::size_t edits = 0;
  for (auto _ : state) {
    auto a = kova::list_commands::indent_selection(w.window, start, w.text->size() - 1, false);
    auto* out = std::get_if<kova::commands::CommandOutcome>(&a);
    if (!out || !*out) {
      state.SkipWithError("not indented");
      break;
    }
    edits = (*out)->edits.size();
    benchmark::DoNotOptimize(a);
  }
  state.counters["edits"] = static_cast<double>(edits);
}
BENCHMARK(TabOver1000Items)->Unit(benchmark::kMicrosecond);

void ParseList1001(benchmark::State& state) {
  const auto& w = numbers_1001();
  for (auto _ : state) {
    kova::WindowIdentity id;
    id.window_end = w.text->size();
    auto parsed = kova::parse::parse_window(id, w.text, {});
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(ParseList1001)->Unit(benchmark::kMicrosecond);

}  // namespace
