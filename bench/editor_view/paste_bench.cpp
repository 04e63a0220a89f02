// Pasting 1 MB of text into the editor view against inserting the same text as one typed
// insertion (an input method's commit), in the same run: an offscreen KovaMark over a document
// host on a short document, the text real Markdown from Debian's documentation (bench/support)
// with its line breaks made CR LF, so the paste also turns them into the document's own.
//   PasteOneMegabyte      editor::Paste, from the action to the host's commit of the group;
//   TypeOneMegabyte       the same text through the view's text input as one insertion.
// Milliseconds per insertion, each into a fresh document.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "document_host/harness.h"
#include "editor_view/kova_mark.h"
#include "support/markdown_corpus.h"

namespace {

using namespace kova;
using Clock = std::chrono::steady_clock;

constexpr size_t kPasteBytes = 1'000'000;

const std::string& paste_text() {
  static const std::string text = [] {
    const auto corpus = bench::markdown_corpus(kPasteBytes);
    std::string crlf;
    for (char c : corpus.text) {
      if (crlf.size() >= kPasteBytes) break;
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    return crlf;
  }();
  return text;
}

// One fresh document with the caret at its end; `insert` puts the text in.
template <class Insert>
void paste_bench_run(benchmark::State& state, Insert insert) {
  const std::string& text = paste_text();
  if (text.size() < kPasteBytes / 2) return state.SkipWithError("no Markdown under /usr/share/doc");
  const auto folder =
      std::filesystem::temp_directory_path() / ("kova-paste-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "data");
  setenv("KOVA_DATA_DIR", (folder / "data").c_str(), 1);
  double total = 0;
  size_t runs = 0;
  for (auto _ : state) {
    const auto path = folder / "paste.md";
    std::ofstream(path, std::ios::binary) << "Start.\n";
    editor_view::KovaMark view;
    view.resize(800, 900);
    view.show();
    auto host = std::make_unique<host::HostHarness>(path, std::nullopt, host::HostOptions{}, &view);
    if (!host->ok()) return state.SkipWithError(host->error().c_str());
    view.setFocus();
    view.ensure_layout();
    view.set_selection_from_host(6, 6);
    const auto t0 = Clock::now();
    insert(view, *host, text);
    host->wait();
    total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    ++runs;
    auto saved = host->source(0, UINT64_MAX);
    // A paste turns the CR LF endings into the document's LF, so count the text without CRs.
    const size_t expected = text.size() - static_cast<size_t>(std::count(text.begin(), text.end(), '\r'));
    if (!saved || saved->size() < expected) return state.SkipWithError("the text did not reach the document");
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  state.counters["ms"] = runs ? total / static_cast<double>(runs) : 0.0;
  state.counters["bytes"] = static_cast<double>(text.size());
}

void PasteOneMegabyte(benchmark::State& state) {
  paste_bench_run(state, [](editor_view::KovaMark& view, host::HostHarness& host, const std::string& text) {
    host.clipboard().offered = text;
    view.run_key_action("editor::Paste");
  });
}

void TypeOneMegabyte(benchmark::State& state) {
  paste_bench_run(state, [](editor_view::KovaMark& view, host::HostHarness&, const std::string& text) {
    view.replace_text_in_range(std::nullopt, text, std::nullopt, false);
  });
}

BENCHMARK(PasteOneMegabyte)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(TypeOneMegabyte)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
