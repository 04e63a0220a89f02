// Renders real-world Markdown as HTML with Kova's parser and, in the same
// run, with md4c (the fastest C parser, a benchmark-only reference) and the
// cmark-gfm command, then prints the MB/s of each, Kova's ratio to md4c and
// the peak memory of one render in a fresh process.
//
// The text is the Markdown documentation that Debian packages install under
// /usr/share/doc (plain or gzipped), concatenated in path order and repeated
// up to KOVA_MD_BENCH_MB megabytes (default 100). KOVA_MD_CORPUS_DIRS
// (colon-separated) replaces the folders searched.
//
//   bench_markdown_parser                     the benchmarks and the summary
//                                             (MB/s in process, then wall
//                                             time and peak memory of a
//                                             fresh process per renderer),
//                                             and one line of nested list
//                                             markers at four sizes
//   bench_markdown_parser --render NAME FILE  renders FILE to standard output
//                                             (NAME: kova or md4c); used for
//                                             the peak-memory figures and as
//                                             md4c's whole process
//
// The summary ends with the CPU time (user + system) of whole processes over
// the corpus file: `kova-tool md-html --ext gfm` (KOVA_TOOL_BINARY, default
// the kova-tool of this build tree) beside md4c's fresh process, the best of
// three interleaved runs each, and their ratio (md4c's time over Kova's: 1.0
// or more when Kova is at least as fast).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "markdown_parser/markdown_parser.h"
#include "support/markdown_corpus.h"

#if KOVA_BENCH_MD4C
#include <md4c-html.h>
#endif

extern char** environ;

namespace md = kova::markdown_parser;
namespace fs = std::filesystem;

namespace {

// The same dialect on both sides: GitHub tables, strikethrough and task lists
// (Kova's "gfm" adds footnotes, which md4c lacks and the corpus hardly uses).
const md::Extension kGfm = *md::parse_extension_list("gfm");
#if KOVA_BENCH_MD4C
constexpr unsigned kMd4cFlags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS;
#endif

// ---------------------------------------------------------------- corpus

using Corpus = kova::bench::MarkdownCorpus;

Corpus build_corpus() {
  const char* mb = std::getenv("KOVA_MD_BENCH_MB");
  return kova::bench::markdown_corpus(std::size_t(mb ? std::atof(mb) * 1e6 : 100e6));
}

const Corpus& corpus() {
  static const Corpus c = build_corpus();
  return c;
}

const std::string& corpus_path() {
  static const std::string path = [] {
    char name[] = "/tmp/kova-md-bench-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return std::string();
    const std::string& d = corpus().text;
    for (std::size_t off = 0; off < d.size();) {
      ssize_t n = write(fd, d.data() + off, d.size() - off);
      if (n <= 0) break;
      off += std::size_t(n);
    }
    close(fd);
    return std::string(name);
  }();
  return path;
}

// ---------------------------------------------------------------- renderers

// Each renderer appends to `out`; the benchmarks reuse one buffer so that
// they time the parsers, not the kernel handing out fresh pages (the fresh
// process runs below include that).
void render_kova(std::string_view text, std::string& out) {
  md::Parser parser(text, kGfm);
  md::render_html(parser, out);
}

#if KOVA_BENCH_MD4C
void render_md4c(std::string_view text, std::string& out) {
  md_html(
      text.data(), MD_SIZE(text.size()),
      [](const MD_CHAR* s, MD_SIZE n, void* u) { static_cast<std::string*>(u)->append(s, n); }, &out,
      kMd4cFlags, 0);
}
#endif

// ---------------------------------------------------------------- benchmarks

double g_kova_events = 0, g_kova_html = 0, g_md4c_html = 0, g_cmark_html = 0;

double mbps(std::size_t bytes, int64_t iterations, std::chrono::steady_clock::time_point t0) {
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return double(bytes) * double(iterations) / s / 1e6;
}

void BM_KovaEvents(benchmark::State& state) {
  const std::string& doc = corpus().text;
  std::size_t events = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    md::Parser p(doc, kGfm);
    md::Event e;
    while (p.next(e)) ++events;
    benchmark::DoNotOptimize(events);
  }
  g_kova_events = mbps(doc.size(), state.iterations(), t0);
  state.SetBytesProcessed(int64_t(doc.size()) * state.iterations());
  state.counters["MB/s"] = g_kova_events;
}
BENCHMARK(BM_KovaEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

template <void (*Render)(std::string_view, std::string&), double* Result>
void BM_Html(benchmark::State& state) {
  const std::string& doc = corpus().text;
  std::string html;
  html.resize(doc.size() * 3 / 2);  // touched once, outside the timing
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    html.clear();
    Render(doc, html);
    benchmark::DoNotOptimize(html.data());
  }
  // the best of the interleaved runs: load from elsewhere only slows down
  *Result = std::max(*Result, mbps(doc.size(), state.iterations(), t0));
  state.SetBytesProcessed(int64_t(doc.size()) * state.iterations());
  state.counters["MB/s"] = mbps(doc.size(), state.iterations(), t0);
}
// Interleaved so that load from elsewhere on the machine hits both.
#if KOVA_BENCH_MD4C
#define KOVA_HTML_PAIR                                                                                          \
  BENCHMARK(BM_Html<render_kova, &g_kova_html>)->Name("BM_KovaHtml")->Unit(benchmark::kMillisecond)->UseRealTime(); \
  BENCHMARK(BM_Html<render_md4c, &g_md4c_html>)->Name("BM_Md4cHtml")->Unit(benchmark::kMillisecond)->UseRealTime();
