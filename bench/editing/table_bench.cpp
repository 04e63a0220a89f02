// A pipe table of 500 rows (the header included) and 20 columns between two paragraphs, with
// the caret in a cell of its middle row:
//   TableAt500x20: the table read at the caret into rows and cell ranges,
//   InsertColumn500x20: a column inserted at 10, one cell per line, beside
//   ParseTableWindow500x20: one parse of the same window.
// The table actions read the model again for every action, so the first two together are what
// one table key costs on top of the window's parse.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "editing/table_actions.h"
#include "kova_mark/parse.h"

namespace {

struct TableWindowFixture {
  std::shared_ptr<const std::string> text;
  kova::parse::ParsedWindow window;
  uint64_t caret = 0;
  TableWindowFixture() {
    constexpr int kRows = 500, kColumns = 20;
    std::string t = "A paragraph before the table, as in a report.\n\n";
    auto row = [&](int r) {
      t += "|";
      for (int c = 0; c < kColumns; ++c) t += " r" + std::to_string(r) + "c" + std::to_string(c) + " |";
      t += "\n";
    };
    row(0);
    t += "|";
    for (int c = 0; c < kColumns; ++c) t += c % 3 == 0 ? " :--- |" : c % 3 == 1 ? " :---: |" : " ---: |";
    t += "\n";
    for (int r = 1; r < kRows; ++r) {
      if (r == kRows / 2) caret = t.size() + 3;
      row(r);
    }
    t += "\nA paragraph after it.\n";
    text = std::make_shared<const std::string>(std::move(t));
    kova::WindowIdentity id;
    id.window_end = text->size();
    window = kova::parse::parse_window(id, text, {});
  }
};

const TableWindowFixture& table_window_fixture() {
  static const TableWindowFixture f;
  return f;
}

void TableAt500x20(benchmark::State& state) {
  const TableWindowFixture& f = table_window_fixture();
  size_t rows = 0;
  for (auto _ : state) {
    auto model = kova::table::table_at(f.window, f.caret);
    if (!model) state.SkipWithError("no table");
    rows = model ? model->rows.size() : 0;
    benchmark::DoNotOptimize(model);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["window_bytes"] = static_cast<double>(f.text->size());
}
BENCHMARK(TableAt500x20)->Unit(benchmark::kMicrosecond);

void InsertColumn500x20(benchmark::State& state) {
  const TableWindowFixture& f = table_window_fixture();
  auto model = kova::table::table_at(f.window, f.caret);
  if (!model) {
    state.SkipWithError("no table");
    return;
  }
  size_t edits = 0;
  for (auto _ : state) {
    auto out = kova::table::apply_table_action(*model, f.window, f.caret, f.caret, kova::TableAction{3, 0, 10, 0});
    if (!out) {
      state.SkipWithError("refused");
      break;
    }
    edits = out->edits.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["replacements"] = static_cast<double>(edits);
}
BENCHMARK(InsertColumn500x20)->Unit(benchmark::kMicrosecond);

void ParseTableWindow500x20(benchmark::State& state) {
  const TableWindowFixture& f = table_window_fixture();
  for (auto _ : state) {
    kova::WindowIdentity id;
    id.window_end = f.text->size();
    auto w = kova::parse::parse_window(id, f.text, {});
    benchmark::DoNotOptimize(w);
  }
}
BENCHMARK(ParseTableWindow500x20)->Unit(benchmark::kMicrosecond);

}  // namespace
