// Link hit testing in a window of 10,000 links, rendered at 720 px with the real fonts: the
// words come from the documentation corpus, every sixth pair of them a link. Measured: the
// target list of the window, the link under a point inside a 1000 px band (the view's clip)
// and inside the whole window, and the hover areas of one band. Run with
// --benchmark_filter=Link.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "document_render/paint_links.h"
#include "document_render/render.h"
#include "support/markdown_corpus.h"

namespace {

using namespace kova;
using namespace kova::markdown_render;

constexpr size_t kLinks = 10'000;

// Paragraphs of 60 corpus words, words 2 and 3 of every six a link.
std::string linked_window() {
  static const kova::bench::MarkdownCorpus corpus = kova::bench::markdown_corpus(2'000'000);
  std::vector<std::string> words;
  std::string word;
  for (char c : corpus.text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (letter) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (words.empty()) words = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur"};
  std::string text;
  size_t links = 0;
  for (size_t i = 0; links < kLinks; ++i) {
    const std::string& w = words[i % words.size()];
    if (i % 6 == 2) {
      text += "[" + w + " " + words[(i + 1) % words.size()] + "](https://example.org/" + std::to_string(links) + ")";
      ++links;
      ++i;
    } else {
      text += w;
    }
    text += (i % 60 == 59) ? "\n\n" : " ";
  }
  return text + "\n";
}

struct LinkSetup {
  LinkSetup() {
    WindowIdentity identity;
    auto text = std::make_shared<const std::string>(linked_window());
    identity.window_end = text->size();
    window = parse::parse_window(identity, text, ParseContext{});
    RenderOptions options;
    options.width = 720;
    RenderWindow rw{text_system, 720, 1000};
    tree = render_window(window, {}, {}, 720, options, rw);
    targets = paint::window_link_targets(window);
  }
  layout::HbTextSystem text_system;
  parse::ParsedWindow window;
  RenderTree tree;
  std::vector<paint::LinkTarget> targets;
};

std::unique_ptr<LinkSetup> the_link_setup;
LinkSetup& link_setup() {
  if (!the_link_setup) the_link_setup = std::make_unique<LinkSetup>();
  return *the_link_setup;
}

// Points spread over the clip by a fixed sequence, so every run asks the same questions.
void run_link_hits(benchmark::State& state, bool whole_window) {
  LinkSetup& s = link_setup();
  const float band_top = s.tree.height / 2;
  const Rect clip = whole_window ? Rect{0, 0, 720, s.tree.height} : Rect{0, band_top, 720, 1000};
  uint32_t seed = 12345;
  size_t hits = 0, asked = 0;
  for (auto _ : state) {
    seed = seed * 1664525u + 1013904223u;
    const float x = static_cast<float>(seed >> 16) / 65536.0f * 720;
    seed = seed * 1664525u + 1013904223u;
    const float y = clip.y + static_cast<float>(seed >> 16) / 65536.0f * std::min(clip.height, 1000.0f);
    auto hit = paint::link_target_at(s.tree, s.targets, 0, 0, clip, x, y);
    hits += hit ? 1 : 0;
    ++asked;
    benchmark::DoNotOptimize(hit);
  }
  state.counters["targets"] = static_cast<double>(s.targets.size());
  state.counters["hit_share"] = asked ? static_cast<double>(hits) / static_cast<double>(asked) : 0;
}

void BM_LinkTargetAtInBand(benchmark::State& state) { run_link_hits(state, false); }
void BM_LinkTargetAtWholeWindow(benchmark::State& state) { run_link_hits(state, true); }

void BM_LinkHitboxesInBand(benchmark::State& state) {
  LinkSetup& s = link_setup();
  const Rect clip{0, s.tree.height / 2, 720, 1000};
  size_t areas = 0;
  for (auto _ : state) {
    framework::HitBoxList boxes;
    areas = paint::link_hitboxes(s.tree, s.targets, 0, 0, clip, boxes).size();
    benchmark::DoNotOptimize(boxes);
  }
  state.counters["areas"] = static_cast<double>(areas);
}

void BM_LinkTargetsOfTheWindow(benchmark::State& state) {
  LinkSetup& s = link_setup();
  for (auto _ : state) benchmark::DoNotOptimize(paint::window_link_targets(s.window));
  state.counters["bytes"] = static_cast<double>(s.window.text->size());
}

BENCHMARK(BM_LinkTargetAtInBand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinkTargetAtWholeWindow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinkHitboxesInBand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinkTargetsOfTheWindow)->Unit(benchmark::kMicrosecond);

}  // namespace

// The text system must go before the application that the benchmark's main owns.
void kova_link_bench_release();
void kova_link_bench_release() { the_link_setup.reset(); }