KOVA_HTML_PAIR
KOVA_HTML_PAIR
KOVA_HTML_PAIR
#else
BENCHMARK(BM_Html<render_kova, &g_kova_html>)->Name("BM_KovaHtml")->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// Nested list markers on one line ("- - - … x", each marker a list inside
// the previous one's item) at growing sizes: the time per marker stays flat
// when the parse is linear in the line's length.
void BM_NestedMarkers(benchmark::State& state) {
  std::string text;
  for (int64_t i = 0; i < state.range(0); ++i) text += "- ";
  text += "x";
  std::string html;
  for (auto _ : state) {
    html.clear();
    render_kova(text, html);
    benchmark::DoNotOptimize(html.data());
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(int64_t(text.size()) * state.iterations());
  state.counters["time/marker"] = benchmark::Counter(
      double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NestedMarkers)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Runs argv with standard output discarded; returns seconds and the number
// the child printed on standard error, or a negative time when it failed.
std::pair<double, long> run_child(const std::vector<std::string>& args, bool search_path) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  int err[2] = {-1, -1};
  if (pipe(err) == 0) {
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    posix_spawn_file_actions_addclose(&fa, err[1]);
  }
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int rc = search_path ? posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ)
                       : posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (err[1] >= 0) close(err[1]);
  std::string said;
  char buf[256];
  for (ssize_t n; err[0] >= 0 && (n = read(err[0], buf, sizeof buf)) > 0;) said.append(buf, std::size_t(n));
  if (err[0] >= 0) close(err[0]);
  if (rc != 0) return {-1, 0};
  int status = 0;
  waitpid(pid, &status, 0);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1, 0};
  return {s, std::atol(said.c_str())};
}

// cmark-gfm parses and renders HTML of the same file, output discarded.
void BM_CmarkGfm(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    auto [s, rss] = run_child({"cmark-gfm", "-e", "table", "-e", "strikethrough", "-e", "tasklist", "-e",
                               "footnotes", corpus_path()},
                              true);
    if (s < 0) {
      state.SkipWithError("cmark-gfm not found");
      return;
    }
    state.SetIterationTime(s);
    total += s;
  }
  g_cmark_html = double(corpus().text.size()) * double(state.iterations()) / total / 1e6;
  state.SetBytesProcessed(int64_t(corpus().text.size()) * state.iterations());
  state.counters["MB/s"] = g_cmark_html;
}
BENCHMARK(BM_CmarkGfm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// ---------------------------------------------------------------- peak memory

// Reads a whole file into a string of exactly its size (files under /proc
// report no size and are read in chunks).
std::string read_file(const char* path) {
  std::string s;
  int fd = open(path, O_RDONLY);
  if (fd < 0) return s;
  struct stat st = {};
  bool sized = fstat(fd, &st) == 0 && st.st_size > 0;
  if (sized) s.resize(std::size_t(st.st_size));
  std::size_t off = 0;
  for (;;) {
    if (off == s.size()) {
      if (sized) break;
      s.resize(s.size() + 4096);
    }
    ssize_t n = read(fd, s.data() + off, s.size() - off);
    if (n <= 0) break;
    off += std::size_t(n);
  }
  s.resize(off);
  close(fd);
  return s;
}

int render_mode(const std::string& name, const char* path) {
  std::string text = read_file(path);
  std::string html;
  html.reserve(text.size() + text.size() / 4);  // as md::render_html(text) does
  if (name == "kova") render_kova(text, html);
#if KOVA_BENCH_MD4C
  else if (name == "md4c") render_md4c(text, html);
#endif
  else return 2;
  std::fwrite(html.data(), 1, html.size(), stdout);
  std::fflush(stdout);
  // The peak of this process's own memory: rusage would also count the
  // parent's memory, which the spawned child shares until it execs.
  std::string status = read_file("/proc/self/status");
  std::size_t at = status.find("VmHWM:");
  long kib = at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
  std::fprintf(stderr, "%ld\n", kib);
  return 0;
}

// Renders the corpus in a fresh process (read, render, write) and prints
// its wall time and peak memory; returns the MB/s.
double fresh_process(const char* name, std::size_t input, std::size_t output) {
  double best = 0;
  long kib = 0;
  for (int i = 0; i < 2; ++i) {
    auto [s, k] = run_child({"/proc/self/exe", "--render", name, corpus_path()}, false);
    if (s < 0) return 0;
    best = std::max(best, double(input) / s / 1e6);
    kib = k;
  }
  double peak = double(kib) * 1024.0;
  std::printf("fresh process %-5s %6.1f MB/s, peak memory %6.1f MB = input %.1f MB + output %.1f MB + %.1f MB"
              " (%.2f bytes per input byte)\n",
              name, best, peak / 1e6, double(input) / 1e6, double(output) / 1e6,
              (peak - double(input) - double(output)) / 1e6, peak / double(input));
  return best;
}

// The CPU seconds (user + system) of one whole process run with `input` on
// standard input and its output discarded; negative when it failed.
double child_cpu(const std::vector<std::string>& args, const std::string& input) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);  // the render mode's peak memory
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  struct rusage ru = {};
  if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return secs(ru.ru_utime) + secs(ru.ru_stime);
}

