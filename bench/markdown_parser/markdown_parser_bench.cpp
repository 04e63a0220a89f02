// Parses a generated 10 MB mixed Markdown document (headings, lists, tables,
// code, links, emphasis, math, footnotes) and, in the same run, times the
// system's cmark-gfm command on the same file, printing MB/s for both.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "markdown_parser/markdown_parser.h"

extern char** environ;

namespace md = kova::markdown_parser;

namespace {

const md::Extension kExt = md::Extension::tables | md::Extension::footnotes | md::Extension::strikethrough |
                           md::Extension::tasklists | md::Extension::math;

std::string make_document(std::size_t target) {
  std::mt19937 rng(42);
  auto pick = [&](std::size_t n) { return std::size_t(rng() % n); };
  static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "editor", "parser", "events",
                                       "range", "byte", "offset", "table", "column", "render", "quick",
                                       "brown", "fox", "jumps", "over", "lazy", "dog", "数据", "编辑器"};
  auto word = [&] { return std::string(kWords[pick(std::size(kWords))]); };
  auto sentence = [&](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
      if (i) s += ' ';
      switch (pick(14)) {
        case 0: s += "*" + word() + "*"; break;
        case 1: s += "**" + word() + " " + word() + "**"; break;
        case 2: s += "`" + word() + "()`"; break;
        case 3: s += "[" + word() + "](https://example.com/" + word() + " \"" + word() + "\")"; break;
        case 4: s += "[" + word() + "][ref" + std::to_string(pick(50)) + "]"; break;
        case 5: s += "$x_" + std::to_string(pick(9)) + " + y$"; break;
        case 6: s += "~~" + word() + "~~"; break;
        case 7: s += "[^n" + std::to_string(pick(50)) + "]"; break;
        case 8: s += "&amp; \\*"; break;
        default: s += word();
      }
    }
    return s;
  };
  std::string doc;
  doc.reserve(target + 4096);
  std::size_t section = 0;
  while (doc.size() < target) {
    doc += "## Section " + std::to_string(++section) + " " + word() + "\n\n";
    doc += sentence(40) + "\n" + sentence(30) + "\n\n";
    doc += "- " + sentence(8) + "\n- [x] " + sentence(6) + "\n  - nested " + sentence(5) + "\n- " + sentence(7) +
           "\n\n";
    doc += "1. " + sentence(6) + "\n2. " + sentence(6) + "\n\n";
    doc += "> " + sentence(20) + "\n> " + sentence(10) + "\n\n";
    doc += "```cpp\nint main() {\n  return " + std::to_string(pick(100)) + ";\n}\n```\n\n";
    doc += "| " + word() + " | " + word() + " | " + word() + " |\n|:---|:---:|---:|\n";
    for (int r = 0; r < 4; ++r) doc += "| " + sentence(2) + " | " + sentence(2) + " | " + sentence(1) + " |\n";
    doc += "\n$$\n\\sum_{i=0}^{n} x_i\n$$\n\n";
    doc += "[ref" + std::to_string(pick(50)) + "]: https://example.com/" + word() + "\n";
    doc += "[^n" + std::to_string(pick(50)) + "]: " + sentence(10) + "\n\n";
    doc += "    indented " + word() + "\n\n---\n\n";
  }
  return doc;
}

const std::string& document() {
  static const std::string doc = make_document(10 * 1024 * 1024);
  return doc;
}

const std::string& document_path() {
  static const std::string path = [] {
    char name[] = "/tmp/kova-md-bench-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) {
      const std::string& d = document();
      std::size_t off = 0;
      while (off < d.size()) {
        ssize_t n = write(fd, d.data() + off, d.size() - off);
        if (n <= 0) break;
        off += std::size_t(n);
      }
      close(fd);
    }
    return std::string(name);
  }();
  return path;
}

double g_kova_mbps = 0, g_kova_html_mbps = 0, g_cmark_mbps = 0;

void BM_KovaEvents(benchmark::State& state) {
  const std::string& doc = document();
  std::size_t events = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    md::Parser p(doc, kExt);
    md::Event e;
    while (p.next(e)) ++events;
    benchmark::DoNotOptimize(events);
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  g_kova_mbps = double(doc.size()) * double(state.iterations()) / s / 1e6;
  state.SetBytesProcessed(int64_t(doc.size()) * state.iterations());
  state.counters["MB/s"] = g_kova_mbps;
}
BENCHMARK(BM_KovaEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KovaHtml(benchmark::State& state) {
  const std::string& doc = document();
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::string html = md::render_html(doc, kExt);
    benchmark::DoNotOptimize(html.data());
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  g_kova_html_mbps = double(doc.size()) * double(state.iterations()) / s / 1e6;
  state.SetBytesProcessed(int64_t(doc.size()) * state.iterations());
  state.counters["MB/s"] = g_kova_html_mbps;
}
BENCHMARK(BM_KovaHtml)->Unit(benchmark::kMillisecond)->UseRealTime();

// cmark-gfm parses and renders HTML of the same file, output discarded.
void BM_CmarkGfm(benchmark::State& state) {
  const std::string& path = document_path();
  const char* argv[] = {"cmark-gfm", "-e", "table", "-e", "strikethrough", "-e", "tasklist",
                        "-e", "footnotes", path.c_str(), nullptr};
  double total = 0;
  for (auto _ : state) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cmark-gfm", &fa, nullptr, const_cast<char**>(argv), environ) != 0) {
      posix_spawn_file_actions_destroy(&fa);
      state.SkipWithError("cmark-gfm not found");
      return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    posix_spawn_file_actions_destroy(&fa);
    state.SetIterationTime(s);
    total += s;
  }
  g_cmark_mbps = double(document().size()) * double(state.iterations()) / total / 1e6;
  state.SetBytesProcessed(int64_t(document().size()) * state.iterations());
  state.counters["MB/s"] = g_cmark_mbps;
}
BENCHMARK(BM_CmarkGfm)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("document: %.1f MB\n", double(document().size()) / 1e6);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("kova events: %.1f MB/s, kova html: %.1f MB/s, cmark-gfm html: %.1f MB/s\n", g_kova_mbps,
              g_kova_html_mbps, g_cmark_mbps);
  std::remove(document_path().c_str());
  return 0;
}
