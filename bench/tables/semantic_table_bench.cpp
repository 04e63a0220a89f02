// A semantic table of 512 rows and 128 columns (the largest the table controls make), with merged
// cells and cell texts made of words from the documentation corpus:
//   ParseElement512x128: the strict HTML reader's tree of its text, beside
//   ReadSemanticTable512x128: the grid read from the same text, and
//   ReadAndAlignColumn512x128: that read and AlignColumn on column 5, which rewrites the whole
//     table and reads the written text back: what one alignment key costs on such a table.
// A pipe table of 200 rows and 10 columns with corpus words, some of them strong or code:
//   PipeToSemantic200x10: turning its header row off (the semantic HTML written and read back),
//     beside ReadSemanticTable200x10: the grid read from that written HTML alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "editing/table_actions.h"
#include "kova_mark/parse.h"
#include "kova_mark/table_model.h"
#include "objects/link_display.h"
#include "support/markdown_corpus.h"
#include "tables/table_operation.h"

namespace {

namespace ht = kova::html_table;

constexpr int kRows = 512, kColumns = 128;

std::vector<std::string> corpus_words() {
  const auto corpus = kova::bench::markdown_corpus(2e6);
  std::vector<std::string> words;
  std::string word;
  for (char c : corpus.text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '&' || c == '<') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(kova::link_display::escape_html_text(word));
      word.clear();
    }
  }
  if (words.empty()) words.push_back("cell");
  return words;
}

// Every 16th row merges its first two columns; column 10 of rows 7 and 8 (mod 16) is one cell.
std::string table_text() {
  const auto words = corpus_words();
  std::size_t next = 0;
  std::string t = "<table data-kova-table=\"semantic\"><tbody>";
  for (int r = 0; r < kRows; ++r) {
    t += "<tr>";
    const char* tag = r == 0 ? "th" : "td";
    for (int c = 0; c < kColumns; ++c) {
      if (r % 16 == 8 && c == 10) continue;  // under the row span above
      t += "<";
      t += tag;
      if (r % 16 == 3 && c == 0) t += " colspan=\"2\"";
      if (r % 16 == 7 && c == 10) t += " rowspan=\"2\"";
      t += "><p>";
      for (std::size_t k = 0, n = 1 + next % 4; k < n; ++k) t += (k ? " " : "") + words[next++ % words.size()];
      t += "</p></";
      t += tag;
      t += ">";
      if (r % 16 == 3 && c == 0) ++c;
    }
    t += "</tr>";
  }
  return t + "</tbody></table>";
}

const std::string& fixture() {
  static const std::string text = table_text();
  return text;
}

void ParseElement512x128(benchmark::State& state) {
  const std::string& text = fixture();
  for (auto _ : state) {
    uint64_t at = 0;
    auto el = ht::parse_element(text, at);
    if (!el) state.SkipWithError("the table does not read");
    benchmark::DoNotOptimize(el);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ParseElement512x128)->Unit(benchmark::kMillisecond);

void ReadSemanticTable512x128(benchmark::State& state) {
  const std::string& text = fixture();
  for (auto _ : state) {
    auto t = ht::read_semantic_table(text, 0, text.size());
    if (!t || t->rows != kRows || t->columns != kColumns) state.SkipWithError("not the table");
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ReadSemanticTable512x128)->Unit(benchmark::kMillisecond);

void ReadAndAlignColumn512x128(benchmark::State& state) {
  const std::string& text = fixture();
  for (auto _ : state) {
    auto t = ht::read_semantic_table(text, 0, text.size());
    if (!t) {
      state.SkipWithError("not the table");
      break;
    }
    auto out = ht::apply_table_operation(*t, text, 0, ht::op::AlignColumn{5, ht::CellAlignment::Center});
    if (!out) state.SkipWithError("AlignColumn refused");
    benchmark::DoNotOptimize(out);
  }
  state.counters["table_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(ReadAndAlignColumn512x128)->Unit(benchmark::kMillisecond);

std::string pipe_table_text() {
  const auto words = corpus_words();
  std::size_t next = 0;
  std::string t;
  for (int r = 0; r < 201; ++r) {
    t += "|";
    for (int c = 0; c < 10; ++c) {
      std::string w = words[next++ % words.size()];
      if (next % 7 == 0) w = "**" + w + "**";
      if (next % 11 == 0) w = "`" + w + "`";
      t += " " + w + " " + words[next++ % words.size()] + " |";
    }
    t += "\n";
    if (r == 0) t += "| :-- | --- | --: | :-: | --- | --- | --- | --- | --- | --- |\n";
  }
  return t;
}

struct PipeFixture {
  kova::parse::ParsedWindow window;
  kova::table::TableModel model;
};

const PipeFixture& pipe_fixture() {
  static const PipeFixture f = [] {
    PipeFixture out;
    auto text = std::make_shared<const std::string>(pipe_table_text());
    kova::WindowIdentity id;
    id.window_end = text->size();
    out.window = kova::parse::parse_window(id, text, {});
    out.model = *kova::table::table_at(out.window, 0);
    return out;
  }();
  return f;
}

void PipeToSemantic200x10(benchmark::State& state) {
  const PipeFixture& f = pipe_fixture();
  for (auto _ : state) {
    auto out = kova::table::to_semantic_html(f.model, f.window);
    if (!out) state.SkipWithError("the conversion refused");
    benchmark::DoNotOptimize(out);
  }
  state.counters["pipe_bytes"] = static_cast<double>(f.window.text->size());
}
BENCHMARK(PipeToSemantic200x10)->Unit(benchmark::kMillisecond);

void ReadSemanticTable200x10(benchmark::State& state) {
  const PipeFixture& f = pipe_fixture();
  const auto out = kova::table::to_semantic_html(f.model, f.window);
  const std::string html = out ? out->edits.front().text : std::string();
  for (auto _ : state) {
    auto t = ht::read_semantic_table(html, 0, html.size());
    if (!t || t->rows != 201 || t->columns != 10) state.SkipWithError("not the table");
    benchmark::DoNotOptimize(t);
  }
  state.counters["html_bytes"] = static_cast<double>(html.size());
}
BENCHMARK(ReadSemanticTable200x10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
