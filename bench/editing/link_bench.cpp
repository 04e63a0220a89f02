// Links over a 1 MiB window holding 10,000 links, one per paragraph, some with bold labels:
//   WindowLinks1MiB: every link of the window as a request,
//   LinkOver200Paragraphs: a link applied to a selection over the first 200 paragraphs (each
//     paragraph's link unwrapped, its plain text and bold runs linked), beside
//   ParseLinkWindow1MiB: one parse of the same window.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "editing/link_edit.h"
#include "kova_mark/parse.h"

namespace {

struct LinkWindowFixture {
  std::shared_ptr<const std::string> text;
  kova::parse::ParsedWindow window;
  uint64_t selection_end = 0;  // the end of the 200th paragraph
  LinkWindowFixture() {
    std::string t;
    const std::string filler = "plain words around a link, long enough to fill the paragraph line ";
    for (int i = 0; i < 10000; ++i) {
      t += filler.substr(0, 20 + i % 30);
      t += i % 3 ? "[link " + std::to_string(i) + "](https://example.com/" + std::to_string(i) + " \"t\")"
                 : "<a href=\"p/" + std::to_string(i) + "\">**bold** " + std::to_string(i) + "</a>";
      t += " end **b** tail.";
      if (i == 199) selection_end = t.size();
      t += "\n\n";
    }
    while (t.size() < (1u << 20)) t += filler + "\n\n";
    text = std::make_shared<const std::string>(std::move(t));
    kova::WindowIdentity id;
    id.window_end = text->size();
    window = kova::parse::parse_window(id, text, {});
  }
};

const LinkWindowFixture& link_window_fixture() {
  static const LinkWindowFixture f;
  return f;
}

void WindowLinks1MiB(benchmark::State& state) {
  const LinkWindowFixture& f = link_window_fixture();
  size_t links = 0;
  for (auto _ : state) {
    auto out = kova::link_edit::window_links(f.window);
    if (!out) state.SkipWithError("refused");
    links = out ? out->size() : 0;
    benchmark::DoNotOptimize(out);
  }
  state.counters["links"] = static_cast<double>(links);
  state.counters["window_bytes"] = static_cast<double>(f.text->size());
}
BENCHMARK(WindowLinks1MiB)->Unit(benchmark::kMillisecond);

void LinkOver200Paragraphs(benchmark::State& state) {
  const LinkWindowFixture& f = link_window_fixture();
  size_t edits = 0;
  for (auto _ : state) {
    auto req = kova::link_edit::link_at_selection(f.window, 0, f.selection_end);
    if (!req) {
      state.SkipWithError("lookup refused");
      break;
    }
    auto out = kova::link_edit::apply_link(*req, f.window, req->text, "https://new.example");
    if (!out) {
      state.SkipWithError("apply refused");
      break;
    }
    edits = out->edits.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["replacements"] = static_cast<double>(edits);
}
BENCHMARK(LinkOver200Paragraphs)->Unit(benchmark::kMillisecond);

void ParseLinkWindow1MiB(benchmark::State& state) {
  const LinkWindowFixture& f = link_window_fixture();
  for (auto _ : state) {
    kova::WindowIdentity id;
    id.window_end = f.text->size();
    auto parsed = kova::parse::parse_window(id, f.text, {});
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text->size()));
}
BENCHMARK(ParseLinkWindow1MiB)->Unit(benchmark::kMillisecond);

}  // namespace
