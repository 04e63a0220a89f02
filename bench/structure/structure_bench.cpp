// Structure parsing speed.
//   ScanPages/BareParser: a 100 MB document assembled from the Markdown files
//     of the installed Debian packages' documentation (/usr/share/doc), scanned
//     page by page as the structure index does, beside one bare parse of the
//     same text; both report MB/s.
//   ParseWindow32KiB: the editor's parse of one 32 KiB window of that text (µs).
//   Worst/*: constructs that push the scanner into its slow paths; each must
//     stay within the time named in its label (a 100 MB-per-minute floor).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/utf8_char.h"
#include "kova_mark/parse.h"
#include "markdown_parser/markdown_parser.h"
#include "structure/fragments.h"
#include "structure/scanner.h"

namespace md = kova::markdown_parser;
namespace si = kova::structure_index;

namespace {

std::string real_world_corpus(std::size_t target) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/doc", ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    auto ext = it->path().extension();
    if (it->is_regular_file(ec) && (ext == ".md" || ext == ".markdown")) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::string corpus;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!kova::utf8::is_valid(text)) continue;
    corpus += text;
    corpus += "\n\n";
  }
  if (corpus.empty()) corpus = "# Fallback\n\nNo Markdown documentation found.\n\n";
  std::string out;
  out.reserve(target + corpus.size());
  while (out.size() < target) out += corpus;
  return out;
}

const std::string& corpus() {
  static const std::string text = real_world_corpus(100u << 20);
  return text;
}

void ScanPages(benchmark::State& state) {
  const std::string& text = corpus();
  std::size_t blocks = 0;
  for (auto _ : state) {
    auto r = si::scan_text(text, 1);
    blocks = std::get<si::PageScan>(r).blocks.size();
    benchmark::DoNotOptimize(blocks);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["blocks"] = double(blocks);
}
BENCHMARK(ScanPages)->Unit(benchmark::kMillisecond)->Iterations(1);

void BareParser(benchmark::State& state) {
  const std::string& text = corpus();
  for (auto _ : state) {
    md::Parser parser(text, si::kStructureOptions);
    md::Event e;
    std::size_t n = 0;
    while (parser.next(e)) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BareParser)->Unit(benchmark::kMillisecond)->Iterations(1);

void ParseWindow32KiB(benchmark::State& state) {
  const std::string& text = corpus();
  // 32 KiB from the middle of the text, cut at line starts.
  std::size_t from = text.find('\n', text.size() / 2) + 1;
  std::size_t to = text.rfind('\n', from + 32768) + 1;
  auto window = std::make_shared<const std::string>(text.substr(from, to - from));
  kova::WindowIdentity id;
  id.window_start = from;
  id.window_end = to;
  for (auto _ : state) {
    auto w = kova::parse::parse_window(id, window, kova::ParseContext{});
    benchmark::DoNotOptimize(w.events.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(window->size()));
}
BENCHMARK(ParseWindow32KiB)->Unit(benchmark::kMicrosecond);

std::string repeat_until(std::string head, const std::string& line, std::size_t size, const std::string& tail) {
  while (head.size() < size) head += line;
  return head + tail;
}

std::string nested_details(int levels) {
  std::string t;
  for (int i = 0; i < levels; ++i) t += "<details><summary>S</summary>\n\n";
  t += "core\n\n";
  for (int i = 0; i < levels; ++i) t += "</details>\n\n";
  return t;
}

void Worst(benchmark::State& state, std::string text) {
  for (auto _ : state) {
    auto r = si::scan_text(text, 1);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Each label names its budget.
BENCHMARK_CAPTURE(Worst, fence_1MB_under_100ms, repeat_until("```\n", "code line\n", 1 << 20, "```\n\nafter\n"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Worst, one_line_1MB_under_100ms, std::string(1 << 20, 'x') + "\n")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Worst, list_1MB_under_100ms, repeat_until("", "- item of a long list\n", 1 << 20, "\npara\n"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Worst, script_1MB_under_100ms, repeat_until("<script>\n", "var x = 1;\n", 1 << 20, "</script>\n"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Worst, indented_1MB_under_100ms, repeat_until("", "    code\n", 1 << 20, "\npara\n"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Worst, details_101_deep_under_10ms, nested_details(101))->Unit(benchmark::kMillisecond);
// Every `details` below opens and none closes: each cut analysis pairs them
// over the whole window, so these get a larger budget.
BENCHMARK_CAPTURE(Worst, unclosed_details_1MB_under_1000ms,
                  repeat_until("para\n\n", "<details><summary>S</summary>\n\ntext\n\n", 1 << 20, ""))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Worst, closed_details_1MB_under_1000ms,
                  repeat_until("", "<details><summary>S</summary>\n\nx\n\n</details>\n\n", 1 << 20, ""))
    ->Unit(benchmark::kMillisecond);
// A screenshot inlined as one base64 line under each heading: every line is
// cut off from the heading before it and passed through raw.
BENCHMARK_CAPTURE(Worst, long_lines_1MB_under_100ms,
                  repeat_until("", "## Shot\n\n![s](data:image/png;base64," + std::string(40000, 'A') + ")\n\n", 1 << 20,
                               "after\n"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Worst, backticks_1MB_under_100ms, repeat_until("", "` `` ``` ", 1 << 20, "\n"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Worst, brackets_1MB_under_100ms, repeat_until("", "[a] [^b] [c][d] ", 1 << 20, "\n"))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