void whole_process_cpu() {
#ifndef KOVA_TOOL_DEFAULT_PATH
#define KOVA_TOOL_DEFAULT_PATH ""
#endif
  const char* env = std::getenv("KOVA_TOOL_BINARY");
  std::string tool = env && *env ? env : KOVA_TOOL_DEFAULT_PATH;
  if (tool.empty() || access(tool.c_str(), X_OK) != 0) {
    std::printf("whole-process CPU: no kova-tool (build it, or set KOVA_TOOL_BINARY)\n");
    return;
  }
  double kova = 1e30;
#if KOVA_BENCH_MD4C
  double md4c = 1e30;
#endif
  for (int i = 0; i < 3; ++i) {
    double k = child_cpu({tool, "md-html", "--ext", "gfm"}, corpus_path());
    if (k < 0) {
      std::printf("whole-process CPU: kova-tool md-html failed\n");
      return;
    }
    kova = std::min(kova, k);
#if KOVA_BENCH_MD4C
    double m = child_cpu({"/proc/self/exe", "--render", "md4c", corpus_path()}, "");
    if (m >= 0) md4c = std::min(md4c, m);
#endif
  }
  std::printf("whole-process CPU over the %.1f MB corpus (GFM): kova-tool md-html %.3f s",
              double(corpus().text.size()) / 1e6, kova);
#if KOVA_BENCH_MD4C
  if (md4c < 1e30) {
    std::printf(", md4c %.3f s\nkova/md4c whole-process CPU ratio (md4c's time / Kova's): %.2f\n", md4c,
                md4c / kova);
    return;
  }
#endif
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--render") == 0) return render_mode(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const Corpus& c = corpus();
  if (c.text.empty()) {
    std::fprintf(stderr, "no Markdown files found under the corpus folders\n");
    return 1;
  }
  std::printf("corpus: %zu Markdown files, %.1f MB, repeated to %.1f MB\n", c.files, double(c.unique_bytes) / 1e6,
              double(c.text.size()) / 1e6);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("kova events: %.1f MB/s, kova html: %.1f MB/s, md4c html: %.1f MB/s, cmark-gfm html: %.1f MB/s\n",
              g_kova_events, g_kova_html, g_md4c_html, g_cmark_html);
  if (g_md4c_html > 0 && g_kova_html > 0) std::printf("kova/md4c html speed ratio: %.2f\n", g_kova_html / g_md4c_html);
  std::string html;
  render_kova(c.text, html);
  double kova = fresh_process("kova", c.text.size(), html.size());
#if KOVA_BENCH_MD4C
  html.clear();
  render_md4c(c.text, html);
  double md4c = fresh_process("md4c", c.text.size(), html.size());
  if (kova > 0 && md4c > 0) std::printf("kova/md4c fresh process speed ratio: %.2f\n", kova / md4c);
#else
  (void)kova;
#endif
  whole_process_cpu();
  std::remove(corpus_path().c_str());
  return 0;
}
