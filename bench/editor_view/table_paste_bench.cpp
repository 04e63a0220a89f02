// The table paste at the size of the local edit budget (groupBytes, 32768 bytes), words from
// Debian's documentation (bench/support) as cell texts, in the same run:
//   CellWisePaste      a tab-separated grid of 128 rows and 8 columns pasted into the header cell
//                      of a 2 x 2 pipe table: the resize, the re-parse of the resized copy and the
//                      cell edits; the written table just fits the budget;
//   MergePaste         an HTML table of 128 rows and 8 columns with a merged cell pasted into a
//                      semantic table: the merge written in the canonical form and read back;
//   ReadSemanticTable  html_table::read_semantic_table of the merge paste's result alone.
// Milliseconds per paste; "bytes" is the written table's length.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "document_host/session_window.h"
#include "editor_view/table_clipboard.h"
#include "support/markdown_corpus.h"

namespace {

using namespace kova;

constexpr int kRows = 128, kColumns = 8;

std::vector<std::string> words() {
  const auto corpus = bench::markdown_corpus(1e6);
  std::vector<std::string> out;
  std::string word;
  for (char c : corpus.text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      word += c;
    } else if (!word.empty()) {
      out.push_back(word);
      word.clear();
    }
  }
  if (out.empty()) out.push_back("cell");
  return out;
}

// Words joined up to `length` bytes.
std::string field(const std::vector<std::string>& w, size_t& next, size_t length) {
  std::string out;
  while (out.size() < length) {
    if (!out.empty()) out += ' ';
    out += w[next++ % w.size()];
  }
  out.resize(length);
  while (!out.empty() && out.back() == ' ') out.back() = 'x';
  return out;
}

std::shared_ptr<const host::WindowModel> model_of(const std::string& text) {
  return host::make_model(host::WindowIdentity{"d", "v", 1, 1, 0, 0, text.size()}, text, {}, {});
}

uint64_t written(const host::EditResult<host::EditPlan>& r) {
  return r && !r->edits.empty() ? r->edits.front().text.size() : 0;
}

void CellWisePaste(benchmark::State& state) {
  const auto w = words();
  size_t next = 0;
  std::string grid;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) grid += field(w, next, 28) + (c + 1 < kColumns ? "\t" : "\n");
  auto model = model_of("| a | b |\n| --- | --- |\n| c | d |\n");
  uint64_t bytes = 0;
  for (auto _ : state) {
    auto step = table_clipboard::plan_table_paste(*model, 2, std::nullopt, grid, std::nullopt);
    if (!step.taken || !step.result) state.SkipWithError("refused");
    bytes = written(step.result);
    benchmark::DoNotOptimize(step);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

std::string merge_html(const std::vector<std::string>& w) {
  size_t next = 0;
  std::string html = "<table data-kova-table=\"semantic\"><tbody>";
  for (int r = 0; r < kRows; ++r) {
    html += "<tr>";
    for (int c = 0; c < kColumns; ++c) {
      if (r == 0 && c == 0) {
        html += "<td colspan=\"2\"><p>" + field(w, next, 30) + "</p></td>";
        ++c;
        continue;
      }
      html += "<td><p>" + field(w, next, 14) + "</p></td>";
    }
    html += "</tr>";
  }
  return html + "</tbody></table>";
}

const std::string kSemantic =
    "<table data-kova-table=\"semantic\"><tbody><tr><td rowspan=\"2\"><p>a</p></td><td><p>b</p></td></tr>"
    "<tr><td><p>d</p></td></tr></tbody></table>\n";

void MergePaste(benchmark::State& state) {
  const std::string html = merge_html(words());
  auto model = model_of(kSemantic);
  const uint64_t caret = kSemantic.find("a</p>");
  uint64_t bytes = 0;
  for (auto _ : state) {
    auto step = table_clipboard::plan_table_paste(*model, caret, std::nullopt, "x", html);
    if (!step.taken || !step.result) state.SkipWithError("refused");
    bytes = written(step.result);
    benchmark::DoNotOptimize(step);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void ReadSemanticTable(benchmark::State& state) {
  auto model = model_of(kSemantic);
  auto step = table_clipboard::plan_table_paste(*model, kSemantic.find("a</p>"), std::nullopt, "x", merge_html(words()));
  if (!step.taken || !step.result) {
    state.SkipWithError("refused");
    return;
  }
  const std::string text = step.result->edits.front().text;
  for (auto _ : state) {
    auto table = html_table::read_semantic_table(text, 0, text.size());
    if (!table) state.SkipWithError("unreadable");
    benchmark::DoNotOptimize(table);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}

BENCHMARK(CellWisePaste)->Unit(benchmark::kMillisecond);
BENCHMARK(MergePaste)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadSemanticTable)->Unit(benchmark::kMillisecond);

}  // namespace
